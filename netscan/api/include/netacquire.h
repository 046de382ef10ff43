// netacquire: the network scan API. One handle drives one networked device through its scan,
// authentication and device-information web services.
//
// Every function is a flat C export. Functions returning int return one of the ZRSCN_* codes
// below; the records are plain structures whose layout is part of the interface (the 32-bit
// offsets are the historical ones, the 64-bit build keeps the field order with natural alignment).
// Texts are NUL-terminated byte texts owned by whoever filled the record: the caller for requests,
// the handle for records the library fills (valid until the next call of the same kind or
// ZRSCNExit). The caller never frees what the library hands out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------------------------ */

enum ZRSCNResult {
#define X(name, number, meaning) name = number,
#include "netacquire_results.h"
#undef X
};

/* The HTTP status of a failed call is returned as it came, within these bounds. */
#define ZRSCN_HTTP_STATUS_FIRST 201
#define ZRSCN_HTTP_STATUS_LAST 505

/* ---- Records ------------------------------------------------------------------------------ */

#ifdef __cplusplus
#define ZRSCN_ALIGN8 alignas(8)
#else
#define ZRSCN_ALIGN8 _Alignas(8)
#endif

/* An opaque handle on one device session. */
typedef struct ZRSCNSession* ScanSessionHandle;

/* Bit values of InitSettings.flags. */
#define ZRSCN_FLAG_IGNORE_CERT_DATE 2u /* accept server certificates outside their validity dates */
#define ZRSCN_FLAG_IGNORE_CERT_NAME 4u /* accept server certificates issued to another host name */

/* Transport settings read by ZRSCNInit_s. Time-outs in seconds; 0 keeps the transport default. */
typedef struct InitSettings {
  uint32_t reserved;      /* must be 0 */
  uint32_t flags;         /* ZRSCN_FLAG_*; other bits ignored */
  int32_t connectTimeout; /* negative: ZRSCN_INVALID_ARGUMENT */
  int32_t sendTimeout;
  int32_t receiveTimeout;
} InitSettings;

typedef struct LoginReq {
  char* userName;   /* required; at most 1926 bytes */
  char* password;   /* NULL: no password is sent; else 1 to 383 bytes */
  int32_t authType; /* 0 local, 1 network authentication */
} LoginReq;

typedef struct OpenSessionReq {
  int32_t hostInformationType; /* -1: no host information */
  int32_t deviceScreen;        /* 0: not sent */
  char* hostInformation;       /* account code or scan server code */
  char* userName;              /* login made by ZRSCNOpenSession */
  char* password;
  int32_t authMode; /* 0 local, 1 network: log in first; other values: no login */
} OpenSessionReq;

/* Font of a stamp or of its additional information. */
typedef struct StampFontSetting {
  /* 8-aligned on every target, also where a double in a structure would only be 4-aligned. */
  ZRSCN_ALIGN8 double size; /* > 0: sent as "_" and ten times the size */
  int32_t* styles;
  int32_t styleCount;
  int32_t fontType;
  int32_t color;
  int32_t density;
  int32_t background;
  int32_t positionAdjustLeftRight;
  int32_t positionAdjustTopBottom;
  int32_t duplexPositionAlignment;
  int32_t positionAdjustLeftRightHundredthMm;
  int32_t positionAdjustTopBottomHundredthMm;
} StampFontSetting;

/* Bates stamp: the stamp setting, then its additional-information setting. */
typedef struct BatesStampSetting {
  int32_t stampMode;     /* 2 (ON) sends the stamp setting */
  char* stampCharacters; /* required when stampMode is 2 */
  int32_t stampPosition;
  StampFontSetting stampFont;
  int32_t stampAdditionalMode;
  int32_t ornamentalString;
  int32_t rotationAngle;
  int32_t reserved;    /* padding of the stamp setting; keeps the layout */
  int32_t addInfoMode; /* 2 (ON) sends the additional-information setting */
  int32_t addInfoKind[6];
  char* addInfoCharacters1;
  char* addInfoCharacters2;
  int32_t dateFormat;
  int32_t startPageNumber;
  int32_t addInfoPosition;
  StampFontSetting addInfoFont;
  int32_t startPageNumberOfDigits;
} BatesStampSetting;

/* Text recognition; each code is sent only when it is not 0. */
typedef struct OcrSetting {
  int32_t searchablePdf;
  int32_t ocrLanguage;
  int32_t autoAdjustRotation;
  int32_t ooxmlImageMode;
} OcrSetting;

