#include "installer/sfx/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "installer/common/debug_log.h"

namespace zr::sfx {
namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "sfx-";
constexpr size_t kUniqueLength = 6;

bool IsPrivateFolderName(const std::string& name) {
  return name.size() == sizeof(kPrefix) - 1 + kUniqueLength && name.rfind(kPrefix, 0) == 0;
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

int RemoveAbandonedPrivateFolders(const fs::path& temp) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsPrivateFolderName(it->path().filename().string()))
      continue;
    const int fd = OpenOwnFolder(it->path());
    if (fd < 0)
      continue;
    // A living stub holds its folder's lock; one that was killed let go of it when it died.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code remove_error;
      if (fs::remove_all(it->path(), remove_error) > 0 && !remove_error) {
        ++removed;
        installer::DebugLogA("Removed the private folder of an ended run [%s]\n",
                             it->path().filename().c_str());
      }
    }
    ::close(fd);
  }
  return removed;
}

PrivateFolder::PrivateFolder(const fs::path& temp) {
  RemoveAbandonedPrivateFolders(temp);
  for (int attempt = 0; attempt < 3 && path_.empty(); ++attempt) {
    std::string pattern = (temp / (std::string(kPrefix) + std::string(kUniqueLength, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr)  // made with mode 0700
      return;
    const int fd = OpenOwnFolder(pattern);
    struct stat st {};
    // Another stub's sweep may take a folder in the moment before it is locked: then it is gone.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_ = pattern;
      lock_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
}

PrivateFolder::~PrivateFolder() {
  if (lock_ >= 0)
    ::close(lock_);
}

void PrivateFolder::Remove() {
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

}  // namespace zr::sfx
