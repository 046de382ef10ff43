#include "platform/file/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file/whole_file.h"

namespace zr {
namespace {

// Opens `path` without following a link at its last component, and takes group and other rights
// from what it finds there when it is ours and of the wanted type. A folder with the sticky bit is
// shared by design (the host's /tmp, owned by root, when we run as root): it is never private and
// never tightened, since that would lock every other user out of it.
bool TightenOwn(const std::filesystem::path& path, mode_t type, int open_flags) {
  const int fd = ::open(path.c_str(), open_flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid() &&
            (info.st_mode & S_ISVTX) == 0;
  if (ok && (info.st_mode & 077) != 0)
    ok = ::fchmod(fd, info.st_mode & 07700) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool EnsurePrivateFolder(const std::filesystem::path& folder) {
  if (folder.empty())
    return false;
  if (folder.has_parent_path())
    MakeFolders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  return TightenOwn(folder, S_IFDIR, O_RDONLY | O_DIRECTORY);
}

bool EnsurePrivateFile(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0)
    return errno == ENOENT;
  return TightenOwn(file, S_IFREG, O_RDONLY);
}

}  // namespace zr
