#include "platform/file/socket_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"

namespace zr {
namespace {

// "name (uid N)" of a user, or "uid N" when the user has no entry.
std::string UserText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// Whether users other than the folder's owner may write the folder `info` describes: anybody may,
// or a group that holds another user. A user's group of its own (the one a umask of 002 gives its
// new folders on systems that make one group per user) lets nobody else in.
bool OthersMayWrite(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0)
    return true;
  return (info.st_mode & S_IWGRP) != 0 && !GroupOfItsOwnerAlone(info.st_gid, info.st_uid);
}

// Why `folder` cannot be this user's owner-only folder (a real folder of this user's own that no
// other user may enter, read or write); empty when it can. The one rule for every runtime folder.
std::string ProblemWith(const std::filesystem::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0)
    return folder.string() + " cannot be had: " + std::strerror(errno);
  if (S_ISLNK(info.st_mode))
    return folder.string() + " is a link, made by " + UserText(info.st_uid);
  if (!S_ISDIR(info.st_mode))
    return folder.string() + " is not a folder; it belongs to " + UserText(info.st_uid);
  if (info.st_uid != geteuid())
    return folder.string() + " belongs to " + UserText(info.st_uid) + ", not to " + UserText(geteuid());
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return folder.string() + " is open to other users (mode " + mode + ")";
  }
  return {};
}

// Why another user could change what the canonical path `folder` names, through a folder above it
// that is neither root's nor the user's, or that others may write without the sticky bit (or with
// it, when the entry below is another user's, which they may rename away and replace); empty when
// no other user can. A folder of the user's own in another user's folder is theirs to swap.
std::string ProblemAbove(const std::filesystem::path& folder) {
  std::filesystem::path above = "/";
  for (auto part = std::next(folder.begin()); part != folder.end(); ++part) {
    const std::filesystem::path below = above / *part;
    struct stat info {};
    if (lstat(above.c_str(), &info) != 0)
      return folder.string() + " cannot be had: " + above.string() + ": " + std::strerror(errno);
    if (info.st_uid != 0 && info.st_uid != geteuid())
      return folder.string() + " lies in " + above.string() + ", which belongs to " + UserText(info.st_uid);
    if (OthersMayWrite(info)) {
      struct stat entry {};
      const bool kept = (info.st_mode & S_ISVTX) != 0 && lstat(below.c_str(), &entry) == 0 &&
                        (entry.st_uid == 0 || entry.st_uid == geteuid());
      if (!kept) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return folder.string() + " lies in " + above.string() + ", which other users may change (mode " +
               mode + ")";
      }
    }
    above = below;
  }
  return {};
}

// `folder` as a runtime folder: its canonical path when it is a real folder of the user's own with
// no rights for others, in folders no other user can change; else empty with the reason in
// `problem`. The canonical path is what is used from then on, so a link on the way, checked or not,
// is never followed again.
std::filesystem::path TrustedRuntimeFolder(std::string named, std::string* problem) {
  while (named.size() > 1 && named.back() == '/')
    named.pop_back();  // "link/" would name the link's target to lstat
  *problem = ProblemWith(named);
  if (!problem->empty())
    return {};
  char* real = realpath(named.c_str(), nullptr);
  if (real == nullptr) {
    *problem = named + " cannot be had: " + std::strerror(errno);
    return {};
  }
  const std::filesystem::path canonical = real;
  std::free(real);
  *problem = ProblemWith(canonical);
  if (problem->empty())
    *problem = ProblemAbove(canonical);
  return problem->empty() ? canonical : std::filesystem::path();
}

// The user's home folder when nobody but the user (or root) can make anything in it.
std::filesystem::path PrivateHome() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  struct stat info {};
  if (stat(found->pw_dir, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 022) != 0)
    return {};
  return found->pw_dir;
}

// Where the runtime folders go: $XDG_RUNTIME_DIR, or else the login's runtime folder
// /run/user/<uid>, each only when it is the user's own with no rights for others (a variable left
// by su names another user's folder; one others may write lets them make the names first);
// otherwise a folder in the user's home. Never a folder anyone may write, as /tmp: another user
// could make the name first there and keep this user from every window, pipe and service. A user
// with none of these has no runtime folder (empty).
std::filesystem::path JudgeRuntimeBase() {
  std::string problem;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const std::filesystem::path taken = TrustedRuntimeFolder(runtime, &problem);
    if (!taken.empty())
      return taken;
    DebugOutput("XDG_RUNTIME_DIR not taken: " + problem);
  }
  const std::filesystem::path session =
      TrustedRuntimeFolder("/run/user/" + std::to_string(geteuid()), &problem);
  if (!session.empty())
    return session;
  const std::filesystem::path home = PrivateHome();
  if (!home.empty()) {
    const std::filesystem::path folder = OwnerOnlyFolder(home / ".zr-runtime");
    if (!folder.empty())
      return folder;
  }
  DebugOutput(
      "No runtime folder for sockets: no XDG_RUNTIME_DIR of this user's own, no /run/user folder and no "
      "private home");
  return {};
}

