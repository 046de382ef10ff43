// netacquire: the records of the device-side jobs (scan to a document box, to the device's printer,
// scan and send) and of continuous scanning.
//
// Same rules as the records of netacquire.h: plain structures of 32-bit integers, texts and
// pointers; the 32-bit offsets are the historical ones and the 64-bit build keeps the field order
// with natural alignment. A code field converts to one element text through its value table; a
// code without a text (the unset value included) leaves its element out. Zero-based code fields
// are unset at -1, one-based ones at 0. A NULL text or sub-record pointer leaves its element out.
//
// Records the library fills (capabilities, defaults, destination lists) point into storage the
// handle owns until the next call of the same kind, a redirect or ZRSCNExit.
#pragma once

/* netacquire.h includes this header at its end; a direct includer gets it first. */
#ifndef ZRSCN_HTTP_STATUS_FIRST
#include "netacquire.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A value list is a pointer to API codes followed by its count: NULL and 0 when none is offered. */

/* ---- Shared by the box, print and send jobs ------------------------------------------------ */

/* Mail notice when the job ends. Only mode is sent unless it is 2 (ON). */
typedef struct JobFinishNoticeSetting {
  int32_t mode; /* 1 OFF, 2 ON */
  int32_t
      addressSelectMode; /* 1 OFF, 2 DIRECT_INPUT, 3 ADDRESS_BOOK, 4 EXTERNAL_ADDRESS_BOOK, 5 LOGIN_USER */
  int32_t addressId;     /* always sent with mode ON */
  char* emailAddress;
  int32_t suspendNoticeMode; /* 1 OFF, 2 ON */
} JobFinishNoticeSetting;

/* Border erase offered by the device: value list of the erase types, four range arrays (each a
   pointer with a count that is 1 when offered) and the value list of the back-page setting. */
typedef struct BorderEraseCapability {
  int32_t* type;
  int32_t typeCount;
  ScanRange* sheet; /* 1 range */
  int32_t sheetCount;
  ScanRange* book; /* border, gutter, border 1/100 mm, gutter 1/100 mm */
  int32_t bookCount;
  ScanRange* individual; /* top, bottom, left, right, then the same in 1/100 mm */
  int32_t individualCount;
  ScanRange* sheet1Over100Mm; /* 1 range */
  int32_t sheet1Over100MmCount;
  int32_t* backBorderErase;
  int32_t backBorderEraseCount;
} BorderEraseCapability;

/* ---- Scan to a document box ---------------------------------------------------------------- */

typedef struct StartScanToBoxReq {
  StartScanReq scan;
  int32_t boxType;   /* 1 NONE .. 15 FILE_BOX; other codes send an empty box_type */
  int32_t boxNumber; /* always sent */
  char* faxSubAddress;
  char* faxSubAddressPassword;
  JobFinishNoticeSetting* jobFinishNotice;
  char* boxPath;
} StartScanToBoxReq;

/* ---- Scan and send --------------------------------------------------------------------------- */

typedef struct MailInformationSetting {
  char* emailSubject;
  char* emailBody;
  char* ifaxSubject;
  char* ifaxBody;
} MailInformationSetting;

typedef struct SendAndStoreSetting {
  int32_t mode;      /* 1 OFF, 2 ON */
  int32_t boxNumber; /* always sent */
} SendAndStoreSetting;

typedef struct FaxTimerSendSetting {
  int32_t mode; /* 1 OFF, 2 ON */
  char* timer;  /* the send time, sent as written */
} FaxTimerSendSetting;

typedef struct FtpDestination {
  char* serverName;
  char* filePath;
  int32_t portNumber; /* always sent */
  char* loginName;
  char* loginPassword;
  int32_t secureSend; /* 1 OFF, 2 ON */
} FtpDestination;

typedef struct SmbDestination {
  char* serverName;
  char* filePath;
  int32_t portNumber; /* always sent */
  char* loginName;
  char* loginPassword;
} SmbDestination;

