// The exported record initialisers.
#include "netacquire.h"

#include <cstring>

extern "C" {

StartScanReq* startScanReqInit(StartScanReq* req) {
  if (req == nullptr) {
    return nullptr;
  }
  // Unset codes: -1 for the fields whose codes start at 0, 0 for those starting at 1; NULL texts
  // and sub-records. The fine-unit sizes and widths have no default of their own; they start at 0
  // so that a field the caller never sets can never carry whatever the memory held.
  std::memset(req, 0, sizeof *req);
  req->duplexMode = -1;
  req->binding = -1;
  req->zoom = -1;
  req->centering = -1;
  req->fileNameAdditionalInformation = -1;
  req->originalImage = -1;
  req->originalSize = -1;
  req->customSizeLength = 50;
  req->customSizeWidth = 50;
  req->originalSizeMixed = -1;
  req->sendingSize = -1;
  req->originalOrientation = -1;
  req->imageFileFormat = -1;
  req->scanResolution = -1;
  req->colorSelection = -1;
  req->borderEraseMode = -1;
  req->encryptPdf = -1;
  req->encryptionLevel = -1;
  req->printingAllowed = -1;
  req->changesAllowed = -1;
  req->copyingAllowed = -1;
  req->exposureLevel = -1;
  req->backgroundExposureAdjust = -1;
  req->sharpness = -1;
  req->fileSeparation = -1;
  req->continuousScanMode = -1;
  req->imageCompressLevel = -1;
  req->multiPageForm = -1;
  req->pdfType = -1;
  req->originalPlacement = -1;
  req->preventBleedThrough = -1;
  req->highCompressionPdfQuality = -1;
  req->sharpnessEmphasis = -1;
  req->sharpnessMode = -1;
  req->pagesPerFile = -1;
  return req;
}

OpenSessionReq* openSessionReqInit(OpenSessionReq* req) {
  if (req == nullptr) {
    return nullptr;
  }
  req->hostInformationType = -1;
  req->deviceScreen = 0;
  req->hostInformation = nullptr;
  req->userName = nullptr;
  req->password = nullptr;
  req->authMode = -1;
  return req;
}

}  // extern "C"
