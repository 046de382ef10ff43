// Layout guards of the netacquire records. The 32-bit offsets are the historical interface; the
// 64-bit ones follow from the same field order with natural alignment. A change here breaks every
// caller built against an earlier header.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
// Turns the agreed binary layout of the records into compile-time conditions, in C and C++ alike.
// The checks common to both pointer widths come first, then one branch per width; sizes catch
// growth, and offsets catch moves that leave the size unchanged. The records must be fully defined
// before this header is included. The macros are undefined at the end, so they serve these checks
// only.
#define ZRSCN_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZRSCN_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

// The comma inside offsetof is protected by its parentheses, so the whole comparison reaches
// ZRSCN_LAYOUT as one argument and appears in the error text with the record and field names.
#define ZRSCN_AT(type, field, offset) ZRSCN_LAYOUT(offsetof(type, field) == (offset))

ZRSCN_LAYOUT(sizeof(InitSettings) == 20);
ZRSCN_LAYOUT(sizeof(OcrSetting) == 16);
// The size is the same in both builds although the fields after styles move by 4: styleCount goes
// from 12 to 16. Only the offset checks in the branches can see that shift.
ZRSCN_LAYOUT(sizeof(StampFontSetting) == 56);
ZRSCN_LAYOUT(sizeof(ServiceInfo) == 516);
ZRSCN_AT(InitSettings, receiveTimeout, 16);
ZRSCN_AT(StampFontSetting, styles, 8);
// An odd offset is possible only for a field with byte alignment. It leaves 516 - 387 = 129 bytes
// to the end of the record.
ZRSCN_AT(ServiceInfo, modelName, 387);

