// The file copies of CopyTree: each file is written whole under a temporary name beside its target
// (".zr-" and 16 hexadecimal digits, as every whole-file write of the engine) and renamed over the
// target, so a killed run leaves each file old or new and its temporary for the next run to sweep.
// A folder tree is synced once when its copy ends instead of once per file, which keeps a copy of
// many small files close to the speed of the file system.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::installer::engine {

// Copies `source` over `target` (Windows paths). A Windows error: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND (target folder missing), ERROR_FILE_EXISTS (with `fail_if_exists`),
// ERROR_SHARING_VIOLATION (the target is in use: the caller stages it for the next restart),
// ERROR_ACCESS_DENIED (the target is a folder), or the file system's error.
uint32_t CopyFileUnsynced(std::u16string_view source, std::u16string_view target, bool fail_if_exists);

// Syncs the file system that holds the folder (a Windows path).
void SyncFolder(std::u16string_view folder);

}  // namespace zr::installer::engine
