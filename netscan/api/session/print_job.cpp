// Scan to the device's printer (a copy job).
#include "netscan/api/session/job_request_defaults.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/copy_settings_builder.h"

namespace orameksulve {

void SoapScanModuleImpl::InitStartScanToPrintReq(StartScanToPrintReq* req) {
  ApplyScanToPrintDefaults(req);
}

int SoapScanModuleImpl::GetScanToPrintCapability(ScanToPrintCapability* out) {
  WireScope wire(this);
  _zrscn__get__scan__to__print__capabilityRequest request;
  _zrscn__get__scan__to__print__capabilityResponse response;
  if (const int rc = CallDevice(
          Service::kScanOperation, "get_scan_to_print_capability", false,
          [&] { return scan_->get_USCOREscan_USCOREto_USCOREprint_USCOREcapability(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    // Any refusal but deep sleep also closes the session, and logs out when that close succeeds
    // and a user token is held. The caller gets the code of this result, not that of the close.
    return CloseSessionAfterUnlessAsleep(response.result);
  }
  // Everything is allocated before the previous buffer goes; a part the answer lacks leaves the
  // caller's part as it was.
  const auto* copy = response.copy_USCOREsetting_USCOREcapability;
  const auto* original = response.original_USCOREconfiguration_USCOREcapability;
  // Until it is moved into the handle, this pointer owns the buffer, so an early return frees
  // whatever was allocated so far.
  auto buffer = std::unique_ptr<zr::netscan::ScanToPrintCapabilityBuffer>(
      new (std::nothrow) zr::netscan::ScanToPrintCapabilityBuffer);
  if (buffer == nullptr || (copy != nullptr && !buffer->AllocCopySetting(*copy)) ||
      (original != nullptr && !buffer->AllocOriginal(*original))) {
    return ZRSCN_NO_MEMORY;
  }
  if (copy != nullptr) {
    out->copy = buffer->copy_setting();
    zr::netscan::ReadScanToPrintCapability(out->copy, *copy);
  }
  if (original != nullptr) {
    out->original = buffer->original();
    zr::netscan::ReadPrintOriginalCapability(out->original, *original);
  }
  // The handle keeps the buffer because `out` refers to lists inside it. The move also frees the
  // previous buffer, so a capability record from an earlier call is no longer valid after this.
  job_results_.scan_to_print_capability = std::move(buffer);
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::GetScanToPrintDefaultConf(StartScanToPrintReq* out) {
  WireScope wire(this);
  _zrscn__get__default__scan__to__print__configurationRequest request;
  _zrscn__get__default__scan__to__print__configurationResponse response;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_default_scan_to_print_configuration", false,
                     [&] {
                       return scan_->get_USCOREdefault_USCOREscan_USCOREto_USCOREprint_USCOREconfiguration(
                           &request, response);
                     });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    return CloseSessionAfterUnlessAsleep(response.result);
  }
  auto kept = std::unique_ptr<zr::netscan::KeptScanToPrintConfiguration>(
      new (std::nothrow) zr::netscan::KeptScanToPrintConfiguration);
  if (kept == nullptr) {
    return ZRSCN_NO_MEMORY;
  }
  // Set before the answer is read, so that a field the answer does not cover keeps its unset
  // value, 0 or -1, instead of an indeterminate one.
  ApplyScanToPrintDefaults(&kept->record());
  if (const auto* copy = response.copy_USCOREsetting_USCOREconfiguration) {
    // Room for the stamp is made before the values are read, which keeps running out of memory (no
    // memory) apart from an answer that cannot be read (unknown error).
    if (!zr::netscan::PrepareScanToPrintBatesStamp(*kept, *copy)) {
      return ZRSCN_NO_MEMORY;
    }
    if (!zr::netscan::ReadScanToPrintDefaultConfiguration(*copy, *kept)) {
      return ZRSCN_UNKNOWN_ERROR;
    }
  }
  if (const auto* original = response.original_USCOREconfiguration) {
    zr::netscan::ReadPrintOriginalConfiguration(kept->record(), *original);
  }
  // Reached only when all reading succeeded, so a failure above leaves the earlier defaults in
  // place. After the move `kept` is null, which is why the caller's copy is taken from the
  // handle's record.
  job_results_.scan_to_print_defaults = std::move(kept);
  *out = job_results_.scan_to_print_defaults->record();
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::StartScanToPrint(const StartScanToPrintReq* req) {
  WireScope wire(this);
  // Holds the pieces the request's pointers refer to, so it has to live until the call has
  // returned.
  zr::netscan::CopySettingSet set;
  _zrscn__start__scan__to__printRequest request;
  _zrscn__start__scan__to__printResponse response;
  // The job runs under the id that the last successful session opening stored.
  request.operation_USCOREid = operation_id_;
  // A setting that cannot be built ends the job before anything is sent, and the session stays
  // open.
  if (!zr::netscan::BuildCopySettings(&request.copy_USCOREsetting_USCOREconfiguration, set, *req) ||
      !zr::netscan::BuildPrintOriginalConfiguration(&request.original_USCOREconfiguration, set, *req)) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  if (const int rc =
          CallDevice(Service::kScanOperation, "start_scan_to_print", true,
                     [&] { return scan_->start_USCOREscan_USCOREto_USCOREprint(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  // As with the queries above, a refused job costs the caller the session, except when the device
  // is in deep sleep: then the session is left alone and the start can be tried again.
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfterUnlessAsleep(response.result);
}

}  // namespace orameksulve
