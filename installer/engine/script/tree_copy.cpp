#include "installer/engine/script/tree_copy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

uint32_t FromErrno(int error) { return WinErrorFromHost(std::error_code(error, std::generic_category())); }

// A new temporary beside the target under a random name nobody could plant first; -1 on failure.
int CreateTemporary(const fs::path& folder, mode_t mode, fs::path* path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned long long value = 0;
    if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) return -1;
    char name[32];
    std::snprintf(name, sizeof(name), ".zr-%016llx", value);
    *path = folder / name;
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// All of `in` into `out`: copy_file_range where the file system can, else read and write.
bool CopyContents(int in, int out) {
  while (true) {
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  char buffer[128 * 1024];
  while (true) {
    const ssize_t got = read(in, buffer, sizeof(buffer));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(out, buffer + done, static_cast<size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
  }
}

}  // namespace

uint32_t CopyFileUnsynced(std::u16string_view source, std::u16string_view target, bool fail_if_exists) {
  const fs::path from = MapWindowsPathToOpen(source);
  const fs::path to = MapWindowsPath(target);
  if (from.empty() || to.empty()) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (!fs::is_directory(to.parent_path(), ec)) return ERROR_PATH_NOT_FOUND;
  const fs::file_status existing = fs::symlink_status(to, ec);
  if (fs::exists(existing)) {
    if (fail_if_exists) return ERROR_FILE_EXISTS;
    if (fs::is_directory(existing)) return ERROR_ACCESS_DENIED;
    if (IsFileInUse(to)) return ERROR_SHARING_VIOLATION;
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : FromErrno(errno);
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  fs::path temporary;
  const int out = CreateTemporary(to.parent_path(), info.st_mode & 0777, &temporary);
  if (out < 0) {
    const uint32_t error = FromErrno(errno);
    close(in);
    return error;
  }
  const bool copied = CopyContents(in, out);
  const int copy_error = errno;
  close(in);
  // The temporary is renamed while it is still open, so that no sweep takes it for a dead one.
  uint32_t error = ERROR_SUCCESS;
  if (!copied) {
    error = FromErrno(copy_error);
  } else if (rename(temporary.c_str(), to.c_str()) != 0) {
    error = FromErrno(errno);
  }
  close(out);
  if (error != ERROR_SUCCESS) unlink(temporary.c_str());
  return error;
}

void SyncFolder(std::u16string_view folder) {
  const fs::path host = MapWindowsPath(folder);
  if (host.empty()) return;
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

}  // namespace zr::installer::engine
