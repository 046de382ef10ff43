// Free space of the drive that holds a folder (what GetDiskFreeSpaceEx reports as the total
// free bytes).
//
// A test can lower what every folder of one machine root reports: the limit is kept in that
// root's registry, so every process working on the root sees the same small disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The free bytes of the drive holding `windows_folder` (the lower of the file system's figure and
// the root's limit). False with the last error set (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME)
// when the folder cannot be reached.
ZR_VISIBLE bool GetDiskFreeBytes(std::u16string_view windows_folder, uint64_t* free_bytes);

// Caps the free bytes every folder of the current machine root reports; nullopt lifts the cap.
// A Windows error number.
ZR_VISIBLE uint32_t SetDiskFreeBytesLimit(std::optional<uint64_t> limit);

}  // namespace zr