/* A scan job's settings; also what ZRSCNGetDefaultConfiguration fills from the device. */
typedef struct StartScanReq {
  int32_t duplexMode;
  int32_t binding;
  int32_t zoom;
  int32_t centering;
  int32_t fileNameAdditionalInformation; /* negative: no file name is sent */
  char* fileName;
  int32_t originalImage;
  int32_t originalSize;
  int32_t customSizeLength;
  int32_t customSizeWidth;
  int32_t customSizeLengthTenthMm;
  int32_t customSizeWidthTenthMm;
  int32_t originalSizeMixed;
  int32_t sendingSize;
  int32_t originalOrientation;
  int32_t imageFileFormat;
  int32_t scanResolution;
  int32_t colorSelection;
  int32_t borderEraseMode;
  int32_t sheetBorderWidth;
  int32_t bookBorderWidth;
  int32_t bookGutterWidth;
  int32_t individualTop;
  int32_t individualBottom;
  int32_t individualLeft;
  int32_t individualRight;
  int32_t sheetBorderWidthHundredthMm;
  int32_t bookBorderWidthHundredthMm;
  int32_t bookGutterWidthHundredthMm;
  int32_t individualTopHundredthMm;
  int32_t individualBottomHundredthMm;
  int32_t individualLeftHundredthMm;
  int32_t individualRightHundredthMm;
  int32_t backPageErase;
  int32_t encryptPdf;
  int32_t encryptionLevel;
  char* documentOpenPassword;
  char* documentRestrictionPassword;
  int32_t printingAllowed;
  int32_t changesAllowed;
  int32_t copyingAllowed;
  int32_t exposureLevel;
  int32_t backgroundExposureAdjust;
  int32_t sharpness;
  int32_t fileSeparation; /* also the image retrieval mode of the job */
  int32_t continuousScanMode;
  int32_t imageCompressLevel;
  int32_t multiPageForm;
  int32_t pdfType;
  int32_t originalPlacement;
  int32_t preventBleedThrough;
  BatesStampSetting* batesStamp; /* NULL: not sent */
  int32_t highCompressionPdfQuality;
  int32_t sharpnessEmphasis;
  int32_t sharpnessMode;
  OcrSetting* ocr; /* NULL: not sent */
  int32_t silentMode;
  int32_t blankPageSkip;
  int32_t blankPageDetectiveLevel;
  int32_t bannerSending;
  int32_t contrast;
  int32_t outsideErase;
  int32_t pagesPerFile;
  int32_t autoCropping;
} StartScanReq;

/* A numeric range offered by the device; -1 in every number when not offered (inline ranges). */
typedef struct ScanRange {
  int32_t min;
  int32_t max;
  int32_t step;
} ScanRange;

/* A text length range offered by the device. */
typedef struct ScanLengthRange {
  int32_t min;
  int32_t max;
} ScanLengthRange;

typedef struct OcrCapability {
  int32_t* searchablePdf;
  int32_t searchablePdfCount;
  int32_t* ocrLanguage;
  int32_t ocrLanguageCount;
  int32_t* autoAdjustRotation;
  int32_t autoAdjustRotationCount;
  int32_t* ooxmlImageMode;
  int32_t ooxmlImageModeCount;
} OcrCapability;

/* What the device allows for the bates stamp. Each list pointer is followed by its count. */
typedef struct BatesStampCapability {
  int32_t* stampMode;
  int32_t stampModeCount;
  ScanLengthRange stampCharacters;
  int32_t* stampPosition;
  int32_t stampPositionCount;
  double* stampFontSize;
  int32_t stampFontSizeCount;
  int32_t* stampFontStyle;
  int32_t stampFontStyleCount;
  int32_t* stampFontType;
  int32_t stampFontTypeCount;
  int32_t* stampFontColor;
  int32_t stampFontColorCount;
  ScanRange stampFontDensity;
  int32_t* stampBackground;
  int32_t stampBackgroundCount;
  ScanRange stampPositionAdjustLeftRight;
  ScanRange stampPositionAdjustTopBottom;
  int32_t* stampDuplexAlignment;
  int32_t stampDuplexAlignmentCount;
  ScanRange stampPositionAdjustLeftRightHundredthMm;
  ScanRange stampPositionAdjustTopBottomHundredthMm;
  int32_t* stampAdditionalMode;
  int32_t stampAdditionalModeCount;
  int32_t* ornamentalString;
  int32_t ornamentalStringCount;
  ScanRange rotationAngle;
  int32_t* addInfoMode;
  int32_t addInfoModeCount;
  int32_t* addInfoKind1;
  int32_t addInfoKind1Count;
  int32_t* addInfoKind2;
  int32_t addInfoKind2Count;
  int32_t* addInfoKind3;
  int32_t addInfoKind3Count;
  int32_t* addInfoKind4;
  int32_t addInfoKind4Count;
  int32_t* addInfoKind5;
  int32_t addInfoKind5Count;
  int32_t* addInfoKind6;
  int32_t addInfoKind6Count;
  ScanLengthRange addInfoCharacters1;
  ScanLengthRange addInfoCharacters2;
  int32_t* dateFormat;
  int32_t dateFormatCount;
  ScanRange startPageNumber;
  int32_t* addInfoPosition;
  int32_t addInfoPositionCount;
  double* addInfoFontSize;
  int32_t addInfoFontSizeCount;
  int32_t* addInfoFontStyle;
  int32_t addInfoFontStyleCount;
  int32_t* addInfoFontType;
  int32_t addInfoFontTypeCount;
  int32_t* addInfoFontColor;
  int32_t addInfoFontColorCount;
  ScanRange addInfoFontDensity;
  int32_t* addInfoBackground;
  int32_t addInfoBackgroundCount;
  ScanRange addInfoPositionAdjustLeftRight;
  ScanRange addInfoPositionAdjustTopBottom;
  int32_t* addInfoDuplexAlignment;
  int32_t addInfoDuplexAlignmentCount;
  ScanRange addInfoPositionAdjustLeftRightHundredthMm;
  ScanRange addInfoPositionAdjustTopBottomHundredthMm;
  ScanRange startPageNumberOfDigits;
} BatesStampCapability;

