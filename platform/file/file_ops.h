// Files and folders with Windows' errors and its "file in use" rule, on Windows paths.
//
// A file is in use while some process holds it open through a FileInUse object: deleting it,
// replacing it or renaming it then fails with ERROR_SHARING_VIOLATION, as it does on Windows while
// a program has the file open without sharing. The lock is a real advisory lock (flock), so it
// holds across processes.
//
// Operations put off to the next restart (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT) are
// recorded where Windows records them: REG_MULTI_SZ "PendingFileRenameOperations" of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager, as pairs "\??\<from>", "\??\<to>" (an
// empty second text means deletion).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/export.h"

namespace zr {

class ZR_VISIBLE FileInUse {
 public:
  // Holds the file (a Windows path) in use until destroyed; valid() is false when it cannot be
  // opened.
  explicit FileInUse(std::u16string_view windows_path);
  ~FileInUse();
  FileInUse(const FileInUse&) = delete;
  FileInUse& operator=(const FileInUse&) = delete;
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

ZR_VISIBLE bool IsFileInUse(const std::filesystem::path& host_path);

// Each returns a Windows error number.
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (folder missing), ERROR_ACCESS_DENIED (a folder, or
// no right), ERROR_SHARING_VIOLATION (in use).
ZR_VISIBLE uint32_t DeleteFileAt(std::u16string_view path);
// ERROR_FILE_EXISTS when `fail_if_exists` and the target is there; ERROR_SHARING_VIOLATION when the
// target is in use.
// The source is opened as OpenSourceFile opens it (ERROR_ACCESS_DENIED for a link, a pipe or a
// device at its name); the copy gets its bits from BitsFromSource.
ZR_VISIBLE uint32_t CopyFileTo(std::u16string_view source, std::u16string_view target, bool fail_if_exists);
// The same from a source already open (read from its start), for a road that read its source
// through a folder it holds.
ZR_VISIBLE uint32_t CopyOpenFileTo(int source_fd, std::u16string_view target, bool fail_if_exists);
// ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND (parent missing), ERROR_INVALID_NAME.
ZR_VISIBLE uint32_t CreateFolder(std::u16string_view path);
// ERROR_DIR_NOT_EMPTY, ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY (not a folder).
ZR_VISIBLE uint32_t RemoveFolder(std::u16string_view path);
// Records `from` to be moved to `to` (deleted when `to` is empty) at the next restart.
ZR_VISIBLE uint32_t MoveFileAtRestart(std::u16string_view from, std::u16string_view to);
// The recorded (from, to) pairs, without the "\??\" prefixes.
ZR_VISIBLE std::vector<std::pair<std::u16string, std::u16string>> PendingRestartOperations();

}  // namespace zr
