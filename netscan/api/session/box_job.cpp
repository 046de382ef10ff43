// Scan to a document box: the device scans and stores the image itself.
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/job_results_fill.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/start_scan_builder.h"
#include "netscan/convert/store_job_builder.h"

namespace orameksulve {

// GetScanToBoxDefaultConf passes the same ApplyScanToBoxDefaults to FillJobDefaults, so a change
// to those defaults reaches both paths.
void SoapScanModuleImpl::InitStartScanToBoxReq(StartScanToBoxReq* req) {
  ApplyScanToBoxDefaults(req);
}

// Two failures are kept apart: a code from CallDevice goes back as it is, and only after
// ZRSCN_SUCCESS is the device's own result text looked at.
int SoapScanModuleImpl::GetScanToBoxCapability(ScanCapability* out) {
  WireScope wire(this);
  _zrscn__get__scan__to__box__capabilityRequest request;
  _zrscn__get__scan__to__box__capabilityResponse response;
  if (const int rc = CallDevice(
          Service::kScanOperation, "get_scan_to_box_capability", false,
          [&] { return scan_->get_USCOREscan_USCOREto_USCOREbox_USCOREcapability(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    // The slot belongs to box jobs alone. GetCapability keeps its lists in capability_buffer_, so
    // neither call releases what the other handed out.
    return FillJobCapability(response, job_results_.scan_to_box_capability, out);
  }
  return CloseSessionAfterUnlessAsleep(response.result);
}

int SoapScanModuleImpl::GetScanToBoxDefaultConf(StartScanToBoxReq* out) {
  WireScope wire(this);
  _zrscn__get__default__scan__to__box__configurationRequest request;
  _zrscn__get__default__scan__to__box__configurationResponse response;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_default_scan_to_box_configuration", false,
                     [&] {
                       return scan_->get_USCOREdefault_USCOREscan_USCOREto_USCOREbox_USCOREconfiguration(
                           &request, response);
                     });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    return FillJobDefaults(response, job_results_.scan_to_box_defaults, out, &ApplyScanToBoxDefaults);
  }
  return CloseSessionAfterUnlessAsleep(response.result);
}

// The request is put together from several builders that share one setting set. The set, the
// notice and the store fields are locals of this method, so they outlive the call that sends the
// request. The record must exist, since it is read without a null test.
int SoapScanModuleImpl::StartScanToBox(const StartScanToBoxReq* req) {
  WireScope wire(this);
  zr::netscan::StoreJobSettingSet set;
  _zrscn__start__scan__to__boxRequest request;
  _zrscn__start__scan__to__boxResponse response;
  request.operation_USCOREid = operation_id_;
  // The caller's record is only read; the output builder may adjust its own copy.
  StartScanReq scan = req->scan;
  zr::netscan::BuildScanImageConfiguration(&request.scan_USCOREimage_USCOREconfiguration, set.scan, scan);
  zr::netscan::BuildOriginalConfiguration(&request.original_USCOREconfiguration, set.scan, scan);
  zr::netscan::BuildOutputImageConfiguration(&request.output_USCOREimage_USCOREconfiguration, set.scan, scan);
  // Declared outside the branch because the store fields take its address, which must still hold
  // when the store setting is built below.
  zr::netscan::JobFinishNoticeFields notice{};
  if (req->jobFinishNotice != nullptr) {
    notice = zr::netscan::JobFinishNoticeFieldsOf(*req->jobFinishNotice);
  }
  // Filled by position, so the order must follow the members of StoreJobFields. A job without a
  // finish notice passes null here, not the zeroed notice, so that "none" stays distinct from an
  // empty one.
  const zr::netscan::StoreJobFields store{req->boxType,
                                          req->boxNumber,
                                          req->faxSubAddress,
                                          req->faxSubAddressPassword,
                                          req->jobFinishNotice != nullptr ? &notice : nullptr,
                                          req->boxPath};
  zr::netscan::BuildStoreJobSetting(&request.store_USCOREjob_USCOREsetting, set, store);
  if (const int rc =
          CallDevice(Service::kScanOperation, "start_scan_to_box", true,
                     [&] { return scan_->start_USCOREscan_USCOREto_USCOREbox(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  // The comparison is exact: any text but "SUCCESS", an empty one included, goes through
  // CloseSessionAfterUnlessAsleep, whose return value becomes the caller's code.
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

}  // namespace orameksulve
