// Whole-file writes and put-off deletions in a folder the guard holds (the writes are
// ReplacementFile's held form).
//
// A GuardedFolder was reached without passing a link; a write by its host path afterwards would
// go wherever that path leads by then (the folder renamed away and a link to System32 put in its
// place). So the new contents go to a temporary file made in the held folder with
// O_CREAT|O_EXCL|O_NOFOLLOW, are synced and renamed over the name with renameat on the same
// descriptor, and the folder is synced: a folder moved away takes the file with it, and nothing
// reaches the place a link points to. A link at the name itself is replaced, never written through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"

namespace zr {

// `bytes` as the new contents of `name` in the held folder; a Windows error.
ZR_VISIBLE uint32_t WriteFileIn(const GuardedFolder& folder, std::string_view name, std::string_view bytes,
                                mode_t new_mode = 0644);

// A copy of the open file `source_fd` (read from its start) as the new contents of `name` in the held
// folder, a new file with the source's permission bits; a Windows error. Without `replace` nothing
// there is replaced (ERROR_FILE_EXISTS, as ReplacementFile::CommitNew).
ZR_VISIBLE uint32_t CopyFileIn(int source_fd, const GuardedFolder& folder, std::string_view name,
                               bool replace = true);

// Opens the plain file a Windows path names for reading, reached without passing a link (the caller
// owns *fd): ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (a link on the way or at
// the name, a folder), or the host's error.
ZR_VISIBLE uint32_t OpenGuardedFileForReading(std::u16string_view windows_path, int* fd);

// Puts off the deletion of what a Windows path names to the next restart, only when the guard
// reaches its folder without a link on the way and finds a plain file, a folder or nothing there,
// or finds a folder of the path missing (the restart goes through the guard again).
// A deletion refused now (a link on the way or at the name) is never left for the restart to do:
// ERROR_ACCESS_DENIED, or the guard's error, and nothing is recorded.
ZR_VISIBLE uint32_t DeleteAtRestart(std::u16string_view windows_path);

}  // namespace zr
