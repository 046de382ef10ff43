// Whole-file writes that cannot be redirected or seen half done.
//
// The bytes go to a new file beside the target whose name nobody can plant first: it is made with
// O_CREAT|O_EXCL|O_NOFOLLOW under a random name, so an existing file or link of that name makes
// the attempt pick another name instead of writing through it. The file is synced and renamed
// over the target; a link at the target's own name is replaced, never written through. The
// target's permission bits (0777 at most) are kept when the writer's own user owns it; otherwise,
// and for a new target, the file gets `new_mode & 0777` less the umask.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"

namespace zr {

class ZR_VISIBLE ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& target, mode_t new_mode = 0666);
  // The file `name` (one part, found in any case) in a held folder: made, synced, renamed and removed
  // through the folder's descriptor, never its path; ERROR_ACCESS_DENIED when a folder bears the name.
  ReplacementFile(const GuardedFolder& folder, std::string_view name, mode_t new_mode = 0666);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // ERROR_SUCCESS while the temporary file is open; otherwise the Windows error that stopped it.
  uint32_t error() const { return error_; }
  bool Write(const void* data, size_t size);
  // The temporary file's descriptor, for a caller that writes the contents itself.
  int fd() const { return fd_; }
  // Syncs the temporary file and renames it over the target (in the held form, then syncs the
  // folder); a Windows error.
  uint32_t Commit();

 private:
  void Open(const std::filesystem::path& folder, mode_t new_mode);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  GuardedFolder folder_;  // held form: target_ and temp_ are names in it
  int at_ = AT_FDCWD;
  int fd_ = -1;
  uint32_t error_ = 0;
};

// Every byte of `data` to the descriptor, short writes continued: ERROR_SUCCESS, or the Windows
// error (ERROR_DISK_FULL when the disk takes nothing more).
ZR_VISIBLE uint32_t WriteAllTo(int fd, const void* data, size_t size);
// Every byte `from` still holds from its position on, written to `to`; a Windows error.
ZR_VISIBLE uint32_t CopyAllTo(int from, int to);
// Syncs the file and closes its descriptor (*fd becomes -1): ERROR_SUCCESS or the sync's error.
ZR_VISIBLE uint32_t SyncAndClose(int* fd);

// The whole of `bytes` as the new contents of `target` (a host path); a Windows error.
ZR_VISIBLE uint32_t WriteWholeFile(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t new_mode = 0666);
// A copy of `source` as the new contents of `target` (host paths), a new target with the source's
// permission bits; a Windows error (ERROR_ACCESS_DENIED for a source that is no plain file: a pipe
// there is never waited on).
ZR_VISIBLE uint32_t CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);
// The same to the file `name` of a held folder.
ZR_VISIBLE uint32_t CopyWholeFile(const std::filesystem::path& source, const GuardedFolder& folder,
                                  std::string_view name);

}  // namespace zr