/* What the device allows for a scan to the PC. A value list is a pointer to API codes followed
   by its count (NULL and 0 when nothing is offered); a range pointer is followed by a count that
   is 1 when the range was offered. The arrays are owned by the handle (see ZRSCNGetCapability). */
typedef struct ScanCapability {
  int32_t* colorSelection;
  int32_t colorSelectionCount;
  int32_t* exposureLevel;
  int32_t exposureLevelCount;
  int32_t* backgroundExposureAdjust;
  int32_t backgroundExposureAdjustCount;
  int32_t* sharpness;
  int32_t sharpnessCount;
  int32_t* scanResolution;
  int32_t scanResolutionCount;
  int32_t* borderEraseType;
  int32_t borderEraseTypeCount;
  ScanRange* sheetBorderRange; /* 1 range */
  int32_t sheetBorderRangeCount;
  ScanRange* bookRanges; /* border, gutter, border 1/100 mm, gutter 1/100 mm */
  int32_t bookRangeCount;
  ScanRange* individualRanges; /* top, bottom, left, right, then the same in 1/100 mm */
  int32_t individualRangeCount;
  ScanRange* sheetBorderRangeHundredthMm;
  int32_t sheetBorderRangeHundredthMmCount;
  int32_t* backBorderErase;
  int32_t backBorderEraseCount;
  int32_t* continuousScanMode;
  int32_t continuousScanModeCount;
  int32_t* duplexMode;
  int32_t duplexModeCount;
  int32_t* binding;
  int32_t bindingCount;
  int32_t* multiPageForm;
  int32_t multiPageFormCount;
  int32_t* originalSizeMixed;
  int32_t originalSizeMixedCount;
  int32_t* preventBleedThrough;
  int32_t preventBleedThroughCount;
  int32_t* sharpnessEmphasis;
  int32_t sharpnessEmphasisCount;
  int32_t* sharpnessMode;
  int32_t sharpnessModeCount;
  OcrCapability* ocr;
  int32_t* silentMode;
  int32_t silentModeCount;
  int32_t* blankPageSkip;
  int32_t blankPageSkipCount;
  int32_t* blankPageDetectiveLevel;
  int32_t blankPageDetectiveLevelCount;
  int32_t* bannerSending;
  int32_t bannerSendingCount;
  int32_t* contrast;
  int32_t contrastCount;
  int32_t* outsideErase;
  int32_t outsideEraseCount;
  int32_t* originalImage;
  int32_t originalImageCount;
  int32_t* originalSize;
  int32_t originalSizeCount;
  int32_t* originalOrientation;
  int32_t originalOrientationCount;
  ScanRange customSizeLength;
  ScanRange customSizeWidth;
  ScanRange customSizeLengthTenthMm;
  ScanRange customSizeWidthTenthMm;
  int32_t* originalPlacement;
  int32_t originalPlacementCount;
  int32_t* imageFileFormat;
  int32_t imageFileFormatCount;
  int32_t* sendingSize;
  int32_t sendingSizeCount;
  ScanRange imageCompressLevel;
  int32_t* zoom;
  int32_t zoomCount;
  int32_t* centering;
  int32_t centeringCount;
  int32_t* encryptPdf;
  int32_t encryptPdfCount;
  int32_t* encryptionLevel;
  int32_t encryptionLevelCount;
  ScanLengthRange* documentOpenPasswordLength;
  int32_t documentOpenPasswordLengthCount;
  ScanLengthRange* documentRestrictionPasswordLength;
  int32_t documentRestrictionPasswordLengthCount;
  int32_t* printingAllowed;
  int32_t printingAllowedCount;
  int32_t* changesAllowed;
  int32_t changesAllowedCount;
  int32_t* copyingAllowed;
  int32_t copyingAllowedCount;
  int32_t fileNameMinLength; /* -1 when not offered */
  int32_t fileNameMaxLength;
  int32_t* fileNameAdditionalInformation;
  int32_t fileNameAdditionalInformationCount;
  int32_t* fileSeparation;
  int32_t fileSeparationCount;
  int32_t* pdfType;
  int32_t pdfTypeCount;
  BatesStampCapability* batesStamp;
  int32_t* highCompressionPdfQuality;
  int32_t highCompressionPdfQualityCount;
  ScanRange fileSeparationPerPage;
  int32_t* autoCropping;
  int32_t autoCroppingCount;
} ScanCapability;