typedef struct IfaxDestination {
  char* address;
  int32_t mode;             /* 1 FULL, 2 SIMPLE */
  int32_t* sendResolutions; /* fax transmission resolution codes, one send_resolution each */
  int32_t sendResolutionCount;
  int32_t fileFormat;  /* 1 MH, 2 MR, 3 MMR, 4 JBIG */
  int32_t fileSize;    /* 1 A4_LETTER .. 7 B4_OR_A3_LEDGER */
  int32_t sendingMode; /* 1 IFAX, 2 DIRECT_SMTP */
} IfaxDestination;

typedef struct FaxDestination {
  char* faxNumber;
  int32_t connectionBeginningSpeed; /* sent when greater than 0 */
  int32_t ecm;                      /* 1 OFF, 2 ON */
  char* fcodeSubAddress;
  char* fcodePassword;
  int32_t codeKeyId;       /* sent when greater than 0 */
  int32_t codeSendSetting; /* 1 OFF, 2 ON */
  int32_t codeBoxNumber;   /* sent when greater than 0 */
  int32_t codeBoxSetting;  /* 1 OFF, 2 ON */
} FaxDestination;

/* ZRSCNGetWsdScanDestination and ZRSCNGetDsmSendDestination hand out the first entry of a list that
   ends with one more entry whose texts and lists are all NULL (and counts 0), so the end can be
   found; the lists hold the destinations in the reverse of the device's order. */

/* One WSD scan destination as the device lists it. */
struct WsdScanDestination {
  char* displayName;
  char* subscriptionId;
};

/* One DSM scan process as the device lists it; the same record names the process to send to. */
struct DsmSendDestination {
  char* scanProcessName;
  char* scanServer;
  char* description; /* NULL when the device gives none */
  char* pspId;
  char** folders;
  int32_t folderCount;
  char** emailAddresses;
  int32_t emailAddressCount;
  int32_t canAddAddresses; /* 1 OFF, 2 ON; 0 unknown */
  char** sharepoints;
  int32_t sharepointCount;
  int32_t colorSelection; /* colour selection codes; -1 unknown */
  int32_t colorSelectionMustHonor;
  int32_t scanResolution; /* fax transmission resolution codes; -1 unknown */
  int32_t scanResolutionMustHonor;
  int32_t imageFileFormat; /* image file format codes; -1 unknown */
  int32_t imageFileFormatMustHonor;
};

/* The destinations of a send job. An array is used only when its pointer is not NULL. */
typedef struct SendDestinations {
  char** emailAddresses;
  int32_t emailAddressCount;
  FtpDestination* ftpDestinations;
  int32_t ftpDestinationCount;
  SmbDestination* smbDestinations;
  int32_t smbDestinationCount;
  IfaxDestination* ifaxDestinations;
  int32_t ifaxDestinationCount;
  FaxDestination* faxDestinations;
  int32_t faxDestinationCount;
  DsmSendDestination* dsmDestination; /* one entry of the DSM list; NULL: none */
  WsdScanDestination* wsdDestination; /* one entry of the WSD list; NULL: none */
} SendDestinations;

typedef struct StartScanToSendReq {
  StartScanReq scan;
  /* send_job_setting */
  int32_t resultReportSetting; /* 1 ON, 2 OFF, 3 ERROR_ONLY */
  MailInformationSetting* mailInformation;
  JobFinishNoticeSetting* jobFinishNotice;
  int32_t sendAndPrint; /* 1 OFF, 2 ON */
  SendAndStoreSetting* sendAndStoreSetting;
  int32_t fileSizeConfirmation;  /* 1 OFF, 2 ON */
  int32_t ftpSecureSend;         /* 1 OFF, 2 ON */
  SendDestinations* destination; /* NULL: an empty destination element */
  /* fax_send_job_setting */
  int32_t faxDirectTransmission; /* 1 MEMORY, 2 DIRECT, 3 MANUAL */
  int32_t faxPollingRx;          /* 1 OFF, 2 ON */
  FaxTimerSendSetting* faxTimerSendSetting;
  int32_t longSizeOriginal; /* 1 OFF, 2 ON */
  int32_t faxTxResolution;  /* 0 RESOLUTION_200X100 .. 7 RESOLUTION_90X90 */
} StartScanToSendReq;

/* Destination lists kept by the handle. */
typedef struct WsdScanDestinationList {
  WsdScanDestination* entries;
  int32_t count;
} WsdScanDestinationList;

