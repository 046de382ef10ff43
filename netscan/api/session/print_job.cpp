// Scan to the device's printer (a copy job).
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/soap_scan_module_impl.h"

namespace orameksulve {

void SoapScanModuleImpl::InitStartScanToPrintReq(StartScanToPrintReq* req) { ApplyScanToPrintDefaults(req); }
int SoapScanModuleImpl::GetScanToPrintCapability(ScanToPrintCapability*) { return ZRSCN_NOT_SUPPORTED_ERROR; }
int SoapScanModuleImpl::GetScanToPrintDefaultConf(StartScanToPrintReq*) { return ZRSCN_NOT_SUPPORTED_ERROR; }
int SoapScanModuleImpl::StartScanToPrint(const StartScanToPrintReq*) { return ZRSCN_NOT_SUPPORTED_ERROR; }

}  // namespace orameksulve
