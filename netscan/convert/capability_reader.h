// Reader of a capability answer into a ScanCapability, in two passes over the same answer: the
// allocators size every list, range array and sub-record in the handle's CapabilityBuffer (and
// can fail), then the readers write counts, ranges and codes (and cannot). The readers must run
// on the answer the allocators ran on, on a record that points at what they allocated.
//
// Lists hold one API code per device text in the device's order; a text the table does not know
// is kept as the table's unknown code. A list whose element was not sent keeps its NULL and 0.
#pragma once

#include "netacquire.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Pass one for every block present, scan image, original, output image; false at the first
// allocation that fails (what was allocated stays with the buffer).
bool AllocCapabilityLists(CapabilityBuffer& buffer, const _zrscn__get__capabilityResponse& response);
bool AllocScanImageCapabilityLists(CapabilityBuffer& buffer,
                                   const zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block);
bool AllocOriginalCapabilityLists(CapabilityBuffer& buffer,
                                  const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& block);
bool AllocOutputImageCapabilityLists(CapabilityBuffer& buffer,
                                     const zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block);

// Pass two into `capability` (a copy of the buffer's record); each true.
bool ReadCapabilityValues(ScanCapability& capability, const _zrscn__get__capabilityResponse& response);
bool ReadScanImageCapabilityValues(ScanCapability& capability,
                                   const zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block);
bool ReadOriginalCapabilityValues(ScanCapability& capability,
                                  const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& block);
bool ReadOutputImageCapabilityValues(ScanCapability& capability,
                                     const zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block);

// The border-erase and bates stamp parts on their own (pass two).
bool ReadBorderEraseCapability(ScanCapability& capability,
                               const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& entry);
bool ReadBatesStampCapability(BatesStampCapability& capability,
                              const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry);

}  // namespace zr::netscan
