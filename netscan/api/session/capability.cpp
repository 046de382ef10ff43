// What the device offers for a scan to the PC and what it would do by default.
#include <memory>
#include <new>

#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/capability_reader.h"
#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/result_codes.h"

namespace orameksulve {

int SoapScanModuleImpl::GetCapability(ScanCapability* out) {
  WireScope wire(this);
  _zrscn__get__capabilityRequest request;
  _zrscn__get__capabilityResponse response;
  if (const int rc = CallDevice(Service::kScanOperation, "get_capability", false,
                                [&] { return scan_->get_USCOREcapability(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    // The new lists are complete before the previous ones go, so a failure leaves the caller's
    // earlier result intact.
    auto buffer = std::make_unique<zr::netscan::CapabilityBuffer>();
    if (!buffer->AllocRecord() || !zr::netscan::AllocCapabilityLists(*buffer, response)) {
      return ZRSCN_NO_MEMORY;
    }
    ScanCapability filled = *buffer->record();
    if (!zr::netscan::ReadCapabilityValues(filled, response)) {
      return ZRSCN_UNKNOWN_ERROR;
    }
    capability_buffer_ = std::move(buffer);
    *out = filled;
    return ZRSCN_SUCCESS;
  }
  return CloseSessionAfterUnlessAsleep(response.result);
}

namespace {

// A kept default configuration with everything it owns.
struct KeptConfigurationDeleter {
  void operator()(StartScanReq* record) const {
    zr::netscan::ReleaseDefaultConfiguration(*record);
    delete record;
  }
};
using KeptConfiguration = std::unique_ptr<StartScanReq, KeptConfigurationDeleter>;

}  // namespace

int SoapScanModuleImpl::GetDefaultConfiguration(StartScanReq* out) {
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
    KeptConfiguration kept(new StartScanReq);
    startScanReqInit(kept.get());
    if (!zr::netscan::PrepareDefaultConfiguration(*kept, response) ||
        !zr::netscan::ReadDefaultConfiguration(*kept, response)) {
      return ZRSCN_NO_MEMORY;
    }
    // The caller's copy points at the texts and sub-records the handle keeps until the next call.
    KeptConfiguration previous(kept_default_configuration_);
    kept_default_configuration_ = kept.release();
    *out = *kept_default_configuration_;
    return ZRSCN_SUCCESS;
  }
  return CloseSessionAfterUnlessAsleep(response.result);
}

}  // namespace orameksulve
