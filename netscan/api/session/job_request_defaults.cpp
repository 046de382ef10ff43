/*
 * Brings a job request record to its starting state whatever it held before. Each function first
 * overwrites the whole record with zeros and then sets the fields whose unset value is not zero,
 * either directly or through startScanReqInit for the embedded scan part.
 */
#include "netscan/api/session/job_request_defaults.h"

namespace orameksulve {

void ApplyScanToBoxDefaults(StartScanToBoxReq* req) {
  *req = StartScanToBoxReq{};
  // Has to follow the assignment above, which would wipe these defaults again.
  startScanReqInit(&req->scan);
}

void ApplyScanToSendDefaults(StartScanToSendReq* req) {
  *req = StartScanToSendReq{};
  startScanReqInit(&req->scan);
}

void ApplyScanToPrintDefaults(StartScanToPrintReq* req) {
  *req = StartScanToPrintReq{};
  // Zero is a real choice for these codes, so -1 marks them as unset.
  req->exposureLevel = -1;
  req->backgroundExposureAdjust = -1;
  req->sharpness = -1;
  req->borderErase = -1;
  req->duplexMode = -1;
  req->binding = -1;
  req->originalSizeMixed = -1;
  req->preventBleedThrough = -1;
  req->sharpnessEmphasis = -1;
  req->sharpnessMode = -1;
  req->fileNameAdditionalInfo = -1;
  req->originalImage = -1;
  req->originalSize = -1;
  req->originalOrientation = -1;
  req->originalPlacement = -1;
}

void ApplyNextScanDefaults(StartNextScanReq* req) {
  *req = StartNextScanReq{};
  req->originalImage = -1;
  req->originalSize = -1;
  req->originalOrientation = -1;
  req->originalPlacement = -1;
  req->duplexMode = -1;
  req->binding = -1;
  req->exposureLevel = -1;
  req->borderErase = -1;
  req->preventBleedThrough = -1;
  req->backgroundExposureAdjust = -1;
  req->scanResolution = -1;
  req->faxTxResolution = -1;
  req->sendingSize = -1;
}

}  // namespace orameksulve
