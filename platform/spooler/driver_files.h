// Deleting a printer driver together with its files (DeletePrinterDriverExW with
// DPD_DELETE_UNUSED_FILES): the record goes as DeletePrinterDriverRecord removes it, then each
// file the driver named that no other driver of the environment still names is deleted from the
// spooler's driver folder. Files go only on this computer and only from that folder.
#pragma once

#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The errors of DeletePrinterDriverRecord; the files' own failures are not reported (a file that
// cannot go stays, as the spooler leaves it).
ZR_VISIBLE uint32_t DeletePrinterDriverAndUnusedFiles(std::u16string_view server, std::u16string_view environment,
                                                      std::u16string_view name);

}  // namespace zr