typedef struct DsmSendDestinationList {
  DsmSendDestination* entries;
  int32_t count;
} DsmSendDestinationList;

/* ---- Scan to the device's printer (a copy job) ----------------------------------------------- */

typedef struct MemoPageSetting {
  int32_t mode;
  int32_t position2In1;
  int32_t position4In1;
  int32_t borderLine;
} MemoPageSetting;

typedef struct ImageRepeatSetting {
  int32_t mode;
  int32_t zoom;          /* sent when mode is 2 (ZOOM) */
  int32_t originalRange; /* 2 (ON) sends the eight range numbers */
  int32_t originalRangeX1;
  int32_t originalRangeY1;
  int32_t originalRangeX2;
  int32_t originalRangeY2;
  int32_t originalRangeY1_1Over10Mm;
  int32_t originalRangeX1_1Over10Mm;
  int32_t originalRangeX2_1Over10Mm;
  int32_t originalRangeY2_1Over10Mm;
} ImageRepeatSetting;

typedef struct PosterSetting {
  int32_t mode;
  int32_t finishingSize;
  int32_t zoom;   /* sent when mode is 3 (ZOOM) */
  int32_t copies; /* sent when mode is 4 (COUNT) */
} PosterSetting;

typedef struct OhpSetting {
  int32_t type;
  int32_t feeder;
} OhpSetting;

typedef struct RepeatCopySetting {
  int32_t reserve;
  char* password;
} RepeatCopySetting;

typedef struct HueAdjustmentSetting {
  int32_t mode;
  int32_t yellowGreenBlueMagenta;
  int32_t greenCyanMagentaRed;
  int32_t cyanBlueRedYellow;
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t red;
  int32_t green;
  int32_t blue;
} HueAdjustmentSetting;

typedef struct ColorBalanceSetting {
  int32_t mode; /* 2 (ON) sends the four levels */
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t black;
} ColorBalanceSetting;

typedef struct OneTouchQualitySetting {
  int32_t adjustment;
  int32_t detail;
} OneTouchQualitySetting;

typedef struct TonerleanSetting {
  int32_t mode;
  int32_t level; /* sent when mode is 2 (ON) */
} TonerleanSetting;

typedef struct PaperSourceSetting {
  int32_t feederSelection;
  int32_t feeder;
  int32_t sizeInputMode;
  int32_t paperSize;
  int32_t paperOrientation;
  int32_t customLength;
  int32_t customWidth;
  int32_t customLength1Over10Mm;
  int32_t customWidth1Over10Mm;
  int32_t mediaType;
} PaperSourceSetting;

typedef struct PaperEjectSetting {
  int32_t outputBin;
  int32_t outputFace;
} PaperEjectSetting;

typedef struct CombineSetting {
  int32_t mode;
  int32_t layout;
  int32_t borderLine;
} CombineSetting;

typedef struct PrintDuplexSetting {
  int32_t mode;
  int32_t finishingBinding; /* zero-based */
  int32_t bookOriginalCopyFinishing;
} PrintDuplexSetting;

typedef struct BookletSetting {
  int32_t mode;
  int32_t bindingOrientation; /* zero-based */
} BookletSetting;

typedef struct MarginSetting {
  int32_t mode;
  int32_t widthLeftRight;
  int32_t widthTopBottom;
  int32_t backFaceMode;
  int32_t backFaceWidthLeftRight;
  int32_t backFaceWidthTopBottom;
  int32_t reserved[4]; /* never read or written */
} MarginSetting;

typedef struct FormOverlaySetting {
  int32_t mode;
  int32_t exposure;
  int32_t overlayMethod;
  int32_t boxType;
  int32_t boxNumber;
  char* boxPassword;
  char* documentName;
} FormOverlaySetting;

typedef struct PageSetting {
  int32_t type;
  int32_t firstPage;
  int32_t startPageNumber;
  int32_t lastPage;
  int32_t lastPageManualSetting;
  int32_t denominator;
  int32_t denominatorManualSetting;
  int32_t printPosition;
  StampFontSetting font;
} PageSetting;

