#include "installer/common/disk_calls.h"

#include "platform/base/win_error.h"
#include "platform/file/guard_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zr::installer {

void DiskCalls::StartWrite(int fd) {
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int DiskCalls::WaitForData(int fd) {
  const int waited = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  return sync_file_range(fd, 0, 0, waited) == 0 ? 0 : errno;
}

int DiskCalls::Rename(const GuardedFolder& folder, const std::string& from, const std::string& to) {
  if (!folder.ok())
    return ENOENT;
  // The rename is a change of the folder like any other, whoever calls it: the name it takes is
  // judged as the held folder's own members judge theirs.
  GuardedFolder::Entry existing;
  if (folder.Find(to, &existing) != ERROR_SUCCESS)
    return EINVAL;
  if ((existing.missing() ? folder.MayAdd() : folder.MayChange()) != ERROR_SUCCESS)
    return EACCES;
  if (renameat(folder.fd(), from.c_str(), folder.fd(), to.c_str()) != 0)
    return errno;
  GuardStep(kStepPlaced, (folder.host() / to).native());
  return 0;
}

int DiskCalls::SyncFolder(const GuardedFolder& folder) {
  if (!folder.ok())
    return ENOENT;
  return fsync(folder.fd()) == 0 ? 0 : errno;
}

DiskCalls& DiskCalls::System() {
  static DiskCalls calls;
  return calls;
}

}  // namespace zr::installer
