#include "platform/file/trust_rule.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zr {

std::string UserText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool RunTrustsUser(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

namespace {

// Whether users other than the folder's owner may write the folder `info` describes: anybody may,
// or a group that holds another user. A user's group of its own (the one a umask of 002 gives its
// new folders on systems that make one group per user) lets nobody else in.
bool OthersMayWrite(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0)
    return true;
  return (info.st_mode & S_IWGRP) != 0 && !GroupOfItsOwnerAlone(info.st_gid, info.st_uid);
}

}  // namespace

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

// Why another user could change what the canonical path `folder` names, through a folder above it
// that is neither root's nor the user's, or that others may write without the sticky bit (or with
// it, when the entry below is another user's, which they may rename away and replace); empty when
// no other user can. A folder of the user's own in another user's folder is theirs to swap.
std::string ProblemForOthersAbove(const std::filesystem::path& folder) {
  std::filesystem::path above = "/";
  for (auto part = std::next(folder.begin()); part != folder.end(); ++part) {
    const std::filesystem::path below = above / *part;
    struct stat info {};
    if (lstat(above.c_str(), &info) != 0)
      return folder.string() + " cannot be had: " + above.string() + ": " + std::strerror(errno);
    if (!RunTrustsUser(info.st_uid))
      return folder.string() + " lies in " + above.string() + ", which belongs to " + UserText(info.st_uid);
    if (OthersMayWrite(info)) {
      struct stat entry {};
      const bool kept =
          (info.st_mode & S_ISVTX) != 0 && lstat(below.c_str(), &entry) == 0 && RunTrustsUser(entry.st_uid);
      if (!kept)
        return folder.string() + " lies in " + above.string() + ", which other users may change (mode " +
               ModeText(info.st_mode) + ")";
    }
    above = below;
  }
  return {};
}

namespace {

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
    if (const std::string problem = ProblemForOthersAbove(next); !problem.empty())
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

}  // namespace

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
  if (!RunTrustsUser(info.st_uid))
    return canonical.string() + " belongs to " + UserText(info.st_uid);
  if (OthersMayWrite(info))
    return canonical.string() + " is open to other users (mode " + ModeText(info.st_mode) + ")";
  return ProblemForOthersAbove(canonical);
}

std::string ProblemForOthersWith(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return std::string("cannot be had: ") + std::strerror(errno);
  if (!RunTrustsUser(info.st_uid))
    return "belongs to " + UserText(info.st_uid);
  if (OthersMayWrite(info))
    return "is open to other users (mode " + ModeText(info.st_mode) + ")";
  return {};
}

}  // namespace zr