typedef struct ContinuousScanSetting {
  int32_t mode;
  int32_t bindingOrientation; /* zero-based */
} ContinuousScanSetting;

typedef struct ZoomSetting {
  int32_t zoomType;
  int32_t xZoom; /* xy_zoom, when zoomType is 3 (XY_ZOOM) */
  int32_t yZoom;
} ZoomSetting;

typedef struct FinishingSetting {
  int32_t collate;
  int32_t offset;
  int32_t staple;
  int32_t punch;
  int32_t punchPosition;
  int32_t fold;
  int32_t threeFoldFace;
  int32_t threeFoldMode;
} FinishingSetting;

/* The names the conversion layer uses for three of these records. */
typedef TonerleanSetting TonerSavingSetting;
typedef PageSetting PageNumberSetting;
typedef ZoomSetting CopyZoomSetting;

struct StartScanToPrintReq {
  /* copy_setting_configuration */
  int32_t colorMode;
  int32_t singleColor;
  int32_t twoColor1;
  int32_t twoColor2;
  int32_t negativeImage;
  int32_t mirrorImage;
  int32_t autoImageRotation;
  MemoPageSetting* memoPage;
  ImageRepeatSetting* imageRepeat;
  PosterSetting* poster;
  OhpSetting* ohp;
  RepeatCopySetting* repeatCopy;
  HueAdjustmentSetting* hueAdjustment;
  ColorBalanceSetting* colorBalance;
  OneTouchQualitySetting* oneTouchQuality;
  int32_t documentProcessorCopyMode;
  int32_t saturationAdjustment;
  int32_t copies; /* sent when greater than 0 */
  TonerleanSetting* tonerSaving;
  PaperSourceSetting* paperSource;
  PaperEjectSetting* paperEject;
  CombineSetting* combine;
  PrintDuplexSetting* printDuplex;
  BookletSetting* booklet;
  MarginSetting* margin;
  FormOverlaySetting* formOverlay;
  PageSetting* pageSetting;
  int32_t cover;
  int32_t frontCover;
  int32_t backCover;
  int32_t priorityOverride;
  int32_t exposureLevel;            /* zero-based */
  int32_t backgroundExposureAdjust; /* zero-based */
  int32_t originalImageDetail;
  int32_t highlighter;
  int32_t sharpness;   /* zero-based */
  int32_t borderErase; /* zero-based */
  int32_t borderEraseSheet;
  int32_t borderEraseBookBorder;
  int32_t borderEraseBookGutter;
  int32_t borderEraseTop;
  int32_t borderEraseBottom;
  int32_t borderEraseLeft;
  int32_t borderEraseRight;
  int32_t borderEraseSheet1Over100Mm;
  int32_t borderEraseBookBorder1Over100Mm;
  int32_t borderEraseBookGutter1Over100Mm;
  int32_t borderEraseTop1Over100Mm;
  int32_t borderEraseBottom1Over100Mm;
  int32_t borderEraseLeft1Over100Mm;
  int32_t borderEraseRight1Over100Mm;
  int32_t backBorderErase;
  ContinuousScanSetting* continuousScan;
  int32_t duplexMode;          /* zero-based */
  int32_t binding;             /* zero-based */
  int32_t originalSizeMixed;   /* zero-based */
  int32_t preventBleedThrough; /* zero-based */
  int32_t sharpnessEmphasis;   /* zero-based */
  int32_t sharpnessMode;       /* zero-based */
  ZoomSetting* zoom;
  int32_t blankPageSkip;
  int32_t blankPageDetectiveLevel;
  int32_t silentMode;
  int32_t fileNameAdditionalInfo; /* zero-based; a file name is sent only with a known code */
  char* fileName;
  BatesStampSetting* batesStamp;
  FinishingSetting* finishing;
  JobFinishNoticeSetting* jobFinishNotice;
  int32_t centering;
  int32_t contrast;
  int32_t tableCopyMode;
  int32_t outsideErase;
  /* original_configuration */
  int32_t originalImage; /* zero-based */
  int32_t originalSize;  /* zero-based; CUSTOM sends the four custom numbers */
  int32_t customLength;
  int32_t customWidth;
  int32_t customLength1Over10Mm;
  int32_t customWidth1Over10Mm;
  int32_t originalOrientation; /* zero-based */
  int32_t originalPlacement;   /* zero-based */
};

