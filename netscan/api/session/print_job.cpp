// Scan to the device's printer (a copy job).
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/copy_settings_builder.h"

namespace orameksulve {

void SoapScanModuleImpl::InitStartScanToPrintReq(StartScanToPrintReq* req) { ApplyScanToPrintDefaults(req); }
int SoapScanModuleImpl::GetScanToPrintCapability(ScanToPrintCapability*) { return ZRSCN_NOT_SUPPORTED_ERROR; }
int SoapScanModuleImpl::GetScanToPrintDefaultConf(StartScanToPrintReq*) { return ZRSCN_NOT_SUPPORTED_ERROR; }

int SoapScanModuleImpl::StartScanToPrint(const StartScanToPrintReq* req) {
  WireScope wire(this);
  zr::netscan::CopySettingSet set;
  _zrscn__start__scan__to__printRequest request;
  _zrscn__start__scan__to__printResponse response;
  request.operation_USCOREid = operation_id_;
  if (!zr::netscan::BuildCopySettings(&request.copy_USCOREsetting_USCOREconfiguration, set, *req) ||
      !zr::netscan::BuildPrintOriginalConfiguration(&request.original_USCOREconfiguration, set, *req)) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  if (const int rc = CallDevice(Service::kScanOperation, "start_scan_to_print", true,
                                [&] { return scan_->start_USCOREscan_USCOREto_USCOREprint(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

}  // namespace orameksulve
