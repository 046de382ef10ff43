// Continuous scanning: after a box, print or send job has started, the device is asked what comes
// next, each further original is scanned with its own settings, and the continuous scan is ended.
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/next_scan.h"

namespace orameksulve {

// The return value carries both kinds of outcome: a ZRSCN_NEXT_ code for the step the device
// wants, or an error code. The result texts are compared exactly, and only one that matches none
// of the four known here reaches the session-closing path at the end.
int SoapScanModuleImpl::GetNextAction(int32_t* data_size) {
  WireScope wire(this);
  _zrscn__get__next__actionRequest request;
  _zrscn__get__next__actionResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc = CallDevice(Service::kScanOperation, "get_next_action", true,
                                [&] { return scan_->get_USCOREnext_USCOREaction(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  const std::string& result = response.result;
  if (result == "PREPARING_NOW") {
    return ZRSCN_NEXT_PREPARING_NOW;
  }
  if (result == "SUCCESS") {
    // Only the first interface the device names counts; an answer without a known one is not
    // usable, but the session stays open.
    if (response.callback_USCOREinterfaces.empty()) {
      return ZRSCN_UNKNOWN_ERROR;
    }
    // With "close_session" first and "start_next_scan" second, the answer is
    // ZRSCN_NEXT_CLOSE_SESSION; the second entry is not looked at.
    const std::string& next = response.callback_USCOREinterfaces.front();
    return next == "start_next_scan" ? ZRSCN_NEXT_START_NEXT_SCAN
           : next == "close_session" ? ZRSCN_NEXT_CLOSE_SESSION
                                     : ZRSCN_UNKNOWN_ERROR;
  }
  if (result == "SET_NEXT_ORIGINAL") {
    return ZRSCN_NEXT_SET_NEXT_ORIGINAL;
  }
  if (result == "CHECK_DATA_SIZE") {
    // The caller may pass null, and the device may leave the size out. Either way the code
    // returned is the same and the caller's variable is not written, so a caller that must tell a
    // missing size needs to set a known value beforehand.
    if (data_size != nullptr && response.data_USCOREsize != nullptr) {
      *data_size = *response.data_USCOREsize;
    }
    return ZRSCN_NEXT_CHECK_DATA_SIZE;
  }
  return CloseSessionAfterUnlessAsleep(result);
}

void SoapScanModuleImpl::InitStartNextScanReq(StartNextScanReq* req) {
  ApplyNextScanDefaults(req);
}

// The settings come from the caller's record on each call and nothing is carried over from the
// scan before; only the operation id ties the request to the running job.
int SoapScanModuleImpl::StartNextScan(const StartNextScanReq* req) {
  WireScope wire(this);
  zr::netscan::NextScanSettingSet set;
  _zrscn__start__next__scanRequest request;
  _zrscn__start__next__scanResponse response;
  request.operation_USCOREid = operation_id_;
  zr::netscan::BuildStartNextScanRequest(&request.next_USCOREscan_USCOREconfiguration, set, *req);
  if (const int rc = CallDevice(Service::kScanOperation, "start_next_scan", true,
                                [&] { return scan_->start_USCOREnext_USCOREscan(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

// The operation id is the only field set here, so it alone tells the device which continuous scan
// to end.
int SoapScanModuleImpl::EndContinuousScan() {
  WireScope wire(this);
  _zrscn__end__continuous__scanRequest request;
  _zrscn__end__continuous__scanResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc = CallDevice(Service::kScanOperation, "end_continuous_scan", true,
                                [&] { return scan_->end_USCOREcontinuous_USCOREscan(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

int SoapScanModuleImpl::GetNextScanCapability(NextScanCapability* out) {
  WireScope wire(this);
  _zrscn__get__next__scan__capabilityRequest request;
  _zrscn__get__next__scan__capabilityResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_next_scan_capability", false,
                     [&] { return scan_->get_USCOREnext_USCOREscan_USCOREcapability(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    return CloseSessionAfterUnlessAsleep(response.result);
  }
  // The configuration is optional in the answer, so a null pointer here is a valid success and not
  // a failure.
  const auto* entry = response.next_USCOREscan_USCOREconfiguration_USCOREcapability;
  if (entry == nullptr) {
    // Nothing to hand out: the caller's record, and the lists it may point to from an earlier
    // call, stay as they are.
    return ZRSCN_SUCCESS;
  }
  // Allocated without exceptions, so that running out of memory becomes ZRSCN_NO_MEMORY. The
  // holder stays local until it is complete: a failure in Alloc frees it and leaves the result of
  // the earlier call in place.
  auto holder = std::unique_ptr<zr::netscan::NextScanConfigCapability>(
      new (std::nothrow) zr::netscan::NextScanConfigCapability);
  if (holder == nullptr || !holder->Alloc(entry)) {
    return ZRSCN_NO_MEMORY;
  }
  // A shallow copy of the record. Moving the holder afterwards hands over the pointer and not the
  // object, so addresses inside the holder stay valid.
  NextScanCapability filled = *holder->record();
  zr::netscan::ReadNextScanCapability(filled, *entry);
  // This frees the previous holder, and with it the lists that any record copied from an earlier
  // call points to. It therefore comes after the last step that can fail.
  job_results_.next_scan_capability = std::move(holder);
  *out = filled;
  return ZRSCN_SUCCESS;
}

}  // namespace orameksulve
