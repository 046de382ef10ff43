// What a run makes and changes in the profile of the user it works for, done as that user would do it.
//
// A program that runs with every right for a user (a package elevated for them, root working in their
// profile) still keeps what it keeps in that profile for them: the folders on the way to their
// temporary folder, their key container. Made with the run's own identity, such a folder would be the
// run's (root's), and the user's own programs could then make nothing in it; handed to the user
// afterwards, it would be whatever lay at its name by then, which the user may choose, such as the
// run's own private folder moved onto the way. So the thread takes the profile owner's file-system
// identity and the owner's group in place of the run's own (setfsuid, and the group calls made on the
// calling thread alone) and reaches, makes and changes there only what the owner could, and what it
// makes is the owner's from the start.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"

namespace zr {

// The user's profile (KnownFolder::kUserProfile) held, and its owner's file-system identity taken by
// the calling thread while this lives. The profile is reached without passing a link, and made where
// it is missing when `create` is set (as the run itself: its folder above is the machine's). A run
// that is the profile's owner already, or that may take no other identity and is no root, acts as
// itself; a root run whose identity could not be changed does nothing (error()).
class ZR_VISIBLE ActingAsProfileOwner {
 public:
  explicit ActingAsProfileOwner(bool create);
  ~ActingAsProfileOwner();
  ActingAsProfileOwner(const ActingAsProfileOwner&) = delete;
  ActingAsProfileOwner& operator=(const ActingAsProfileOwner&) = delete;

  // ERROR_SUCCESS when the profile is held and the thread acts as its owner; else why not (the
  // profile's opening error, or ERROR_ACCESS_DENIED where the identity could not be taken).
  uint32_t error() const { return error_; }

  // The folder `rest` (a Windows path relative to the profile, parts split by '\') reached from the
  // profile one part at a time without passing a link, the parts missing made when `create` is set:
  // all of it with the owner's identity. Not opened when error() is not ERROR_SUCCESS.
  GuardedFolder Below(std::u16string_view rest, bool create) const;

 private:
  // The owner's group taken as the thread's only one, real, effective and saved alike; false when it
  // could not be read or taken. GiveBackOwnGroups undoes it, and the file-system group with it.
  bool TakeOwnersGroup(gid_t gid);
  void GiveBackOwnGroups();

  GuardedFolder profile_;
  uint32_t error_ = ERROR_PATH_NOT_FOUND;
  uid_t own_uid_ = 0;  // the thread's own file-system identity, given back at the end
  gid_t own_gid_ = 0;
  bool taken_ = false;
  std::vector<gid_t> own_groups_;  // the thread's own groups while it acts as the owner
  gid_t own_gids_[3] = {};         // its real, effective and saved group
  bool groups_dropped_ = false;    // the thread's groups were dropped
  bool gids_taken_ = false;        // and its gids are the owner's
};

// The part of the Windows path `path` below the user's profile (without the separator), or false when
// `path` does not lie strictly below the profile.
ZR_VISIBLE bool BelowProfile(std::u16string_view path, std::u16string_view* rest);

// Makes the folders of `folder` that are missing below the user's profile, with the profile owner's
// identity (ActingAsProfileOwner), so that a run for them (an elevated package making their temporary
// folder) leaves them nothing of its own on their way. The profile itself is not made.
// ERROR_SUCCESS when the folder is there afterwards; ERROR_BAD_PATHNAME for a folder that does not
// lie below the profile; else the error of the profile's opening or of the making.
ZR_VISIBLE uint32_t MakeFoldersInProfile(std::u16string_view folder);

}  // namespace zr
