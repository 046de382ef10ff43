// The copy_setting_configuration and original_configuration blocks of a start_scan_to_print
// request, built from a StartScanToPrintReq, and the stack container that owns everything they
// point to for the one device call.
#pragma once

#include "netacquire.h"
#include "netscan/convert/border_erase_builder.h"
#include "netscan/convert/request_storage.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

struct CopySettingSet {
  // The bates stamp and job-finish notice slots.
  ScanConfigurationSet scan;
  zrscn__COPY__SETTING__ENTRY copy_setting;
  BorderEraseSlots border_erase;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY original;
  zrscn__CUSTOM__SIZE__ENTRY original_custom_size;
  // The sub-record entries and every text and number the entries point to.
  RequestStorage storage;
};

// Fills the set's copy setting entry from the copy part of `request` and stores its address in
// `*block`. Codes without a value name are left out; a sub-record is sent whenever given. The
// page-number font size is sent like the bates stamp's, "_" and tenths of a point, when greater
// than 0. Always true.
bool BuildCopySettings(zrscn__COPY__SETTING__ENTRY** block, CopySettingSet& set,
                       const StartScanToPrintReq& request);

// Fills the set's original configuration from the original part of `request`; the custom size
// goes with the "CUSTOM" size only. Always true.
bool BuildPrintOriginalConfiguration(zrscn__ORIGINAL__CONFIGURATION__ENTRY** block, CopySettingSet& set,
                                     const StartScanToPrintReq& request);

}  // namespace zr::netscan
