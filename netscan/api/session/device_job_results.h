// What the device-side job operations hand out by pointer and the handle keeps until the next call
// of the same kind or the handle's end: capability buffers, kept default configurations and the
// destination lists. Each slot releases everything it owns when it is replaced or destroyed.
#pragma once

#include <memory>

#include "netacquire.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/destination_lists.h"
#include "netscan/convert/next_scan.h"
#include "netscan/convert/print_capability.h"
#include "netscan/convert/print_default_configuration.h"

namespace orameksulve {

// A kept box or send default configuration: its StartScanReq part owns texts and sub-records.
template <typename Record>
struct KeptJobRecordDeleter {
  void operator()(Record* record) const {
    zr::netscan::ReleaseDefaultConfiguration(record->scan);
    delete record;
  }
};
template <typename Record>
using KeptJobRecord = std::unique_ptr<Record, KeptJobRecordDeleter<Record>>;

struct WsdListDeleter {
  void operator()(WsdScanDestinationList* list) const { zr::netscan::FreeWsdScanDestinationList(list); }
};
struct DsmListDeleter {
  void operator()(DsmSendDestinationList* list) const { zr::netscan::FreeDsmSendDestinationList(list); }
};

struct DeviceJobResults {
  std::unique_ptr<zr::netscan::CapabilityBuffer> scan_to_box_capability;
  std::unique_ptr<zr::netscan::CapabilityBuffer> scan_to_send_capability;
  KeptJobRecord<StartScanToBoxReq> scan_to_box_defaults;
  KeptJobRecord<StartScanToSendReq> scan_to_send_defaults;
  std::unique_ptr<WsdScanDestinationList, WsdListDeleter> wsd_destinations;
  std::unique_ptr<DsmSendDestinationList, DsmListDeleter> dsm_destinations;
  std::unique_ptr<zr::netscan::NextScanConfigCapability> next_scan_capability;
  std::unique_ptr<zr::netscan::ScanToPrintCapabilityBuffer> scan_to_print_capability;
  std::unique_ptr<zr::netscan::KeptScanToPrintConfiguration> scan_to_print_defaults;
};

}  // namespace orameksulve
