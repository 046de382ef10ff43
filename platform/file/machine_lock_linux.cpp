#include "platform/file/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/socket_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"

namespace zr {
namespace {

// The folder `path` (relative to `at`) opened without following a link at its name, when it is
// an owner-only folder: a real folder of this user that others cannot enter (closed to them when
// they could). -1 with *error set otherwise: a link or a file there, another user's folder, or one
// that cannot be closed to others is refused.
int OpenOwnerOnly(int at, const char* path, uint32_t* error) {
  const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
    close(fd);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return fd;
}

// The folder of this user's locks on the current machine root, its descriptor, or -1 with *error
// set. *prefix gets what the lock file's name starts with there.
int OpenLockFolder(uint32_t* error, std::string* prefix) {
  prefix->clear();
  if (MachineRoot().empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  // Beside the registry, in the machine's own state, reached without passing a link.
  const GuardedFolder config = GuardedFolder::OpenUnjudged(
      GuardedFolder::Unjudged::kMachineLock, u"C:\\Windows\\System32\\config", GuardedFolder::kCreate);
  if (!config.ok()) {
    *error = config.error();
    return -1;
  }
  const int parent = config.fd();
  struct stat machine {};
  if (fstat(parent, &machine) != 0) {
    *error = WinErrorFromErrno(errno);
    return -1;
  }
  if (machine.st_uid != geteuid()) {
    // Another user than the machine's owner cannot enter the owner's lock folder, nor may it make
    // one beside it that it could hold for ever. Its programs take turns among themselves in its
    // own runtime folder, which no third user can make first; a lock shared with other users is one
    // any of them could keep. One lock per machine root, as in the owner's folder.
    const std::filesystem::path own = RuntimeSocketFolder("zrlocks");
    if (own.empty()) {
      *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    const int folder = OpenOwnerOnly(AT_FDCWD, own.c_str(), error);
    if (folder < 0)
      return -1;
    char root[32];
    std::snprintf(root, sizeof root, "%016llx-",
                  static_cast<unsigned long long>(std::hash<std::string>{}(MachineRoot().string())));
    *prefix = root;
    return folder;
  }
  if (mkdirat(parent, "zrlocks", 0700) != 0 && errno != EEXIST) {
    *error = WinErrorFromErrno(errno);
    return -1;
  }
  // Another user's folder, or one others may enter, could hold a lock file they keep open.
  return OpenOwnerOnly(parent, "zrlocks", error);
}

}  // namespace

MachineLock::MachineLock(std::string_view name, uint32_t milliseconds) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    error_ = ERROR_INVALID_NAME;
    return;
  }
  std::string file;
  const int folder = OpenLockFolder(&error_, &file);
  if (folder < 0)
    return;
  file += name;
  fd_ = openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const int open_error = errno;
  close(folder);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    error_ = fd_ < 0 && open_error != ELOOP ? WinErrorFromErrno(open_error) : ERROR_ACCESS_DENIED;
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
    return;
  }
  // Polled rather than blocked on, so that the wait ends; the pause grows to a few milliseconds,
  // far below what a holder's read, write and sync take.
  const uint64_t deadline = TickCount64() + milliseconds;
  for (uint32_t pause = 1;; pause = std::min<uint32_t>(pause * 2, 16)) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
      return;
    const int failed = errno;
    if (failed == EINTR)
      continue;
    if (failed != EWOULDBLOCK || TickCount64() >= deadline) {
      error_ = failed == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : WinErrorFromErrno(failed);
      close(fd_);
      fd_ = -1;
      return;
    }
    Sleep(pause);
  }
}

MachineLock::~MachineLock() {
  if (fd_ >= 0)
    close(fd_);
}

}  // namespace zr