/* What the device accepts for a copy job. Nested blocks are NULL when the device sends none;
   numeric ranges are 0 when absent. */
typedef struct MemoPageCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* position2In1;
  int32_t position2In1Count;
  int32_t* position4In1;
  int32_t position4In1Count;
  int32_t* borderLine;
  int32_t borderLineCount;
} MemoPageCapability;

typedef struct ImageRepeatCapability {
  int32_t* mode;
  int32_t modeCount;
  ScanRange zoomRange;
  int32_t* originalRange;
  int32_t originalRangeCount;
  ScanRange originalRangeY1Range;
  ScanRange originalRangeX1Range;
  ScanRange originalRangeX2Range;
  ScanRange originalRangeY2Range;
  ScanRange originalRangeY1_1Over10MmRange;
  ScanRange originalRangeX1_1Over10MmRange;
  ScanRange originalRangeX2_1Over10MmRange;
  ScanRange originalRangeY2_1Over10MmRange;
} ImageRepeatCapability;

typedef struct PosterCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* finishingSize;
  int32_t finishingSizeCount;
  ScanRange zoomRange;
  ScanRange copiesRange;
} PosterCapability;

typedef struct OhpCapability {
  int32_t* type;
  int32_t typeCount;
  int32_t* feeder;
  int32_t feederCount;
} OhpCapability;

typedef struct RepeatCopyCapability {
  int32_t* reserve;
  int32_t reserveCount;
  ScanLengthRange passwordLength;
} RepeatCopyCapability;

typedef struct HueAdjustmentCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* yellowGreenBlueMagenta;
  int32_t yellowGreenBlueMagentaCount;
  int32_t* greenCyanMagentaRed;
  int32_t greenCyanMagentaRedCount;
  int32_t* cyanBlueRedYellow;
  int32_t cyanBlueRedYellowCount;
  int32_t* cyan;
  int32_t cyanCount;
  int32_t* magenta;
  int32_t magentaCount;
  int32_t* yellow;
  int32_t yellowCount;
  int32_t* red;
  int32_t redCount;
  int32_t* green;
  int32_t greenCount;
  int32_t* blue;
  int32_t blueCount;
} HueAdjustmentCapability;

typedef struct ColorBalanceCapability {
  int32_t* mode;
  int32_t modeCount;
  ScanRange cyanRange;
  ScanRange magentaRange;
  ScanRange yellowRange;
  ScanRange blackRange;
} ColorBalanceCapability;

typedef struct OneTouchQualityCapability {
  int32_t* adjustment;
  int32_t adjustmentCount;
  int32_t* detail;
  int32_t detailCount;
} OneTouchQualityCapability;

typedef struct TonerSavingCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* level;
  int32_t levelCount;
} TonerSavingCapability;

typedef struct MpTrayCapability {
  int32_t* sizeInputMode;
  int32_t sizeInputModeCount;
  int32_t* paperSize;
  int32_t paperSizeCount;
  int32_t* paperOrientation;
  int32_t paperOrientationCount;
  ScanRange customLengthRange;
  ScanRange customWidthRange;
  ScanRange customLength1Over10MmRange;
  ScanRange customWidth1Over10MmRange;
  int32_t* mediaType;
  int32_t mediaTypeCount;
} MpTrayCapability;

typedef struct PaperSourceCapability {
  int32_t* feederSelection;
  int32_t feederSelectionCount;
  int32_t* feeder;
  int32_t feederCount;
  MpTrayCapability* mpTray;
} PaperSourceCapability;

typedef struct PaperEjectCapability {
  int32_t* outputBin;
  int32_t outputBinCount;
  int32_t* outputFace;
  int32_t outputFaceCount;
} PaperEjectCapability;

typedef struct CombineCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* layout;
  int32_t layoutCount;
  int32_t* borderLine;
  int32_t borderLineCount;
} CombineCapability;

typedef struct PrintDuplexCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* finishingBinding;
  int32_t finishingBindingCount;
  int32_t* bookOriginalCopyFinishing;
  int32_t bookOriginalCopyFinishingCount;
} PrintDuplexCapability;