/* The scan service's identification texts. Each text of 1 to 128 bytes is copied without a
   terminating NUL, so zero the record before the call. */
#define ZRSCN_SERVICE_TEXT_SIZE 129
typedef struct ServiceInfo {
  char information[ZRSCN_SERVICE_TEXT_SIZE];
  char version[ZRSCN_SERVICE_TEXT_SIZE];
  char releaseDate[ZRSCN_SERVICE_TEXT_SIZE];
  char modelName[ZRSCN_SERVICE_TEXT_SIZE];
} ServiceInfo;

/* State of the document processor and of the platen. */
typedef struct ScannerInfo {
  int32_t* documentProcessorStatus;
  int32_t documentProcessorStatusCount;
  int32_t documentProcessorOriginalSize;
  int32_t* platenStatus;
  int32_t platenStatusCount;
  int32_t platenOriginalSize;
} ScannerInfo;

/* Records of the device-side jobs and of continuous scanning. */
typedef struct StartScanToPrintReq StartScanToPrintReq;
typedef struct ScanToPrintCapability ScanToPrintCapability;
typedef struct StartScanToBoxReq StartScanToBoxReq;
typedef struct StartScanToSendReq StartScanToSendReq;
typedef struct WsdScanDestination WsdScanDestination;
typedef struct DsmSendDestination DsmSendDestination;
typedef struct NextScanCapability NextScanCapability;
typedef struct StartNextScanReq StartNextScanReq;

/* ---- Exports ------------------------------------------------------------------------------ */

#if defined(ZR_NETACQUIRE_BUILD)
#define ZRSCN_API __attribute__((visibility("default")))
#else
#define ZRSCN_API
#endif

/* Record initialisers: set the defaults and return the record; NULL stays NULL. */
ZRSCN_API StartScanReq* startScanReqInit(StartScanReq* req);
ZRSCN_API OpenSessionReq* openSessionReqInit(OpenSessionReq* req);

/* Handle life. ZRSCNInit returns NULL for a NULL or empty address. ZRSCNInit_s stores the handle
   in *out whatever its result (free it with ZRSCNExit); ZRSCNExit clears the caller's variable. */
ZRSCN_API ScanSessionHandle ZRSCNInit(const char* address);
ZRSCN_API int ZRSCNInit_s(const char* address, const InitSettings* settings, ScanSessionHandle* out);
ZRSCN_API int ZRSCNExit(ScanSessionHandle* handle);

/* Authentication. */
ZRSCN_API int ZRSCNGetAuthMode(ScanSessionHandle h, int* mode);
ZRSCN_API int ZRSCNLogin(ScanSessionHandle h, LoginReq* req);
ZRSCN_API int ZRSCNLogout(ScanSessionHandle h);

/* Scan to the PC. */
ZRSCN_API int ZRSCNOpenSession(ScanSessionHandle h, OpenSessionReq* req);
ZRSCN_API int ZRSCNOpenSession2(ScanSessionHandle h, OpenSessionReq* req);
ZRSCN_API int ZRSCNStartScan(ScanSessionHandle h, StartScanReq* req);
ZRSCN_API int ZRSCNRetrieveImage(ScanSessionHandle h, char** data, int* size);
ZRSCN_API int ZRSCNRetrieveImage2(ScanSessionHandle h, int operation, char** data, int* size);
ZRSCN_API int ZRSCNRetrieve(ScanSessionHandle h);
ZRSCN_API int ZRSCNRetrieve2(ScanSessionHandle h, int operation);
ZRSCN_API char* ZRSCNGetImage(ScanSessionHandle h, int* size);
ZRSCN_API int ZRSCNCancelScan(ScanSessionHandle h);
ZRSCN_API int ZRSCNCloseSession(ScanSessionHandle h);
ZRSCN_API int ZRSCNCloseSession2(ScanSessionHandle h);

