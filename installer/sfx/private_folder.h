// The stub's private folder below the temporary folder: "sfx-" and six characters, made owner only,
// marked and locked while the stub lives (installer/common/held_folder.h). A stub that is killed
// cannot remove its folder, so the next stub removes every such marked folder of this user that no
// living stub holds locked; an unmarked folder of that name is the user's and stays.
#pragma once

#include <filesystem>
#include <string_view>

#include "installer/common/held_folder.h"

namespace zr::sfx {

class PrivateFolder {
 public:
  // Removes the folders that killed stubs left in `temp`, then makes and locks a new one; ok() is
  // false when it could not be made.
  explicit PrivateFolder(std::u16string_view temp);

  bool ok() const { return folder_.ok(); }
  // For messages only (see HeldFolder::display_path).
  const std::filesystem::path& display_path() const { return folder_.display_path(); }
  // The folder itself, held open: what the stub writes there goes through it.
  const GuardedFolder& folder() const { return folder_.folder(); }
  // Removes the folder with what it holds and lets go of the lock.
  void Remove() { folder_.Remove(); }

 private:
  installer::HeldFolder folder_;
};

// Removes the private folders in `temp` that no living stub holds; the number removed.
int RemoveAbandonedPrivateFolders(std::u16string_view temp);

}  // namespace zr::sfx