typedef struct BookletCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* bindingOrientation;
  int32_t bindingOrientationCount;
} BookletCapability;

typedef struct MarginCapability {
  int32_t* mode;
  int32_t modeCount;
  ScanRange widthLeftRightRange;
  ScanRange widthTopBottomRange;
  int32_t* backFaceMode;
  int32_t backFaceModeCount;
  ScanRange backFaceWidthLeftRightRange;
  ScanRange backFaceWidthTopBottomRange;
} MarginCapability;

typedef struct FormOverlayCapability {
  int32_t* mode;
  int32_t modeCount;
  ScanRange exposureRange;
  int32_t* overlayMethod;
  int32_t overlayMethodCount;
  int32_t* boxType;
  int32_t boxTypeCount;
  ScanRange boxNumberRange;
  ScanLengthRange boxPasswordLength;
  ScanLengthRange documentNameLength;
} FormOverlayCapability;

/* A stamp font's capability; the size list holds 64-bit point sizes. */
typedef struct BatesFontCapability {
  double* size;
  int32_t sizeCount;
  int32_t* style;
  int32_t styleCount;
  int32_t* type;
  int32_t typeCount;
  int32_t* color;
  int32_t colorCount;
  ScanRange densityRange;
  int32_t* background;
  int32_t backgroundCount;
  ScanRange positionAdjustmentLeftRightRange;
  ScanRange positionAdjustmentTopBottomRange;
  int32_t* duplexPositionAlignment;
  int32_t duplexPositionAlignmentCount;
  ScanRange positionAdjustmentLeftRight1Over100MmRange;
  ScanRange positionAdjustmentTopBottom1Over100MmRange;
} BatesFontCapability;

typedef struct PageNumberCapability {
  int32_t* type;
  int32_t typeCount;
  ScanRange firstPageRange;
  ScanRange startPageNumberRange;
  int32_t* lastPage;
  int32_t lastPageCount;
  ScanRange lastPageManualSettingRange;
  int32_t* denominator;
  int32_t denominatorCount;
  ScanRange denominatorManualSettingRange;
  int32_t* printPosition;
  int32_t printPositionCount;
  BatesFontCapability* font;
} PageNumberCapability;

typedef struct ContinuousScanCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* bindingOrientation;
  int32_t bindingOrientationCount;
} ContinuousScanCapability;

typedef struct CopyZoomCapability {
  int32_t* zoomType;
  int32_t zoomTypeCount;
  ScanRange xZoomRange;
  ScanRange yZoomRange;
} CopyZoomCapability;

typedef struct FileNameCapability {
  ScanLengthRange nameLength;
  int32_t* additionalInformation;
  int32_t additionalInformationCount;
} FileNameCapability;

typedef struct ThreeFoldCapability {
  int32_t* face;
  int32_t faceCount;
  int32_t* mode;
  int32_t modeCount;
} ThreeFoldCapability;

typedef struct FinishingCapability {
  int32_t* collate;
  int32_t collateCount;
  int32_t* offset;
  int32_t offsetCount;
  int32_t* staple;
  int32_t stapleCount;
  int32_t* punch;
  int32_t punchCount;
  int32_t* punchPosition;
  int32_t punchPositionCount;
  int32_t* fold;
  int32_t foldCount;
  ThreeFoldCapability* threeFold;
} FinishingCapability;

typedef struct JobFinishNoticeCapability {
  int32_t* mode;
  int32_t modeCount;
  int32_t* addressSelectMode;
  int32_t addressSelectModeCount;
  ScanRange addressIdRange;
  ScanLengthRange emailAddressLength;
  int32_t* suspendNoticeMode;
  int32_t suspendNoticeModeCount;
} JobFinishNoticeCapability;

