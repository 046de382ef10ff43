#include "platform/file/profile_folders.h"

#include <sys/fsuid.h>
#include <sys/stat.h>

#include <cerrno>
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
  setfsgid(info.st_gid);
  setfsuid(info.st_uid);
  if (FsUid() == info.st_uid && FsGid() == info.st_gid)
    return;
  // Not taken (a run without the right to change its identity, or an owner this namespace cannot
  // name): a plain user's run has no right over the profile beyond its own and acts as itself, but
  // root would reach and make there what the owner could not, and does nothing.
  setfsuid(own_uid_);
  setfsgid(own_gid_);
  taken_ = false;
  if (own_uid_ == 0)
    error_ = ERROR_ACCESS_DENIED;
}

ActingAsProfileOwner::~ActingAsProfileOwner() {
  // Back to the thread's own identity, which is always allowed: it is the identity the thread's
  // effective ids gave it.
  if (taken_) {
    setfsuid(own_uid_);
    setfsgid(own_gid_);
  }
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
