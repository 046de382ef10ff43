#include "platform/file/profile_folders.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// setfsuid and setfsgid answer the identity the thread had before the call, whether they changed it
// or not: only a second call tells what the thread holds now.
uid_t FsUid() {
  return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}
gid_t FsGid() {
  return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
}

// The thread's groups: the C library's setters change every thread of the process, these the calling
// thread alone, as setfsuid does.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}
bool SetThreadGids(gid_t real, gid_t effective, gid_t saved) {
  return syscall(SYS_setresgid, real, effective, saved) == 0;
}

}  // namespace

ActingAsProfileOwner::ActingAsProfileOwner(bool create)
    // The profile is its user's, and so is what is kept in it: a run for them changes it as they
    // would, whoever else the judgement would trust.
    : profile_(GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kAsProfileOwner,
                                           KnownFolderPath(KnownFolder::kUserProfile),
                                           create ? GuardedFolder::kCreate : 0)),
      own_uid_(FsUid()),
      own_gid_(FsGid()) {
  struct stat info {};
  if (!profile_.ok()) {
    error_ = profile_.error();
    return;
  }
  if (fstat(profile_.fd(), &info) != 0) {
    error_ = WinErrorFromErrno(errno);
    return;
  }
  error_ = ERROR_SUCCESS;
  if (info.st_uid == own_uid_)
    return;
  taken_ = true;
  // The owner's group and none of the run's own: a root run's group 0 kept beside the owner's user
  // would reach what the owner could not, and would show this process as one of the owner's holding
  // root's group to every run that judges a folder meanwhile. The groups go before the user, and come
  // back after it, so that the thread is never the owner with the run's groups.
  if (TakeOwnersGroup(info.st_gid)) {
    setfsuid(info.st_uid);
    if (FsUid() == info.st_uid && FsGid() == info.st_gid)
      return;
  }
  // Not taken (a run without the right to change its identity, or an owner this namespace cannot
  // name): a plain user's run has no right over the profile beyond its own and acts as itself, but
  // root would reach and make there what the owner could not, and does nothing.
  setfsuid(own_uid_);
  GiveBackOwnGroups();
  taken_ = false;
  if (own_uid_ == 0)
    error_ = ERROR_ACCESS_DENIED;
}

ActingAsProfileOwner::~ActingAsProfileOwner() {
  // Back to the thread's own identity, which is always allowed: it is the identity the thread's
  // effective ids gave it.
  if (taken_) {
    setfsuid(own_uid_);
    GiveBackOwnGroups();
  }
}

bool ActingAsProfileOwner::TakeOwnersGroup(gid_t gid) {
  const int count = getgroups(0, nullptr);
  own_groups_.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count < 0 || getgroups(count, own_groups_.data()) != count ||
      getresgid(&own_gids_[0], &own_gids_[1], &own_gids_[2]) != 0)
    return false;
  groups_dropped_ = SetThreadGroups({});
  gids_taken_ = groups_dropped_ && SetThreadGids(gid, gid, gid);
  if (gids_taken_)
    return true;
  GiveBackOwnGroups();
  // A root run that keeps its groups would act as the owner with root's group: it does nothing. Any
  // other run holds no group the owner's programs could not reach through it, and changes only its
  // file-system group.
  if (own_uid_ == 0)
    return false;
  setfsgid(gid);
  return true;
}

void ActingAsProfileOwner::GiveBackOwnGroups() {
  // A thread that cannot get its own groups back would go on as root with the owner's group, and
  // what it made later anywhere would be theirs to reach: the process ends rather.
  if (gids_taken_ && !SetThreadGids(own_gids_[0], own_gids_[1], own_gids_[2]))
    std::abort();
  if (groups_dropped_ && !SetThreadGroups(own_groups_))
    std::abort();
  gids_taken_ = false;
  groups_dropped_ = false;
  setfsgid(own_gid_);
}

GuardedFolder ActingAsProfileOwner::Below(std::u16string_view rest, bool create) const {
  if (error_ != ERROR_SUCCESS)
    return GuardedFolder();
  GuardedFolder held = profile_.Duplicate();
  while (held.ok() && !rest.empty()) {
    const size_t cut = rest.find(u'\\');
    const std::string part = Utf16ToUtf8(rest.substr(0, cut));
    rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    held = held.Child(part, create ? GuardedFolder::kCreate : 0);
  }
  return held;
}

bool BelowProfile(std::u16string_view path, std::u16string_view* rest) {
  const std::u16string profile = KnownFolderPath(KnownFolder::kUserProfile);
  if (path.size() <= profile.size() + 1 || !EqualsNoCase(path.substr(0, profile.size()), profile) ||
      path[profile.size()] != u'\\')
    return false;
  *rest = path.substr(profile.size() + 1);
  return true;
}

uint32_t MakeFoldersInProfile(std::u16string_view folder) {
  std::u16string_view rest;
  if (!BelowProfile(folder, &rest))
    return ERROR_BAD_PATHNAME;
  const ActingAsProfileOwner owner(false);
  if (owner.error() != ERROR_SUCCESS)
    return owner.error();
  const GuardedFolder made = owner.Below(rest, true);
  return made.ok() ? ERROR_SUCCESS : made.error();
}

}  // namespace zr
