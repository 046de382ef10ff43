// Readers of the scan service's identification texts and of the scanner's state.
#pragma once

#include "netacquire.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Copies information, version, release date and model name into the record's four fields, each
// only when it is present and not empty; a longer text than a field holds is cut, and every text
// written ends with a NUL. Fields of absent or empty texts are left as they were. True.
bool ReadServiceInformation(ServiceInfo& info, const _zrscn__get__service__informationResponse& response);

// Fills the document processor part and the platen part of `info`, each when present: a status
// list of one code per `status` text in document order (allocated with malloc, released by the
// caller with free(); an unknown text gives 0; no text leaves list and count as they were) and the
// original size code (unknown -1; absent leaves it). False when a list cannot be allocated; the
// record's list and count are then left as they were.
bool ReadScannerInformation(const zrscn__SCANNER__INFORMATION__ENTRY& entry, ScannerInfo& info);

// The same from a whole answer; an answer without its information entry changes nothing.
bool ReadScannerInformation(ScannerInfo& info, const _zrscn__get__scanner__informationResponse& response);

}  // namespace zr::netscan
