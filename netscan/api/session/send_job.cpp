// Scan and send: the device scans and delivers the image to the job's destinations itself. The
// capability and defaults of this job are the scan service's general ones.
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/job_results_fill.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/send_job_settings.h"
#include "netscan/convert/start_scan_builder.h"

namespace orameksulve {

// Only fills the caller's struct: no call to the device, no error code, and no check of req, which
// must not be null.
void SoapScanModuleImpl::InitStartScanToSendReq(StartScanToSendReq* req) {
  ApplyScanToSendDefaults(req);
}

int SoapScanModuleImpl::GetScanToSendCapability(ScanCapability* out) {
  // Declared before the request and response so that it is destroyed after them: the proxies' wire
  // memory goes only once the answer has been read and the return value worked out.
  WireScope wire(this);
  _zrscn__get__capabilityRequest request;
  _zrscn__get__capabilityResponse response;
  // The lambda reads scan_ each time it runs, because a redirect makes CallDevice rebuild the
  // proxies and call it again. Passing false lets an HTTP status come back to the caller as it is.
  if (const int rc = CallDevice(Service::kScanOperation, "get_capability", false,
                                [&] { return scan_->get_USCOREcapability(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    return FillJobCapability(response, job_results_.scan_to_send_capability, out);
  }
  // The device answered but refused. Unless it is asleep this closes the scan session, so even a
  // capability query can end an open one; the transport failures returned above leave it open.
  return CloseSessionAfterUnlessAsleep(response.result);
}

int SoapScanModuleImpl::GetScanToSendDefaultConf(StartScanToSendReq* out) {
  WireScope wire(this);
  _zrscn__get__default__configurationRequest request;
  _zrscn__get__default__configurationResponse response;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_default_configuration", false,
                     [&] { return scan_->get_USCOREdefault_USCOREconfiguration(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    // The function behind InitStartScanToSendReq is handed over here too, so a change to it must
    // suit both uses.
    return FillJobDefaults(response, job_results_.scan_to_send_defaults, out, &ApplyScanToSendDefaults);
  }
  return CloseSessionAfterUnlessAsleep(response.result);
}

int SoapScanModuleImpl::StartScanToSend(const StartScanToSendReq* req) {
  WireScope wire(this);
  // Filled along with the request and kept until the method returns, so it outlasts the call and
  // its possible repeat after a redirect.
  zr::netscan::SendJobSettingSet set;
  _zrscn__start__scan__to__sendRequest request;
  _zrscn__start__scan__to__sendResponse response;
  request.operation_USCOREid = operation_id_;
  // The image builders work on this copy, as the caller's request is const; the send and fax
  // builders below read the original instead.
  StartScanReq scan = req->scan;
  zr::netscan::BuildScanImageConfiguration(&request.scan_USCOREimage_USCOREconfiguration, set.scan, scan);
  zr::netscan::BuildOriginalConfiguration(&request.original_USCOREconfiguration, set.scan, scan);
  zr::netscan::BuildOutputImageConfiguration(&request.output_USCOREimage_USCOREconfiguration, set.scan, scan);
  // A failure here returns before anything is sent, and the scan session stays open.
  if (!zr::netscan::BuildSendJobSetting(&request.send_USCOREjob_USCOREsetting, set, *req)) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  zr::netscan::BuildFaxSendJobSetting(&request.fax_USCOREsend_USCOREjob_USCOREsetting, set, *req);
  // With true, an HTTP error on the first try becomes ZRSCN_TRANSPORT_ERROR; only a repeat after a
  // redirect can return the status itself.
  if (const int rc =
          CallDevice(Service::kScanOperation, "start_scan_to_send", true,
                     [&] { return scan_->start_USCOREscan_USCOREto_USCOREsend(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

// Names the job by operation_id_ alone and reports failures the way StartScanToSend does.
int SoapScanModuleImpl::SendData() {
  WireScope wire(this);
  _zrscn__send__dataRequest request;
  _zrscn__send__dataResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc = CallDevice(Service::kScanOperation, "send_data", true,
                                [&] { return scan_->send_USCOREdata(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

int SoapScanModuleImpl::GetWsdScanDestination(WsdScanDestination** first) {
  WireScope wire(this);
  _zrscn__get__wsd__scan__destinationRequest request;
  _zrscn__get__wsd__scan__destinationResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_wsd_scan_destination", false,
                     [&] { return scan_->get_USCOREwsd_USCOREscan_USCOREdestination(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  // From here on every early return leaves *first and the list from an earlier call untouched.
  if (response.result != "SUCCESS") {
    return CloseSessionAfterUnlessAsleep(response.result);
  }
  // The new list is complete before the previous one goes.
  WsdScanDestinationList* list = zr::netscan::MakeWsdScanDestinationList(response);
  if (list == nullptr) {
    return ZRSCN_NO_MEMORY;
  }
  // Frees the previous list, so entries handed out by an earlier call are invalid from here on.
  job_results_.wsd_destinations.reset(list);
  *first = list->entries;
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::GetDsmSendDestination(DsmSendDestination** first) {
  WireScope wire(this);
  _zrscn__get__dsm__send__destinationRequest request;
  _zrscn__get__dsm__send__destinationResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_dsm_send_destination", false,
                     [&] { return scan_->get_USCOREdsm_USCOREsend_USCOREdestination(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    return CloseSessionAfterUnlessAsleep(response.result);
  }
  DsmSendDestinationList* list = zr::netscan::MakeDsmSendDestinationList(response);
  if (list == nullptr) {
    return ZRSCN_NO_MEMORY;
  }
  // The handle owns the list: the caller gets a pointer into it, must not free it, and loses it at
  // the next successful call or when the handle ends.
  job_results_.dsm_destinations.reset(list);
  *first = list->entries;
  return ZRSCN_SUCCESS;
}

}  // namespace orameksulve
