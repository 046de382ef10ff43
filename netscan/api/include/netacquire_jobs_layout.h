// Layout guards of the job records, in the manner of netacquire_layout.h. The 32-bit figures are
// the historical interface; the 64-bit ones follow from the same field order with natural alignment.
#pragma once

#include "netacquire_layout_guard.h"

// Compile-time checks that pin the sizes of the job records and the places of selected fields, so
// that a shifted field stops the build instead of being read at the wrong offset. They produce no
// code or data. The records must be complete types before this point, since sizeof and offsetof
// need their full definitions. A build evaluates only the branch of its own pointer width, so a
// changed record has to be compiled for both.
ZRSCN_LAYOUT(sizeof(StartNextScanReq) == 216); /* no pointers: one layout for both builds */
ZRSCN_AT(StartNextScanReq, reserved, 196);

#if UINTPTR_MAX == 0xFFFFFFFFu
// UINTPTR_MAX must already be defined by stdint.h when the #if is reached: an undefined name
// counts as 0 there, and a 32-bit build would then be held to the 64-bit figures.
ZRSCN_LAYOUT(sizeof(StartScanToBoxReq) == 280);
ZRSCN_LAYOUT(sizeof(StartScanToSendReq) == 308);
ZRSCN_LAYOUT(sizeof(SendDestinations) == 48);
ZRSCN_LAYOUT(sizeof(WsdScanDestination) == 8);
ZRSCN_LAYOUT(sizeof(DsmSendDestination) == 68);
ZRSCN_LAYOUT(sizeof(StartScanToPrintReq) == 320);
// From originalImage to the end is 320 - 288 = 32 bytes here and 424 - 392 = 32 in the 64-bit
// branch, so all the widening happens in the fields before it.
ZRSCN_AT(StartScanToPrintReq, originalImage, 288);
ZRSCN_LAYOUT(sizeof(CopySettingCapability) == 348);
ZRSCN_LAYOUT(sizeof(ScanToPrintCapability) == 428);
ZRSCN_LAYOUT(sizeof(BorderEraseCapability) == 48);
ZRSCN_LAYOUT(sizeof(MpTrayCapability) == 80);
ZRSCN_LAYOUT(sizeof(PageNumberCapability) == 84);
ZRSCN_LAYOUT(sizeof(BatesFontCapability) == 108);
ZRSCN_LAYOUT(sizeof(FinishingCapability) == 52);
ZRSCN_LAYOUT(sizeof(JobFinishNoticeCapability) == 44);
ZRSCN_LAYOUT(sizeof(NextScanCapability) == 316);
ZRSCN_AT(NextScanCapability, mpTray, 256);
#else
// Several records below, such as FtpDestination and PosterSetting, have no size check of their own
// in the 32-bit branch; only a 64-bit build tests them directly.
ZRSCN_LAYOUT(sizeof(JobFinishNoticeSetting) == 32);
ZRSCN_LAYOUT(sizeof(BorderEraseCapability) == 96);
ZRSCN_LAYOUT(sizeof(StartScanToBoxReq) == 328);
ZRSCN_LAYOUT(sizeof(MailInformationSetting) == 32);
ZRSCN_LAYOUT(sizeof(SendAndStoreSetting) == 8);
ZRSCN_LAYOUT(sizeof(FaxTimerSendSetting) == 16);
ZRSCN_LAYOUT(sizeof(FtpDestination) == 48);
ZRSCN_LAYOUT(sizeof(SmbDestination) == 40);
ZRSCN_LAYOUT(sizeof(IfaxDestination) == 40);
ZRSCN_LAYOUT(sizeof(FaxDestination) == 48);
ZRSCN_LAYOUT(sizeof(WsdScanDestination) == 16);
ZRSCN_LAYOUT(sizeof(DsmSendDestination) == 104);
ZRSCN_LAYOUT(sizeof(SendDestinations) == 96);
ZRSCN_LAYOUT(sizeof(StartScanToSendReq) == 368);
ZRSCN_LAYOUT(sizeof(WsdScanDestinationList) == 16);
ZRSCN_LAYOUT(sizeof(DsmSendDestinationList) == 16);
ZRSCN_LAYOUT(sizeof(MemoPageSetting) == 16);
// 44 is not a multiple of 8, so with natural alignment this record holds no pointer. Adding one
// would raise its alignment to 8 and round the size up.
ZRSCN_LAYOUT(sizeof(ImageRepeatSetting) == 44);
ZRSCN_LAYOUT(sizeof(PosterSetting) == 16);
ZRSCN_LAYOUT(sizeof(OhpSetting) == 8);
ZRSCN_LAYOUT(sizeof(RepeatCopySetting) == 16);
ZRSCN_LAYOUT(sizeof(HueAdjustmentSetting) == 40);
ZRSCN_LAYOUT(sizeof(ColorBalanceSetting) == 20);
ZRSCN_LAYOUT(sizeof(OneTouchQualitySetting) == 8);
ZRSCN_LAYOUT(sizeof(TonerleanSetting) == 8);
ZRSCN_LAYOUT(sizeof(PaperSourceSetting) == 40);
ZRSCN_LAYOUT(sizeof(PaperEjectSetting) == 8);
ZRSCN_LAYOUT(sizeof(CombineSetting) == 12);
ZRSCN_LAYOUT(sizeof(PrintDuplexSetting) == 12);
ZRSCN_LAYOUT(sizeof(BookletSetting) == 8);
ZRSCN_LAYOUT(sizeof(MarginSetting) == 40);
ZRSCN_LAYOUT(sizeof(FormOverlaySetting) == 40);
ZRSCN_LAYOUT(sizeof(PageSetting) == 88);
ZRSCN_LAYOUT(sizeof(ContinuousScanSetting) == 8);
ZRSCN_LAYOUT(sizeof(ZoomSetting) == 12);
ZRSCN_LAYOUT(sizeof(FinishingSetting) == 32);
ZRSCN_LAYOUT(sizeof(StartScanToPrintReq) == 424);
ZRSCN_LAYOUT(sizeof(MemoPageCapability) == 64);
ZRSCN_LAYOUT(sizeof(ImageRepeatCapability) == 136);
ZRSCN_LAYOUT(sizeof(PosterCapability) == 56);
ZRSCN_LAYOUT(sizeof(OhpCapability) == 32);
ZRSCN_LAYOUT(sizeof(RepeatCopyCapability) == 24);
ZRSCN_LAYOUT(sizeof(HueAdjustmentCapability) == 160);
ZRSCN_LAYOUT(sizeof(ColorBalanceCapability) == 64);
ZRSCN_LAYOUT(sizeof(OneTouchQualityCapability) == 32);
ZRSCN_LAYOUT(sizeof(TonerSavingCapability) == 32);
ZRSCN_LAYOUT(sizeof(MpTrayCapability) == 112);
ZRSCN_LAYOUT(sizeof(PaperSourceCapability) == 40);
ZRSCN_LAYOUT(sizeof(PaperEjectCapability) == 32);
ZRSCN_LAYOUT(sizeof(CombineCapability) == 48);
ZRSCN_LAYOUT(sizeof(PrintDuplexCapability) == 48);
ZRSCN_LAYOUT(sizeof(BookletCapability) == 32);
ZRSCN_LAYOUT(sizeof(MarginCapability) == 80);
ZRSCN_LAYOUT(sizeof(FormOverlayCapability) == 80);
ZRSCN_LAYOUT(sizeof(BatesFontCapability) == 152);
ZRSCN_LAYOUT(sizeof(PageNumberCapability) == 112);
ZRSCN_LAYOUT(sizeof(ContinuousScanCapability) == 32);
ZRSCN_LAYOUT(sizeof(CopyZoomCapability) == 40);
ZRSCN_LAYOUT(sizeof(FileNameCapability) == 24);
ZRSCN_LAYOUT(sizeof(ThreeFoldCapability) == 32);
ZRSCN_LAYOUT(sizeof(FinishingCapability) == 104);
ZRSCN_LAYOUT(sizeof(JobFinishNoticeCapability) == 64);
ZRSCN_LAYOUT(sizeof(CopySettingCapability) == 680);
ZRSCN_LAYOUT(sizeof(PrintOriginalCapability) == 112);
ZRSCN_LAYOUT(sizeof(ScanToPrintCapability) == 792);
ZRSCN_LAYOUT(sizeof(NextScanCapability) == 560);
ZRSCN_AT(StartScanToBoxReq, boxType, 288);
ZRSCN_AT(StartScanToBoxReq, boxPath, 320);
ZRSCN_AT(StartScanToSendReq, resultReportSetting, 288);
ZRSCN_AT(StartScanToSendReq, destination, 336);
ZRSCN_AT(StartScanToSendReq, faxTxResolution, 364);
// Two adjacent 8-byte slots end the record: 80 + 8 = 88 and 88 + 8 = 96. A DsmSendDestination
// takes 104 bytes, so the slot cannot hold one by value.
ZRSCN_AT(SendDestinations, dsmDestination, 80);
ZRSCN_AT(SendDestinations, wsdDestination, 88);
ZRSCN_AT(DsmSendDestination, canAddAddresses, 60);
ZRSCN_AT(DsmSendDestination, imageFileFormatMustHonor, 96);
ZRSCN_AT(StartScanToPrintReq, memoPage, 32);
ZRSCN_AT(StartScanToPrintReq, documentProcessorCopyMode, 96);
ZRSCN_AT(StartScanToPrintReq, cover, 184);
ZRSCN_AT(StartScanToPrintReq, continuousScan, 288);
ZRSCN_AT(StartScanToPrintReq, fileName, 344);
ZRSCN_AT(StartScanToPrintReq, outsideErase, 388);
ZRSCN_AT(StartScanToPrintReq, originalImage, 392);
ZRSCN_AT(StartScanToPrintReq, originalPlacement, 420);
// The bytes from here to the end, 88 - 32 = 56, match the size of StampFontSetting.
ZRSCN_AT(PageSetting, font, 32);
// The offset equals sizeof(CopySettingCapability), and 680 + 112 for PrintOriginalCapability gives
// the full 792. Growth in either record has to be carried into these totals.
ZRSCN_AT(ScanToPrintCapability, original, 680);
ZRSCN_AT(CopySettingCapability, copiesRange, 188);
ZRSCN_AT(CopySettingCapability, borderErase, 416);
ZRSCN_AT(CopySettingCapability, centering, 616);
ZRSCN_AT(NextScanCapability, borderErase, 192);
// outsideErase follows 544 - 440 = 104 bytes later, less than the 112 of MpTrayCapability, so this
// field is not that record by value.
ZRSCN_AT(NextScanCapability, mpTray, 440);
ZRSCN_AT(NextScanCapability, outsideErase, 544);
#endif

#undef ZRSCN_AT
#undef ZRSCN_LAYOUT
