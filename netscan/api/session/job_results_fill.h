// Fills shared by the box and send jobs: a capability answer with the three capability blocks
// into a new capability buffer, and a default-configuration answer with the three configuration
// blocks into a new kept record. Each new item is complete before it replaces the handle's
// previous one, so a failure leaves the caller's earlier result valid.
#pragma once

#include <memory>
#include <new>

#include "netacquire.h"
#include "netscan/api/session/device_job_results.h"
#include "netscan/convert/capability_reader.h"
#include "netscan/convert/default_configuration_reader.h"

namespace orameksulve {

// 0, 10002 when memory runs out, or 10000 when a block reader fails.
template <typename Response>
int FillJobCapability(const Response& response, std::unique_ptr<zr::netscan::CapabilityBuffer>& slot,
                      ScanCapability* out) {
  auto buffer =
      std::unique_ptr<zr::netscan::CapabilityBuffer>(new (std::nothrow) zr::netscan::CapabilityBuffer);
  if (buffer == nullptr || !buffer->AllocRecord()) {
    return ZRSCN_NO_MEMORY;
  }
  const auto* scan_image = response.scan_USCOREimage_USCOREconfiguration_USCOREcapability;
  const auto* original = response.original_USCOREconfiguration_USCOREcapability;
  const auto* output_image = response.output_USCOREimage_USCOREconfiguration_USCOREcapability;
  if ((scan_image != nullptr && !zr::netscan::AllocScanImageCapabilityLists(*buffer, *scan_image)) ||
      (original != nullptr && !zr::netscan::AllocOriginalCapabilityLists(*buffer, *original)) ||
      (output_image != nullptr && !zr::netscan::AllocOutputImageCapabilityLists(*buffer, *output_image))) {
    return ZRSCN_NO_MEMORY;
  }
  ScanCapability filled = *buffer->record();
  if ((scan_image != nullptr && !zr::netscan::ReadScanImageCapabilityValues(filled, *scan_image)) ||
      (original != nullptr && !zr::netscan::ReadOriginalCapabilityValues(filled, *original)) ||
      (output_image != nullptr && !zr::netscan::ReadOutputImageCapabilityValues(filled, *output_image))) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  slot = std::move(buffer);
  *out = filled;
  return ZRSCN_SUCCESS;
}

// The kept record starts as `init` leaves it; only its StartScanReq part is read from the answer
// and copied to the caller, whose job part keeps what the export put there. 0, 10002 when memory
// runs out, or 10000 when a block reader fails.
template <typename Record, typename Response>
int FillJobDefaults(const Response& response, KeptJobRecord<Record>& slot, Record* out,
                    void (*init)(Record*)) {
  KeptJobRecord<Record> kept(new (std::nothrow) Record);
  if (kept == nullptr) {
    return ZRSCN_NO_MEMORY;
  }
  init(kept.get());
  // The box and send answers carry the same three blocks as the scan answer.
  _zrscn__get__default__configurationResponse blocks;
  blocks.scan_USCOREimage_USCOREconfiguration = response.scan_USCOREimage_USCOREconfiguration;
  blocks.original_USCOREconfiguration = response.original_USCOREconfiguration;
  blocks.output_USCOREimage_USCOREconfiguration = response.output_USCOREimage_USCOREconfiguration;
  if (!zr::netscan::PrepareDefaultConfiguration(kept->scan, blocks)) {
    return ZRSCN_NO_MEMORY;
  }
  if (!zr::netscan::ReadDefaultConfiguration(kept->scan, blocks)) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  slot = std::move(kept);
  out->scan = slot->scan;
  return ZRSCN_SUCCESS;
}

}  // namespace orameksulve
