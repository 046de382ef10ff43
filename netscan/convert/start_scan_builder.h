// Builders of the three configuration blocks that every start-scan request carries, of the bates
// stamp inside the output block, and of the job-finish notice. They only translate: a code with no
// value name leaves its element out, nothing is checked against the device's capabilities, and
// every entry and text the request points to lives in the caller's ScanConfigurationSet.
#pragma once

#include "netacquire.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Fills the set's scan image block from `record` and stores its address in `*block`. Always true.
bool BuildScanImageConfiguration(zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY** block, ScanConfigurationSet& set,
                                 const StartScanReq& record);

// Fills the set's original block; the custom size is sent only with the "CUSTOM" size. Always true.
bool BuildOriginalConfiguration(zrscn__ORIGINAL__CONFIGURATION__ENTRY** block, ScanConfigurationSet& set,
                                const StartScanReq& record);

// Fills the set's output image block. Writes into the caller's record in one case: when file
// separation has a value name other than "ON", `pagesPerFile` becomes 0. Always true.
bool BuildOutputImageConfiguration(zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY** block,
                                   ScanConfigurationSet& set, StartScanReq& record);

// Fills `entry` (the set's bates stamp entry) from `setting`: each part only when its mode is 2
// (on). Within a part a code is sent when greater than 0, even when it has no value name (an empty
// element), numbers always, the font size when greater than 0. Always true.
bool BuildBatesStamp(zrscn__BATES__STAMP__ENTRY& entry, ScanConfigurationSet& set,
                     const BatesStampSetting& setting);

}  // namespace zr::netscan
