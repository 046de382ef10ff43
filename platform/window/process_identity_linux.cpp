#include "platform/window/process_identity_linux.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/file/socket_folder.h"
#include "platform/window/process_stat.h"
#include "platform/window/start_time_for_tests.h"

namespace zr::process_identity {
namespace {

constexpr char kFolderPrefix[] = "zr-windows";
constexpr std::string_view kSocketSuffix = ".sock";
constexpr std::string_view kLockSuffix = ".lock";

// "<id>-<start>-<random>": at most 53 characters with its suffix, so that a socket's name always
// fits an address whole, through the held folder when the folder's own path is too long (see
// FittingSocketPath), and the file in the folder is named as the process named it.
std::string Stem(const ProcessIdentity& identity) {
  char stem[64];
  std::snprintf(stem, sizeof(stem), "%" PRIu32 "-%" PRIu64 "-%016" PRIx64, identity.pid, identity.start,
                identity.token);
  return stem;
}

std::string PathIn(const std::filesystem::path& folder, const ProcessIdentity& identity,
                   std::string_view suffix) {
  return FittingSocketPath(folder, Stem(identity) + std::string(suffix));
}

// The identity a file of the folder is named after, `suffix` after it; nothing for any other name,
// one a process would not write among them.
std::optional<ProcessIdentity> IdentityNamed(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size() || name.size() > 64 || !name.ends_with(suffix))
    return std::nullopt;
  const std::string stem(name.substr(0, name.size() - suffix.size()));
  unsigned pid = 0;
  unsigned long long start = 0, token = 0;
  if (std::sscanf(stem.c_str(), "%u-%llu-%llx", &pid, &start, &token) != 3)
    return std::nullopt;
  const ProcessIdentity identity{pid, start, token};
  if (Stem(identity) != stem)
    return std::nullopt;
  return identity;
}

// This process's start time, from its own stat line; 0 when it cannot be read.
uint64_t OwnStartTime() {
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char line[4096];
  size_t size = 0;
  while (size < sizeof(line)) {
    const ssize_t got = read(fd, line + size, sizeof(line) - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  return window_records::StartTimeFromStat(std::string_view(line, size)).value_or(0);
}

uint64_t DrawToken() {
  uint64_t token = 0;
  ssize_t got = -1;
  do {
    got = getrandom(&token, sizeof(token), 0);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof(token)))
    return token;
  // A kernel without the call: the boot-time clock's nanoseconds, which two processes that start in
  // one tick do not share.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// This process's identity, drawn once per process. No lock: a child forked while another thread
// drew would wait on it for ever. One drawn by a process before it forked stays reachable, as a
// thread of the child may still read it.
struct OwnSlot {
  ProcessIdentity identity;
  const OwnSlot* before = nullptr;
};
std::atomic<const OwnSlot*> own_slot{nullptr};

// What this process made to show it lives, kept for its end.
struct OwnFiles {
  std::string socket;
  std::string lock;
  int fd = -1;
  pid_t holder = 0;
  LockFolder folder;  // the folder the lock file is in
};

OwnFiles& own_files() {
  static auto* files = new OwnFiles;  // read at exit
  return *files;
}

// Whether the lock of lock file `fd` can be taken now: its maker holds it for life, so only once
// its maker has ended. Taken for reading (the file is opened to read) until `fd` is closed.
// `held`, when given, tells that another process holds it (rather than that it could not be asked).
bool LockOfEndedProcess(int fd, bool* held = nullptr) {
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0)
    return true;
  if (held != nullptr)
    *held = errno == EAGAIN || errno == EACCES;
  return false;
}

// Whether `fd` is a lock file as a process of this user makes it: a plain file of the user's own.
bool IsLockFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// The folder this process looks in, held open so that its lock files are made and asked through
// it, and which folder it is; -1 (errno set) when it cannot be had.
int OpenCurrentFolder(LockFolder* which) {
  const std::filesystem::path folder = Folder();
  if (folder.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    const int error = errno;
    if (fd >= 0)
      close(fd);
    errno = error;
    return -1;
  }
  *which = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return fd;
}

std::string LockName(const ProcessIdentity& identity) {
  return Stem(identity) + std::string(kLockSuffix);
}

// MakeLockFile, telling in `which` the folder the file was made in.
int MakeLockFileIn(const ProcessIdentity& identity, LockFolder* which) {
  const int at = OpenCurrentFolder(which);
  if (at < 0)
    return -1;
  const int fd =
      openat(at, LockName(identity).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int error = errno;
  close(at);
  errno = error;
  return fd;
}

// LivenessOf, in `folder` when it is given, else in the folder this process looks in.
Liveness LivenessIn(const ProcessIdentity& identity, const std::optional<LockFolder>& folder) {
  if (IsOwn(identity))
    return Liveness::kLives;
  LockFolder here;
  const int at = OpenCurrentFolder(&here);
  if (at < 0)
    return Liveness::kUnknown;
  if (folder && *folder != here) {
    close(at);
    return Liveness::kUnknown;  // it locks in another folder: its lock file is not here, live or not
  }
  const int fd = openat(at, LockName(identity).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  close(at);
  if (fd < 0)
    return error == ENOENT ? Liveness::kEnded : Liveness::kUnknown;
  bool held = false;
  const Liveness liveness = !IsLockFile(fd)                 ? Liveness::kUnknown
                            : LockOfEndedProcess(fd, &held) ? Liveness::kEnded
                            : held                          ? Liveness::kLives
                                                            : Liveness::kUnknown;
  close(fd);  // lets go of the lock of an ended process, if it was taken
  return liveness;
}

}  // namespace

ProcessIdentity Own() {
  const auto pid = static_cast<uint32_t>(getpid());
  const OwnSlot* known = own_slot.load(std::memory_order_acquire);
  if (known != nullptr && known->identity.pid == pid)
    return known->identity;
  auto* drawn = new OwnSlot{{pid, StartTimeOr(OwnStartTime()), DrawToken()}, known};
  if (own_slot.compare_exchange_strong(known, drawn, std::memory_order_acq_rel, std::memory_order_acquire))
    return drawn->identity;
  delete drawn;  // another thread of this process drew first: its draw is the one
  return known->identity;
}

bool IsOwn(const ProcessIdentity& identity) {
  return identity == Own();
}

std::filesystem::path Folder() {
  return RuntimeSocketFolder(kFolderPrefix);
}

uint32_t FolderError() {
  return RuntimeSocketFolderError(kFolderPrefix);
}

std::string ListenerPath(const ProcessIdentity& identity) {
  return PathIn(Folder(), identity, kSocketSuffix);
}

LockFolder OwnLockFolder() {
  const OwnFiles& files = own_files();
  return files.holder == getpid() ? files.folder : LockFolder{};
}

LockFolder CurrentLockFolder() {
  LockFolder here;
  const int at = OpenCurrentFolder(&here);
  if (at < 0)
    return {};
  close(at);
  return here;
}

Liveness LivenessOf(const ProcessIdentity& identity, const LockFolder& folder) {
  return LivenessIn(identity, folder);
}

Liveness LivenessOf(const ProcessIdentity& identity) {
  return LivenessIn(identity, std::nullopt);
}

int MakeLockFile(const ProcessIdentity& identity) {
  LockFolder ignored;
  return MakeLockFileIn(identity, &ignored);
}

bool HoldOwnLock() {
  const ProcessIdentity own = Own();
  const std::filesystem::path folder = Folder();
  LockFolder made;
  const int fd = MakeLockFileIn(own, &made);
  if (fd < 0)
    return false;
  OwnFiles& files = own_files();
  files = {PathIn(folder, own, kSocketSuffix), PathIn(folder, own, kLockSuffix), fd, getpid(), made};
  if (!TakeLock(fd)) {
    const int error = errno;
    RemoveOwnFiles();
    close(fd);
    files = {};
    errno = error;
    return false;
  }
  return true;
}

void RemoveOwnFiles() {
  const OwnFiles& files = own_files();
  if (files.holder != getpid())
    return;
  // The socket first: a process that looks meanwhile finds no socket whose lock could be free.
  unlink(files.socket.c_str());
  unlink(files.lock.c_str());
}

void RemoveEndedListeners() {
  const std::filesystem::path folder = Folder();
  if (folder.empty())
    return;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr)
    return;
  const int at = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::optional<ProcessIdentity> identity = IdentityNamed(entry->d_name, kLockSuffix);
    if (!identity || IsOwn(*identity))
      continue;
    // A lock file whose socket is not there may be one its maker has yet to lock: left to it.
    const std::string socket = Stem(*identity) + std::string(kSocketSuffix);
    struct stat made {};
    if (fstatat(at, socket.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(made.st_mode))
      continue;
    const int fd = openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    if (IsLockFile(fd) && LockOfEndedProcess(fd)) {
      unlinkat(at, socket.c_str(), 0);
      unlinkat(at, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

}  // namespace zr::process_identity
