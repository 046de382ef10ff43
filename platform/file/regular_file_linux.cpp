#include "platform/file/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file/guard_steps.h"
#include "platform/file/opener_step.h"
#include "platform/machine/machine_root.h"

namespace zr {
namespace {

// Whether `path` is `folder` or lies below it, part by part.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty())
      continue;  // the trailing separator of a folder
    if (inner == path.end() || *inner != *outer)
      return false;
  }
  return true;
}

template <typename Bytes>
int ReadWhole(const std::filesystem::path& path, size_t limit, Bytes* bytes) {
  bytes->clear();
  const int fd = OpenRegularFileForReading(path);
  if (fd < 0)
    return errno;
  int error = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    if (static_cast<size_t>(got) > limit - bytes->size()) {
      error = EFBIG;
      break;
    }
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  ::close(fd);
  if (error != 0)
    bytes->clear();
  return error;
}

// Looks at what bears `name` and opens that very file when it is a plain one.
int OpenSeenPlainFile(int folder_fd, const char* name, int open_flags) {
  // What bears the name is looked at before it is opened: opening a device or a pipe does something
  // of its own (a watchdog starts counting, a tape rewinds, a writer waiting on the pipe goes on),
  // and a link on the way may lead to any of them.
  const int found = ::openat(folder_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (found < 0)
    return -1;
  struct stat seen {};
  if (::fstat(found, &seen) != 0 || !S_ISREG(seen.st_mode)) {
    // A link not followed is no file of its own either: where it leads is its planter's choice.
    const int error = S_ISREG(seen.st_mode) ? errno : EINVAL;
    ::close(found);
    errno = error;
    return -1;
  }
  // The very file looked at, whatever bears its name by now.
  OpenerStep();
  const std::string held = "/proc/self/fd/" + std::to_string(found);
  const int fd = ::open(held.c_str(),
                        (open_flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const int opened_error = errno;
  ::close(found);
  if (fd < 0) {
    errno = opened_error;
    return -1;
  }
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int ReadRegularFile(const std::filesystem::path& path, size_t limit, std::string* bytes) {
  return ReadWhole(path, limit, bytes);
}

int ReadRegularFile(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>* bytes) {
  return ReadWhole(path, limit, bytes);
}

bool OpenedWithinMachineRoot(int fd, const std::filesystem::path& asked) {
  const std::filesystem::path given = MachineRoot();
  if (given.empty())
    return true;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(given, ec);
  if (ec || root.empty())
    return false;
  // Told by its text alone: a link on it may lead anywhere by now.
  const std::filesystem::path text = asked.lexically_normal();
  if (!LiesWithin(text, root) && !LiesWithin(text, given.lexically_normal()))
    return true;
  char where[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(self.c_str(), where, PATH_MAX);
  if (length <= 0)
    return false;
  return LiesWithin(std::filesystem::path(std::string(where, static_cast<size_t>(length))), root);
}

bool LiesInMachineRoot(int fd) {
  const std::filesystem::path given = MachineRoot();
  if (given.empty())
    return false;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(given, ec);
  if (ec || root.empty() || !root.is_absolute())
    return false;
  char where[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(self.c_str(), where, PATH_MAX);
  if (length <= 0 || where[0] != '/')
    return false;
  return LiesWithin(std::filesystem::path(std::string(where, static_cast<size_t>(length))), root);
}

int OpenPlainFile(int folder_fd, const char* name, int open_flags) {
  return OpenSeenPlainFile(folder_fd, name, open_flags);
}

int OpenRegularFileForReading(const std::filesystem::path& path) {
  GuardStep(kStepLookedUp, path.native());
  const int fd = OpenPlainFile(AT_FDCWD, path.c_str(), O_RDONLY);
  if (fd < 0)
    return -1;
  if (!OpenedWithinMachineRoot(fd, path)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace zr