#if UINTPTR_MAX == 0xFFFFFFFFu
ZRSCN_LAYOUT(sizeof(LoginReq) == 12);
ZRSCN_LAYOUT(sizeof(OpenSessionReq) == 24);
ZRSCN_LAYOUT(sizeof(BatesStampSetting) == 200);
// startScanReqInit clears sizeof *req bytes, so a caller built with a smaller record would have
// memory beyond its own storage overwritten.
ZRSCN_LAYOUT(sizeof(StartScanReq) == 256);
ZRSCN_LAYOUT(sizeof(OcrCapability) == 32);
ZRSCN_LAYOUT(sizeof(BatesStampCapability) == 380);
ZRSCN_LAYOUT(sizeof(ScanCapability) == 448);
ZRSCN_LAYOUT(sizeof(ScannerInfo) == 24);
ZRSCN_AT(LoginReq, authType, 8);
ZRSCN_AT(OpenSessionReq, hostInformation, 8);
ZRSCN_AT(OpenSessionReq, authMode, 20);
ZRSCN_AT(StampFontSetting, styleCount, 12);
ZRSCN_AT(StampFontSetting, positionAdjustTopBottomHundredthMm, 48);
ZRSCN_AT(BatesStampSetting, stampPosition, 8);
// stampFont spans a whole StampFontSetting: 16 + 56 = 72, where stampAdditionalMode starts.
// addInfoFont does the same, 136 + 56 = 192, so a change to that record's size moves both tails.
ZRSCN_AT(BatesStampSetting, stampFont, 16);
ZRSCN_AT(BatesStampSetting, stampAdditionalMode, 72);
ZRSCN_AT(BatesStampSetting, rotationAngle, 80);
ZRSCN_AT(BatesStampSetting, addInfoMode, 88);
ZRSCN_AT(BatesStampSetting, addInfoKind, 92);
ZRSCN_AT(BatesStampSetting, addInfoCharacters1, 116);
ZRSCN_AT(BatesStampSetting, dateFormat, 124);
ZRSCN_AT(BatesStampSetting, addInfoPosition, 132);
ZRSCN_AT(BatesStampSetting, addInfoFont, 136);
ZRSCN_AT(BatesStampSetting, startPageNumberOfDigits, 192);
ZRSCN_AT(StartScanReq, fileName, 20);
ZRSCN_AT(StartScanReq, customSizeLengthTenthMm, 40);
ZRSCN_AT(StartScanReq, sheetBorderWidthHundredthMm, 104);
ZRSCN_AT(StartScanReq, backPageErase, 132);
ZRSCN_AT(StartScanReq, documentOpenPassword, 144);
ZRSCN_AT(StartScanReq, fileSeparation, 176);
// The next checked field is 16 bytes on, too little for the 200 bytes of a BatesStampSetting, so
// the settings are not stored inline.
ZRSCN_AT(StartScanReq, batesStamp, 204);
ZRSCN_AT(StartScanReq, ocr, 220);
ZRSCN_AT(StartScanReq, pagesPerFile, 248);
ZRSCN_AT(StartScanReq, autoCropping, 252);
ZRSCN_AT(OcrCapability, ooxmlImageMode, 24);
// The stamp fields from here to stampDuplexAlignment recur for the additional information 236
// bytes later: 16 becomes 252 and 100 becomes 336. A field added to one group breaks that match.
ZRSCN_AT(BatesStampCapability, stampPosition, 16);
ZRSCN_AT(BatesStampCapability, stampFontSize, 24);
ZRSCN_AT(BatesStampCapability, stampFontStyle, 32);
ZRSCN_AT(BatesStampCapability, stampFontType, 40);
ZRSCN_AT(BatesStampCapability, stampFontColor, 48);
ZRSCN_AT(BatesStampCapability, stampBackground, 68);
ZRSCN_AT(BatesStampCapability, stampDuplexAlignment, 100);
ZRSCN_AT(BatesStampCapability, stampAdditionalMode, 132);
ZRSCN_AT(BatesStampCapability, ornamentalString, 140);
ZRSCN_AT(BatesStampCapability, addInfoMode, 160);
ZRSCN_AT(BatesStampCapability, addInfoKind1, 168);
// The six kinds take 8 bytes apiece: 168 + 5 * 8 = 208.
ZRSCN_AT(BatesStampCapability, addInfoKind6, 208);
ZRSCN_AT(BatesStampCapability, dateFormat, 232);
ZRSCN_AT(BatesStampCapability, addInfoPosition, 252);
ZRSCN_AT(BatesStampCapability, addInfoFontSize, 260);
ZRSCN_AT(BatesStampCapability, addInfoFontStyle, 268);
ZRSCN_AT(BatesStampCapability, addInfoFontType, 276);
ZRSCN_AT(BatesStampCapability, addInfoFontColor, 284);
ZRSCN_AT(BatesStampCapability, addInfoBackground, 304);
ZRSCN_AT(BatesStampCapability, addInfoDuplexAlignment, 336);
ZRSCN_AT(BatesStampCapability, startPageNumberOfDigits, 368);
ZRSCN_AT(ScanCapability, exposureLevel, 8);
ZRSCN_AT(ScanCapability, scanResolution, 32);
ZRSCN_AT(ScanCapability, borderEraseType, 40);
ZRSCN_AT(ScanCapability, sheetBorderRange, 48);
ZRSCN_AT(ScanCapability, bookRanges, 56);
ZRSCN_AT(ScanCapability, individualRanges, 64);
ZRSCN_AT(ScanCapability, sheetBorderRangeHundredthMm, 72);
ZRSCN_AT(ScanCapability, backBorderErase, 80);
ZRSCN_AT(ScanCapability, continuousScanMode, 88);
ZRSCN_AT(ScanCapability, originalSizeMixed, 120);
ZRSCN_AT(ScanCapability, preventBleedThrough, 128);
ZRSCN_AT(ScanCapability, sharpnessMode, 144);
ZRSCN_AT(ScanCapability, ocr, 152);
ZRSCN_AT(ScanCapability, silentMode, 156);
ZRSCN_AT(ScanCapability, outsideErase, 196);
ZRSCN_AT(ScanCapability, originalImage, 204);
ZRSCN_AT(ScanCapability, originalOrientation, 220);
ZRSCN_AT(ScanCapability, customSizeLength, 228);
ZRSCN_AT(ScanCapability, customSizeWidthTenthMm, 264);
ZRSCN_AT(ScanCapability, originalPlacement, 276);
ZRSCN_AT(ScanCapability, imageFileFormat, 284);
ZRSCN_AT(ScanCapability, sendingSize, 292);
ZRSCN_AT(ScanCapability, imageCompressLevel, 300);
ZRSCN_AT(ScanCapability, zoom, 312);
ZRSCN_AT(ScanCapability, encryptPdf, 328);
ZRSCN_AT(ScanCapability, documentOpenPasswordLength, 344);
ZRSCN_AT(ScanCapability, documentRestrictionPasswordLength, 352);
ZRSCN_AT(ScanCapability, printingAllowed, 360);
ZRSCN_AT(ScanCapability, fileNameMinLength, 384);
ZRSCN_AT(ScanCapability, fileNameMaxLength, 388);
ZRSCN_AT(ScanCapability, fileNameAdditionalInformation, 392);
ZRSCN_AT(ScanCapability, fileSeparation, 400);
ZRSCN_AT(ScanCapability, pdfType, 408);
ZRSCN_AT(ScanCapability, batesStamp, 416);
ZRSCN_AT(ScanCapability, highCompressionPdfQuality, 420);
ZRSCN_AT(ScanCapability, fileSeparationPerPage, 428);
ZRSCN_AT(ScanCapability, autoCropping, 440);
ZRSCN_AT(ScannerInfo, platenStatus, 12);
ZRSCN_AT(ScannerInfo, platenOriginalSize, 20);
#else
ZRSCN_LAYOUT(sizeof(LoginReq) == 24);
ZRSCN_LAYOUT(sizeof(OpenSessionReq) == 40);
ZRSCN_LAYOUT(sizeof(BatesStampSetting) == 224);
ZRSCN_LAYOUT(sizeof(StartScanReq) == 288);
ZRSCN_LAYOUT(sizeof(OcrCapability) == 64);
ZRSCN_LAYOUT(sizeof(BatesStampCapability) == 560);
ZRSCN_LAYOUT(sizeof(ScanCapability) == 808);
ZRSCN_LAYOUT(sizeof(ScannerInfo) == 32);
ZRSCN_AT(LoginReq, authType, 16);
ZRSCN_AT(OpenSessionReq, hostInformation, 8);
// Three pointers start at 8, so authMode lands at 8 + 3 * 8 = 32. It ends at 36, and alignment to
// 8 pads the record to 40; in the 32-bit build 8 + 3 * 4 = 20 needs no padding.
ZRSCN_AT(OpenSessionReq, authMode, 32);
ZRSCN_AT(StampFontSetting, styleCount, 16);
ZRSCN_AT(StampFontSetting, positionAdjustTopBottomHundredthMm, 52);
ZRSCN_AT(BatesStampSetting, stampFont, 24);
ZRSCN_AT(BatesStampSetting, stampAdditionalMode, 80);
ZRSCN_AT(BatesStampSetting, addInfoMode, 96);
// The fields before this one end at 124, which is rounded up to 128 for a pointer.
ZRSCN_AT(BatesStampSetting, addInfoCharacters1, 128);
ZRSCN_AT(BatesStampSetting, dateFormat, 144);
ZRSCN_AT(BatesStampSetting, addInfoFont, 160);
ZRSCN_AT(BatesStampSetting, startPageNumberOfDigits, 216);
// In the 32-bit build this pointer sits at 20, which is not a multiple of 8, so 4 bytes of padding
// come before it here.
ZRSCN_AT(StartScanReq, fileName, 24);
ZRSCN_AT(StartScanReq, originalImage, 32);
ZRSCN_AT(StartScanReq, documentOpenPassword, 152);
ZRSCN_AT(StartScanReq, printingAllowed, 168);
ZRSCN_AT(StartScanReq, batesStamp, 224);
ZRSCN_AT(StartScanReq, highCompressionPdfQuality, 232);
// silentMode follows after 8 bytes, while an OcrSetting takes 16, so this slot holds a pointer and
// not the settings themselves.
ZRSCN_AT(StartScanReq, ocr, 248);
ZRSCN_AT(StartScanReq, silentMode, 256);
ZRSCN_AT(StartScanReq, autoCropping, 284);
ZRSCN_AT(BatesStampCapability, stampCharacters, 12);
ZRSCN_AT(BatesStampCapability, stampPosition, 24);
ZRSCN_AT(BatesStampCapability, stampFontSize, 40);
ZRSCN_AT(BatesStampCapability, stampFontDensity, 100);
ZRSCN_AT(BatesStampCapability, stampBackground, 112);
ZRSCN_AT(BatesStampCapability, stampDuplexAlignment, 152);
ZRSCN_AT(BatesStampCapability, stampAdditionalMode, 192);
ZRSCN_AT(BatesStampCapability, rotationAngle, 220);
ZRSCN_AT(BatesStampCapability, addInfoMode, 232);
ZRSCN_AT(BatesStampCapability, addInfoKind6, 328);
// A pointer with a 4-byte count takes 12 bytes, and 328 + 12 = 340 needs no padding because the
// next field aligns to 4. Where a pointer follows, the same pair takes 16.
ZRSCN_AT(BatesStampCapability, addInfoCharacters1, 340);
ZRSCN_AT(BatesStampCapability, dateFormat, 360);
ZRSCN_AT(BatesStampCapability, addInfoPosition, 384);
ZRSCN_AT(BatesStampCapability, addInfoFontSize, 400);
ZRSCN_AT(BatesStampCapability, addInfoBackground, 472);
ZRSCN_AT(BatesStampCapability, addInfoDuplexAlignment, 512);
ZRSCN_AT(BatesStampCapability, startPageNumberOfDigits, 548);
ZRSCN_AT(ScanCapability, sheetBorderRange, 96);
// Four pairs of 16 bytes lie between sheetBorderRange and this field: 96 + 4 * 16 = 160. In the
// 32-bit build they take 8 each, 48 + 4 * 8 = 80.
ZRSCN_AT(ScanCapability, backBorderErase, 160);
ZRSCN_AT(ScanCapability, ocr, 304);
ZRSCN_AT(ScanCapability, silentMode, 312);
ZRSCN_AT(ScanCapability, customSizeLength, 452);
ZRSCN_AT(ScanCapability, originalPlacement, 504);
ZRSCN_AT(ScanCapability, imageCompressLevel, 548);
ZRSCN_AT(ScanCapability, zoom, 560);
ZRSCN_AT(ScanCapability, documentOpenPasswordLength, 624);
ZRSCN_AT(ScanCapability, printingAllowed, 656);
ZRSCN_AT(ScanCapability, fileNameMinLength, 700);
// The two length fields end at 700 + 8 = 708, and 4 bytes of padding bring the next pointer to
// 712.
ZRSCN_AT(ScanCapability, fileNameAdditionalInformation, 712);
ZRSCN_AT(ScanCapability, batesStamp, 760);
ZRSCN_AT(ScanCapability, highCompressionPdfQuality, 768);
ZRSCN_AT(ScanCapability, fileSeparationPerPage, 780);
// The last 16 bytes of the record start here, 792 + 16 = 808, against 440 + 8 = 448 in the 32-bit
// build.
ZRSCN_AT(ScanCapability, autoCropping, 792);
ZRSCN_AT(ScannerInfo, platenStatus, 16);
ZRSCN_AT(ScannerInfo, platenOriginalSize, 28);
#endif

#undef ZRSCN_AT
#undef ZRSCN_LAYOUT