/* Capability, defaults and device information. */
ZRSCN_API int ZRSCNGetCapability(ScanSessionHandle h, ScanCapability* capability);
ZRSCN_API int ZRSCNGetDefaultConfiguration(ScanSessionHandle h, StartScanReq* req);
ZRSCN_API int ZRSCNGetServiceInfo(ScanSessionHandle h, ServiceInfo* info);
ZRSCN_API int ZRSCNGetScannerInfo(ScanSessionHandle h, ScannerInfo* info);
ZRSCN_API int ZRSCNGetMemorySize(ScanSessionHandle h, int* size);

/* Scan to the device's printer. */
ZRSCN_API void ZRSCNInitStartScanToPrintReq(ScanSessionHandle h, StartScanToPrintReq* req);
ZRSCN_API int ZRSCNGetScanToPrintCapability(ScanSessionHandle h, ScanToPrintCapability* capability);
ZRSCN_API int ZRSCNGetScanToPrintDefaultConf(ScanSessionHandle h, StartScanToPrintReq* req);
ZRSCN_API int ZRSCNStartScanToPrint(ScanSessionHandle h, StartScanToPrintReq* req);

/* Scan to a document box. */
ZRSCN_API void ZRSCNInitStartScanToBoxReq(ScanSessionHandle h, StartScanToBoxReq* req);
ZRSCN_API int ZRSCNGetScanToBoxCapability(ScanSessionHandle h, ScanCapability* capability);
ZRSCN_API int ZRSCNGetScanToBoxDefaultConf(ScanSessionHandle h, StartScanToBoxReq* req);
ZRSCN_API int ZRSCNStartScanToBox(ScanSessionHandle h, StartScanToBoxReq* req);

/* Scan and send. */
ZRSCN_API void ZRSCNInitStartScanToSendReq(ScanSessionHandle h, StartScanToSendReq* req);
ZRSCN_API int ZRSCNGetScanToSendCapability(ScanSessionHandle h, ScanCapability* capability);
ZRSCN_API int ZRSCNGetScanToSendDefaultConf(ScanSessionHandle h, StartScanToSendReq* req);
ZRSCN_API int ZRSCNStartScanToSend(ScanSessionHandle h, StartScanToSendReq* req);
ZRSCN_API int ZRSCNGetWsdScanDestination(ScanSessionHandle h, WsdScanDestination** first);
ZRSCN_API int ZRSCNGetDsmSendDestination(ScanSessionHandle h, DsmSendDestination** first);
ZRSCN_API int ZRSCNSendData(ScanSessionHandle h);

/* Continuous scanning of several originals in one device-side job. */
ZRSCN_API void ZRSCNInitStartNextScanToBoxReq(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API void ZRSCNInitStartNextScanToPrintReq(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API void ZRSCNInitStartNextScanToSendReq(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API int ZRSCNGetNextScanToBoxCapability(ScanSessionHandle h, NextScanCapability* capability);
ZRSCN_API int ZRSCNGetNextScanToPrintCapability(ScanSessionHandle h, NextScanCapability* capability);
ZRSCN_API int ZRSCNGetNextScanToSendCapability(ScanSessionHandle h, NextScanCapability* capability);
ZRSCN_API int ZRSCNStartNextScanToBox(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API int ZRSCNStartNextScanToPrint(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API int ZRSCNStartNextScanToSend(ScanSessionHandle h, StartNextScanReq* req);
ZRSCN_API int ZRSCNEndContinuousScanToBox(ScanSessionHandle h);
ZRSCN_API int ZRSCNEndContinuousScanToPrint(ScanSessionHandle h);
ZRSCN_API int ZRSCNEndContinuousScanToSend(ScanSessionHandle h);
ZRSCN_API int ZRSCNGetNextActionScanToBox(ScanSessionHandle h);
ZRSCN_API int ZRSCNGetNextActionScanToPrint(ScanSessionHandle h);
ZRSCN_API int ZRSCNGetNextActionScanToSend(ScanSessionHandle h);

#undef ZRSCN_API

#ifdef __cplusplus
} /* extern "C" */
#endif

#include "netacquire_layout.h"

/* The records of the device-side jobs and of continuous scanning. */
#include "netacquire_jobs.h"