// The runtime folder, judged once per process: every window, pipe and service of the process meets
// its peers in the one folder it started with, even when that folder's mode or owner changes later
// (its owner-only folders are still checked at each use), and a folder refused is named once. A
// process has one judgment for each value of XDG_RUNTIME_DIR and each user it runs as: its tests
// change the one, and a child that drops to another user the other.
std::filesystem::path RuntimeBase() {
  static std::mutex mutex;
  using Key = std::pair<std::optional<std::string>, uid_t>;
  static auto* judged = new std::map<Key, std::filesystem::path>;  // lives as long as the process
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const Key key{runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt, geteuid()};
  std::lock_guard lock(mutex);
  if (const auto it = judged->find(key); it != judged->end())
    return it->second;
  const std::filesystem::path base = JudgeRuntimeBase();
  judged->emplace(key, base);
  return base;
}

// A descriptor held open on an owner-only folder for the life of the process, so that a socket in
// it can be named "/proc/self/fd/<n>/<name>", short whatever the folder's own path: the name is
// resolved through the folder checked here, and no other folder of a shorter name is needed that
// another user could make first. -1 when the folder is not this user's owner-only folder.
int HeldFolder(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static auto* held = new std::map<std::filesystem::path, int>;  // open until the process ends
  std::lock_guard lock(mutex);
  if (const auto it = held->find(folder); it != held->end()) {
    // Still the folder of that name? One made anew since (a test's fresh runtime folder) is held
    // as well. The old descriptor stays open: a path handed out before may still name it, and its
    // number must not come to mean another file.
    struct stat now {};
    struct stat kept {};
    if (lstat(folder.c_str(), &now) == 0 && fstat(it->second, &kept) == 0 && now.st_dev == kept.st_dev &&
        now.st_ino == kept.st_ino)
      return it->second;
    held->erase(it);
  }
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    close(fd);
    DebugOutput("Owner-only folder refused: " + folder.string() + " changed owner or rights");
    return -1;
  }
  (*held)[folder] = fd;
  return fd;
}

}  // namespace

std::filesystem::path OwnerOnlyFolder(const std::filesystem::path& folder) {
  mkdir(folder.c_str(), 0700);
  const std::string problem = ProblemWith(folder);
  if (problem.empty())
    return folder;
  DebugOutput("Owner-only folder refused: " + problem);
  return {};
}

namespace {

// The owner-only folder "<prefix>-<uid>" in the runtime folder `base`, made when missing.
std::filesystem::path RuntimeFolderIn(const std::filesystem::path& base, std::string_view prefix) {
  return OwnerOnlyFolder(base / (std::string(prefix) + '-' + std::to_string(geteuid())));
}

}  // namespace

std::filesystem::path RuntimeSocketFolder(std::string_view prefix) {
  const std::filesystem::path base = RuntimeBase();
  if (base.empty())
    return {};
  return RuntimeFolderIn(base, prefix);
}

bool GroupOfItsOwnerAlone(gid_t group, uid_t owner) {
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found_user = nullptr;
  if (getpwuid_r(owner, &user, buffer.data(), buffer.size(), &found_user) != 0 || found_user == nullptr ||
      user.pw_gid != group)
    return false;
  const std::string name = user.pw_name;
  std::vector<char> group_buffer(65536);
  struct group entry {};
  struct group* found_group = nullptr;
  if (getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
      found_group == nullptr)
    return false;
  for (char** member = entry.gr_mem; *member != nullptr; ++member) {
    if (name != *member)
      return false;
  }
  // Nobody else may have it as the group of its own: the user list is walked once, under a lock,
  // since the walk's place is shared by the whole process.
  static std::mutex walk_mutex;
  const std::lock_guard<std::mutex> lock(walk_mutex);
  bool alone = true;
  setpwent();
  passwd other{};
  passwd* next = nullptr;
  int walked = 0;
  while ((walked = getpwent_r(&other, buffer.data(), buffer.size(), &next)) == 0 && next != nullptr) {
    if (other.pw_gid == group && other.pw_uid != owner) {
      alone = false;
      break;
    }
  }
  endpwent();
  // A list that could not be read to its end may hide another member.
  if (walked != 0 && walked != ENOENT)
    alone = false;
  return alone;
}

