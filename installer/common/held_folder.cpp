#include "installer/common/held_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "installer/common/debug_log.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

constexpr size_t kUniqueLength = 6;

bool HasPrefixAndUnique(const std::string& name, std::string_view prefix) {
  return name.size() == prefix.size() + kUniqueLength && name.compare(0, prefix.size(), prefix) == 0;
}

// The folder opened for its lock, never through a link; -1 when it is not a folder of this user.
int OpenOwnFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int RemoveUnheldFolders(const fs::path& base, std::string_view prefix) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (!HasPrefixAndUnique(it->path().filename().string(), prefix))
      continue;
    const int fd = OpenOwnFolder(it->path());
    if (fd < 0)
      continue;
    // A living maker holds its folder's lock; one that was killed let go of it when it died.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code remove_error;
      if (fs::remove_all(it->path(), remove_error) > 0 && !remove_error) {
        ++removed;
        DebugLogA("Removed the folder of an ended run [%s]\n", it->path().filename().c_str());
      }
    }
    ::close(fd);
  }
  return removed;
}

HeldFolder::HeldFolder(const fs::path& base, std::string_view prefix) {
  for (int attempt = 0; attempt < 3 && path_.empty(); ++attempt) {
    std::string pattern = (base / (std::string(prefix) + std::string(kUniqueLength, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr)  // made with mode 0700
      return;
    const int fd = OpenOwnFolder(pattern);
    struct stat st {};
    // Another run's sweep may take a folder in the moment before it is locked: then it is gone.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_ = pattern;
      lock_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
}

HeldFolder::~HeldFolder() {
  if (lock_ >= 0)
    ::close(lock_);
}

void HeldFolder::Remove() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
  }
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = -1;
  }
}

}  // namespace zr::installer
