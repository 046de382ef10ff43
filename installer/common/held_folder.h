// A private folder held while the run that made it lives: "<prefix>" and six characters, owner
// only, marked by a lock file of a fixed name inside it on which the run holds a lock (flock) for
// the object's life. A run that is killed cannot remove its folder, but its lock goes with it: a
// later run removes the marked folders of that prefix and of this user that no living run holds.
// A folder without the mark is somebody else's (a user's "TmpPhotos", "sfx-photos") and stays.
//
// A new folder is made under a name of its own ("<prefix>", six characters, ".making"), its mark
// made and locked under another name and only then named, and the folder only then renamed to its
// own name, so a sweep never sees a mark unlocked while its run lives. A run killed before the
// folder was named leaves it under its making name, marked and unlocked: the sweep takes it too.
// Everything is done through descriptors of the folders held open, never through their host paths.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file/guarded_folder.h"

namespace zr::installer {

// The lock file that marks a folder a run made.
inline constexpr char kHeldFolderMark[] = ".zr-held-by-run";

class HeldFolder {
 public:
  // Makes, marks and locks a new folder in `windows_base`; ok() is false when it could not be made.
  HeldFolder(std::u16string_view windows_base, std::string_view prefix);
  // Lets go of the lock; the folder stays unless Remove() took it.
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The host path, for messages only: another user who owns the base folder can move the folder
  // aside and put one of its own under that name, so nothing is read or written by it. What is
  // placed in the folder is reached through folder().
  const std::filesystem::path& display_path() const { return path_; }
  // The folder, held open (not opened unless ok()).
  const GuardedFolder& folder() const { return folder_; }
  // Removes the folder with what it holds and lets go of the lock.
  void Remove();

 private:
  GuardedFolder base_;
  GuardedFolder folder_;
  std::string name_;
  std::filesystem::path path_;
  int lock_ = -1;  // the mark, opened and locked
};

// Removes the marked folders of `prefix` and six characters (and of those names with ".making") in
// `windows_base` that are this user's and that no living run holds; the number removed.
int RemoveUnheldFolders(std::u16string_view windows_base, std::string_view prefix);

}  // namespace zr::installer
