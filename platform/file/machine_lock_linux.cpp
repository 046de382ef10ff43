#include "platform/file/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"

namespace zr {
namespace {

uint32_t FromErrno(int error) {
  return WinErrorFromHost(std::error_code(error, std::generic_category()));
}

// The owner-only folder of the machine's locks, made when missing; its descriptor, or -1 with
// *error set.
int OpenLockFolder(uint32_t* error) {
  if (MachineRoot().empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  // Beside the registry, in the machine's own state, reached without passing a link.
  const GuardedFolder config = GuardedFolder::Open(u"C:\\Windows\\System32\\config", GuardedFolder::kCreate);
  if (!config.ok()) {
    *error = config.error();
    return -1;
  }
  const int parent = config.fd();
  if (mkdirat(parent, "zrlocks", 0700) != 0 && errno != EEXIST) {
    *error = FromErrno(errno);
    return -1;
  }
  const int folder = openat(parent, "zrlocks", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int open_error = errno;
  if (folder < 0) {
    *error = open_error == ELOOP || open_error == ENOTDIR ? ERROR_ACCESS_DENIED : FromErrno(open_error);
    return -1;
  }
  // Another user's folder, or one others may enter, could hold a lock file they keep open.
  struct stat info {};
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      ((info.st_mode & 077) != 0 && fchmod(folder, 0700) != 0)) {
    close(folder);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return folder;
}

}  // namespace

MachineLock::MachineLock(std::string_view name, uint32_t milliseconds) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    error_ = ERROR_INVALID_NAME;
    return;
  }
  const int folder = OpenLockFolder(&error_);
  if (folder < 0)
    return;
  fd_ = openat(folder, std::string(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const int open_error = errno;
  close(folder);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    error_ = fd_ < 0 && open_error != ELOOP ? FromErrno(open_error) : ERROR_ACCESS_DENIED;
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
      error_ = failed == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : FromErrno(failed);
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
