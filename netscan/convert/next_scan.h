// Continuous scanning: the next_scan_configuration of a start_next_scan request, built from a
// StartNextScanReq, and the next-scan capability read into a NextScanCapability whose lists the
// handle's NextScanConfigCapability owns.
#pragma once

#include <memory>
#include <string>

#include "netacquire.h"
#include "netscan/convert/border_erase_builder.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Every entry and text a next_scan_configuration points to, for one device call.
struct NextScanSettingSet {
  zrscn__NEXT__SCAN__CONFIGURATION__ENTRY entry;
  std::string original_image;
  std::string original_size;
  std::string original_orientation;
  std::string original_image_detail;
  std::string original_placement;
  std::string duplex_mode;
  std::string binding;
  std::string color_mode;
  std::string exposure_level;
  std::string prevent_bleed_through;
  std::string background_exposure_adjust;
  std::string scan_resolution;
  std::string fax_tx_resolution;
  std::string sending_size;
  std::string highlighter;
  std::string single_color;
  std::string blank_page_skip;
  std::string blank_page_detective_level;
  std::string contrast;
  std::string outside_erase;

  zrscn__CUSTOM__SIZE__ENTRY custom_size;
  int custom_length_1_over_10_mm = 0;
  int custom_width_1_over_10_mm = 0;

  BorderEraseSlots border_erase;

  zrscn__ZOOM__SETTING__ENTRY zoom;
  std::string zoom_type;
  zrscn__XY__ZOOM__ENTRY xy_zoom;
  int x_zoom = 0;
  int y_zoom = 0;

  zrscn__PAPER__SOURCE__ENTRY paper_source;
  std::string feeder_selection;
  std::string feeder;
  zrscn__MP__TRAY__SETTING__ENTRY mp_tray;
  std::string size_input_mode;
  std::string paper_size;
  std::string paper_orientation;
  std::string media_type;
  zrscn__CUSTOM__SIZE__ENTRY mp_custom_size;
};

// Fills the set's next-scan entry from `request` and stores its address in `*block`. The
// paper_source with its mp_tray_setting is always sent; codes without a value name are left out.
// Always true.
bool BuildStartNextScanRequest(zrscn__NEXT__SCAN__CONFIGURATION__ENTRY** block, NextScanSettingSet& set,
                               const StartNextScanReq& request);

// The handle-owned storage of one next-scan capability: the record, its value lists, the range
// arrays of its border-erase block and its MP tray block with the tray's lists.
class NextScanConfigCapability {
 public:
  NextScanConfigCapability() = default;
  NextScanConfigCapability(const NextScanConfigCapability&) = delete;
  NextScanConfigCapability& operator=(const NextScanConfigCapability&) = delete;

  // A zeroed record with every list the capability entry offers (as many codes as it has texts),
  // or with nothing more when `entry` is NULL. False when memory runs out.
  bool Alloc(const zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY* entry);

  NextScanCapability* record() const { return record_.get(); }

  // A zeroed MP tray block owned here, stored in `pointer`; NULL when memory runs out.
  MpTrayCapability* AllocMpTray(MpTrayCapability*& pointer);
  CapabilityBuffer& lists() { return lists_; }

 private:
  CapabilityBuffer lists_;
  std::unique_ptr<NextScanCapability> record_;
  std::unique_ptr<MpTrayCapability> mp_tray_;
};

// Fills the codes and ranges of `capability` (prepared by NextScanConfigCapability::Alloc from the
// same entry): texts without a code become the table's unknown value. Always true.
bool ReadNextScanCapability(NextScanCapability& capability,
                            const zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY& entry);

}  // namespace zr::netscan