/* The copy-setting part of a ScanToPrintCapability. */
typedef struct CopySettingCapability {
  int32_t* colorMode;
  int32_t colorModeCount;
  int32_t* singleColor;
  int32_t singleColorCount;
  int32_t* twoColor;
  int32_t twoColorCount;
  int32_t* negativeImage;
  int32_t negativeImageCount;
  int32_t* mirrorImage;
  int32_t mirrorImageCount;
  int32_t* autoImageRotation;
  int32_t autoImageRotationCount;
  MemoPageCapability* memoPage;
  ImageRepeatCapability* imageRepeat;
  PosterCapability* poster;
  OhpCapability* ohp;
  RepeatCopyCapability* repeatCopy;
  HueAdjustmentCapability* hueAdjustment;
  ColorBalanceCapability* colorBalance;
  OneTouchQualityCapability* oneTouchQuality;
  int32_t* documentProcessorCopyMode;
  int32_t documentProcessorCopyModeCount;
  int32_t* saturationAdjustment;
  int32_t saturationAdjustmentCount;
  ScanRange copiesRange;
  TonerSavingCapability* tonerSaving;
  PaperSourceCapability* paperSource;
  PaperEjectCapability* paperEject;
  CombineCapability* combine;
  PrintDuplexCapability* printDuplex;
  BookletCapability* booklet;
  MarginCapability* margin;
  FormOverlayCapability* formOverlay;
  PageNumberCapability* pageSetting;
  int32_t* cover;
  int32_t coverCount;
  int32_t* frontCover;
  int32_t frontCoverCount;
  int32_t* backCover;
  int32_t backCoverCount;
  int32_t* priorityOverride;
  int32_t priorityOverrideCount;
  int32_t* exposureLevel;
  int32_t exposureLevelCount;
  int32_t* backgroundExposureAdjust;
  int32_t backgroundExposureAdjustCount;
  int32_t* originalImageDetail;
  int32_t originalImageDetailCount;
  int32_t* highlighter;
  int32_t highlighterCount;
  int32_t* sharpness;
  int32_t sharpnessCount;
  BorderEraseCapability* borderErase;
  ContinuousScanCapability* continuousScan;
  int32_t* duplexMode;
  int32_t duplexModeCount;
  int32_t* binding;
  int32_t bindingCount;
  int32_t* originalSizeMixed;
  int32_t originalSizeMixedCount;
  int32_t* preventBleedThrough;
  int32_t preventBleedThroughCount;
  int32_t* sharpnessEmphasis;
  int32_t sharpnessEmphasisCount;
  int32_t* sharpnessMode;
  int32_t sharpnessModeCount;
  CopyZoomCapability* zoom;
  int32_t* blankPageSkip;
  int32_t blankPageSkipCount;
  int32_t* blankPageDetectiveLevel;
  int32_t blankPageDetectiveLevelCount;
  int32_t* silentMode;
  int32_t silentModeCount;
  FileNameCapability* fileName;
  BatesStampCapability* batesStamp;
  FinishingCapability* finishing;
  JobFinishNoticeCapability* jobFinishNotice;
  int32_t* centering;
  int32_t centeringCount;
  int32_t* contrast;
  int32_t contrastCount;
  int32_t* tableCopyMode;
  int32_t tableCopyModeCount;
  int32_t* outsideErase;
  int32_t outsideEraseCount;
} CopySettingCapability;

/* The original part of a ScanToPrintCapability. */
typedef struct PrintOriginalCapability {
  int32_t* originalImage;
  int32_t originalImageCount;
  int32_t* originalSize;
  int32_t originalSizeCount;
  ScanRange customLengthRange;
  ScanRange customWidthRange;
  ScanRange customLength1Over10MmRange;
  ScanRange customWidth1Over10MmRange;
  int32_t* originalOrientation;
  int32_t originalOrientationCount;
  int32_t* originalPlacement;
  int32_t originalPlacementCount;
} PrintOriginalCapability;

struct ScanToPrintCapability {
  CopySettingCapability copy;
  PrintOriginalCapability original;
};

/* ---- Continuous scanning ----------------------------------------------------------------------- */