// Why another user could make `path` lead elsewhere from one look-up to the next: a link met on
// the way (at any hop) lies in a folder, or is an entry, that user may change; empty when none.
// Each link's folder is reached as the system reaches it, so the judgement holds for the path as
// given, not only for where it led when looked at.
std::string ProblemWithLinksOn(const std::filesystem::path& path) {
  constexpr int kMostLinks = 40;  // as the system's own look-up
  std::error_code ec;
  std::filesystem::path reached =
      path.is_absolute() ? std::filesystem::path("/") : std::filesystem::current_path(ec);
  if (ec)
    return path.string() + " cannot be had: " + ec.message();
  std::vector<std::filesystem::path> rest(std::next(path.begin(), path.has_root_directory() ? 1 : 0),
                                          path.end());
  std::reverse(rest.begin(), rest.end());  // the next part is taken from the back
  int links = 0;
  while (!rest.empty()) {
    const std::filesystem::path part = rest.back();
    rest.pop_back();
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      reached = reached.parent_path();
      continue;
    }
    const std::filesystem::path next = reached / part;
    struct stat info {};
    if (lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      reached = next;  // a missing part is told by the look-up of the whole
      continue;
    }
    if (++links > kMostLinks)
      return path.string() + " goes through too many links";
    if (const std::string problem = ProblemAbove(next); !problem.empty())
      return path.string() + " goes through the link " + next.string() +
             ", which others may change: " + problem;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(next.c_str(), target.data(), PATH_MAX);
    if (length <= 0)
      return next.string() + " cannot be read: " + std::strerror(errno);
    const std::filesystem::path led(std::string(target.data(), static_cast<size_t>(length)));
    if (led.is_absolute())
      reached = "/";
    for (auto it = led.end(); it != led.begin();) {
      --it;
      if (!it->has_root_directory() && !it->empty() && *it != "/")
        rest.push_back(*it);
    }
  }
  return {};
}

std::string ProblemForOthersIn(const std::filesystem::path& folder) {
  if (std::string problem = ProblemWithLinksOn(folder); !problem.empty())
    return problem;
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr)
    return folder.string() + " cannot be had: " + std::strerror(errno);
  const std::filesystem::path canonical = real;
  std::free(real);
  struct stat info {};
  if (lstat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return canonical.string() + " is no folder";
  if (info.st_uid != 0 && info.st_uid != geteuid())
    return canonical.string() + " belongs to " + UserText(info.st_uid);
  if (OthersMayWrite(info)) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return canonical.string() + " is open to other users (mode " + mode + ")";
  }
  return ProblemAbove(canonical);
}

std::string FittingSocketPath(const std::filesystem::path& folder, std::string_view name) {
  if (folder.empty() || name.empty())
    return {};
  const std::string path = (folder / name).string();
  if (path.size() < sizeof(sockaddr_un::sun_path))
    return path;
  const int fd = HeldFolder(folder);
  if (fd < 0)
    return {};
  const std::string held = "/proc/self/fd/" + std::to_string(fd) + "/";
  // Whether the name is hashed must not hang on this process's descriptor number, so that every
  // process picks the same file: room is counted for the longest number.
  constexpr size_t kLongestHeld = sizeof("/proc/self/fd/4294967295/") - 1;
  if (kLongestHeld + name.size() < sizeof(sockaddr_un::sun_path))
    return held + std::string(name);
  uint64_t hash = 1469598103934665603ull;  // FNV-1a: the same on every run and in every process
  for (const unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char file[32];
  std::snprintf(file, sizeof(file), "%016llx.sock", static_cast<unsigned long long>(hash));
  return held + file;
}

uint32_t RuntimeSocketFolderError(std::string_view prefix) {
  // The runtime folder is looked for once, so a refused one is named in one debugger line.
  const std::filesystem::path base = RuntimeBase();
  if (base.empty())
    return ERROR_PATH_NOT_FOUND;
  return RuntimeFolderIn(base, prefix).empty() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

socklen_t FillSocketAddress(std::string_view path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path))
    return 0;
  std::memcpy(address->sun_path, path.data(), path.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

bool SocketPeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return false;
  return peer.uid == geteuid() || peer.uid == 0;
}

}  // namespace zr
