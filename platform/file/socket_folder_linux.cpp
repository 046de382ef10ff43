#include "platform/file/socket_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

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
  if ((info.st_mode & 077) != 0)
    return folder.string() + " is open to other users (mode " + ModeText(info.st_mode) + ")";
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
    *problem = ProblemForOthersAbove(canonical);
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
  if (const std::optional<std::string> runtime = EnvironmentValue("XDG_RUNTIME_DIR");
      runtime && runtime->starts_with('/')) {
    const std::filesystem::path taken = TrustedRuntimeFolder(*runtime, &problem);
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
  const Key key{EnvironmentValue("XDG_RUNTIME_DIR"), geteuid()};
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