/* The settings of the next original. No pointers: the layout is the same in both builds. */
struct StartNextScanReq {
  int32_t originalImage; /* zero-based */
  int32_t originalSize;  /* zero-based; CUSTOM sends the four custom numbers */
  int32_t customLength;
  int32_t customWidth;
  int32_t customLength1Over10Mm;
  int32_t customWidth1Over10Mm;
  int32_t originalOrientation; /* zero-based */
  int32_t originalImageDetail;
  int32_t originalPlacement; /* zero-based */
  int32_t duplexMode;        /* zero-based */
  int32_t binding;           /* zero-based */
  int32_t colorMode;
  int32_t exposureLevel; /* zero-based */
  int32_t borderErase;   /* zero-based */
  int32_t borderEraseSheet;
  int32_t borderEraseBookBorder;
  int32_t borderEraseBookGutter;
  int32_t borderEraseTop;
  int32_t borderEraseBottom;
  int32_t borderEraseLeft;
  int32_t borderEraseRight;
  int32_t borderEraseSheet1Over100Mm;
  int32_t borderEraseBookBorder1Over100Mm;
  int32_t borderEraseBookGutter1Over100Mm;
  int32_t borderEraseTop1Over100Mm;
  int32_t borderEraseBottom1Over100Mm;
  int32_t borderEraseLeft1Over100Mm;
  int32_t borderEraseRight1Over100Mm;
  int32_t backBorderErase;
  int32_t preventBleedThrough; /* zero-based */
  int32_t zoomType;            /* 0: no zoom element */
  int32_t xZoom;
  int32_t yZoom;
  int32_t backgroundExposureAdjust; /* zero-based */
  int32_t scanResolution;           /* zero-based */
  int32_t faxTxResolution;          /* zero-based, same table */
  int32_t sendingSize;              /* zero-based */
  int32_t feederSelection;
  int32_t feeder;
  int32_t sizeInputMode;
  int32_t paperSize;
  int32_t paperOrientation;
  int32_t mpCustomLength; /* custom_size when both are greater than 0 */
  int32_t mpCustomWidth;
  int32_t mpCustomLength1Over10Mm; /* never sent */
  int32_t mpCustomWidth1Over10Mm;  /* never sent */
  int32_t mediaType;
  int32_t highlighter;
  int32_t singleColor;
  int32_t reserved; /* not read */
  int32_t blankPageSkip;
  int32_t blankPageDetectiveLevel;
  int32_t contrast;
  int32_t outsideErase;
};

/* What the device accepts for the next original; ranges are 0 when absent. */
struct NextScanCapability {
  int32_t* originalImage;
  int32_t originalImageCount;
  int32_t* originalSize;
  int32_t originalSizeCount;
  ScanRange customLengthRange;
  ScanRange customWidthRange;
  ScanRange customLength1Over10MmRange;
  ScanRange customWidth1Over10MmRange;
  int32_t* originalOrientation;
  int32_t originalOrientationCount;
  int32_t* originalImageDetail;
  int32_t originalImageDetailCount;
  int32_t* originalPlacement;
  int32_t originalPlacementCount;
  int32_t* duplexMode;
  int32_t duplexModeCount;
  int32_t* binding;
  int32_t bindingCount;
  int32_t* colorMode;
  int32_t colorModeCount;
  int32_t* exposureLevel;
  int32_t exposureLevelCount;
  BorderEraseCapability borderErase;
  int32_t* preventBleedThrough;
  int32_t preventBleedThroughCount;
  int32_t* zoomType;
  int32_t zoomTypeCount;
  ScanRange xZoomRange;
  ScanRange yZoomRange;
  int32_t* backgroundExposureAdjust;
  int32_t backgroundExposureAdjustCount;
  int32_t* scanResolution;
  int32_t scanResolutionCount;
  int32_t* faxTxResolution;
  int32_t faxTxResolutionCount;
  int32_t* sendingSize;
  int32_t sendingSizeCount;
  int32_t* feederSelection;
  int32_t feederSelectionCount;
  int32_t* feeder;
  int32_t feederCount;
  MpTrayCapability* mpTray;
  int32_t* highlighter;
  int32_t highlighterCount;
  int32_t* singleColor;
  int32_t singleColorCount;
  int32_t* twoColor;
  int32_t twoColorCount;
  int32_t* blankPageSkip;
  int32_t blankPageSkipCount;
  int32_t* blankPageDetectiveLevel;
  int32_t blankPageDetectiveLevelCount;
  int32_t* contrast;
  int32_t contrastCount;
  int32_t* outsideErase;
  int32_t outsideEraseCount;
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#include "netacquire_jobs_layout.h"
