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
// folder, with the bits BitsFromSource gives; without `replace` nothing there is replaced
// (ERROR_FILE_EXISTS, as ReplacementFile::CommitNew). A Windows error (ERROR_ACCESS_DENIED when the
// source is no plain file; ERROR_FILE_TOO_LARGE, nothing placed, when it holds more than `limit`
// bytes, before a byte is copied or while it grows).
ZR_VISIBLE uint32_t CopyFileIn(int source_fd, const GuardedFolder& folder, std::string_view name,
                               bool replace = true, uint64_t limit = UINT64_MAX);
// The same for a backup put back where it was taken from: the file gets exactly `recorded_bits`
// (0777 at most), the bits the original had when the backup was made.
ZR_VISIBLE uint32_t RestoreFileIn(int source_fd, const GuardedFolder& folder, std::string_view name,
                                  mode_t recorded_bits);

// Opens the plain file a Windows path names for reading, as every road reads a file whose name
// comes from outside (a package, an INF and its folder, a request): its folder reached as
// GuardedFolder::OpenToRead reaches a source's folder (inside the machine root), the file itself
// opened through that folder (GuardedFolder::OpenFile): never through a link, never a FIFO, a
// device or a folder, and never waiting for a writer. The caller owns *fd (-1 on failure);
// `folder`, when given, gets the folder held. ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME, ERROR_ACCESS_DENIED (a link, a FIFO, a device or a folder at the name), or the
// host's error.
ZR_VISIBLE uint32_t OpenSourceFile(std::u16string_view windows_path, int* fd,
                                   GuardedFolder* folder = nullptr);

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
