#include "installer/common/disk_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zr::installer {

void DiskCalls::StartWrite(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int DiskCalls::WaitForData(int fd) {
  const int waited = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  return sync_file_range(fd, 0, 0, waited) == 0 ? 0 : errno;
}

int DiskCalls::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int DiskCalls::SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

DiskCalls& DiskCalls::System() {
  static DiskCalls calls;
  return calls;
}

}  // namespace zr::installer
