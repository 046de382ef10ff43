// Request records as the API's initialisers leave them, for the builder tests.
#pragma once

#include <cstring>

#include "netacquire.h"

namespace zr::netscan::testing {

// What startScanReqInit gives: zero-based codes -1, one-based codes and the border sizes 0, the
// custom size 50 x 50, no texts or sub-records, no compression level and no pages per file. The
// 1/10 mm and 1/100 mm sizes are 0 here, so nothing indeterminate can reach a request.
// Fills `r` in place (padding bytes included, so records can be compared whole).
inline void InitStartScanReq(StartScanReq& r) {
  std::memset(&r, 0, sizeof r);
  for (int32_t* field : {&r.duplexMode,
                         &r.binding,
                         &r.zoom,
                         &r.centering,
                         &r.fileNameAdditionalInformation,
                         &r.originalImage,
                         &r.originalSize,
                         &r.originalSizeMixed,
                         &r.sendingSize,
                         &r.originalOrientation,
                         &r.imageFileFormat,
                         &r.scanResolution,
                         &r.colorSelection,
                         &r.borderEraseMode,
                         &r.encryptPdf,
                         &r.encryptionLevel,
                         &r.printingAllowed,
                         &r.changesAllowed,
                         &r.copyingAllowed,
                         &r.exposureLevel,
                         &r.backgroundExposureAdjust,
                         &r.sharpness,
                         &r.fileSeparation,
                         &r.continuousScanMode,
                         &r.imageCompressLevel,
                         &r.multiPageForm,
                         &r.pdfType,
                         &r.originalPlacement,
                         &r.preventBleedThrough,
                         &r.highCompressionPdfQuality,
                         &r.sharpnessEmphasis,
                         &r.sharpnessMode,
                         &r.pagesPerFile}) {
    *field = -1;
  }
  r.customSizeLength = 50;
  r.customSizeWidth = 50;
}

inline StartScanReq FreshStartScanReq() {
  StartScanReq r;
  InitStartScanReq(r);
  return r;
}

}  // namespace zr::netscan::testing
