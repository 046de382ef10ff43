#include "platform/file/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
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

namespace {

// The mount `fd` lies on, as the kernel numbers it; nullopt where it cannot be told.
std::optional<uint64_t> MountOf(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) == 0 &&
      (info.stx_mask & STATX_MNT_ID) != 0)
    return info.stx_mnt_id;
  // A kernel older than the field still names the mount in what it tells of the descriptor.
  std::string text;
  const std::string told = "/proc/self/fdinfo/" + std::to_string(fd);
  const int info_fd = ::open(told.c_str(), O_RDONLY | O_CLOEXEC);
  if (info_fd < 0)
    return std::nullopt;
  char chunk[512];
  for (ssize_t got; text.size() < 4096 &&
                    ((got = ::read(info_fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR));) {
    if (got > 0)
      text.append(chunk, static_cast<size_t>(got));
  }
  ::close(info_fd);
  const size_t at = text.find("\nmnt_id:");
  if (at == std::string::npos)
    return std::nullopt;
  uint64_t id = 0;
  bool digits = false;
  for (size_t i = at + 8; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      id = id * 10 + static_cast<uint64_t>(text[i] - '0');
      digits = true;
    }
  }
  return digits ? std::optional<uint64_t>(id) : std::nullopt;
}

bool SameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A descriptor of the folder that holds what `fd` is: a copy of `fd` for a folder; for anything else
// the folder the kernel names it in, where that folder still holds this very entry on the entry's own
// mount (a file mounted over a name is no entry of the folder that name lies in). -1 where none.
int FolderHolding(int fd, const struct stat& info) {
  if (S_ISDIR(info.st_mode))
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  char where[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(self.c_str(), where, PATH_MAX);
  if (length <= 0 || where[0] != '/')
    return -1;
  const std::filesystem::path named(std::string(where, static_cast<size_t>(length)));
  const int folder = ::open(named.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return -1;
  struct stat entry {};
  const std::optional<uint64_t> mount = MountOf(fd);
  if (::fstatat(folder, named.filename().c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameEntry(entry, info) || !mount || MountOf(folder) != mount) {
    ::close(folder);
    return -1;
  }
  return folder;
}

}  // namespace

bool LiesInMachineRoot(int fd) {
  const std::filesystem::path given = MachineRoot();
  struct stat root {};
  struct stat info {};
  if (given.empty() || ::fstat(fd, &info) != 0)
    return false;
  const int root_fd = ::open(given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0)
    return false;
  const std::optional<uint64_t> root_mount = MountOf(root_fd);
  const bool known = ::fstat(root_fd, &root) == 0 && root_mount;
  ::close(root_fd);
  if (!known)
    return false;
  // Up from the folder that holds it, parent by parent, to the machine root's own folder: every one on
  // the way on the root's own mount, where each parent is the folder that holds the one below it. A
  // mount inside the root shows a folder that lies elsewhere too (a team's, bind-mounted into it), which
  // the kernel names inside the root all the same.
  int folder = FolderHolding(fd, info);
  bool inside = false;
  for (size_t step = 0; folder >= 0 && step < PATH_MAX / 2; ++step) {
    struct stat here {};
    if (::fstat(folder, &here) != 0 || MountOf(folder) != root_mount)
      break;
    if (SameEntry(here, root)) {
      inside = true;
      break;
    }
    const int parent = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    ::close(folder);
    folder = parent;
    if (folder >= 0 && (::fstat(folder, &above) != 0 || SameEntry(above, here)))
      break;  // the top of the file system, or the process's own root
  }
  if (folder >= 0)
    ::close(folder);
  return inside;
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
