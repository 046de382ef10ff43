// The stub's private folder below the temporary folder: "sfx-" and six characters, made by mkdtemp
// (owner only) and locked while the stub lives. A stub that is killed cannot remove its folder, so
// the next stub removes every such folder of this user that no living stub holds locked.
#pragma once

#include <filesystem>

namespace zr::sfx {

class PrivateFolder {
 public:
  // Removes the folders that killed stubs left in `temp`, then makes and locks a new one; path()
  // is empty when it could not be made.
  explicit PrivateFolder(const std::filesystem::path& temp);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder with what it holds and lets go of the lock.
  void Remove();

 private:
  std::filesystem::path path_;
  int lock_ = -1;  // the folder opened and locked
};

// Removes the private folders in `temp` that no living stub holds; the number removed.
int RemoveAbandonedPrivateFolders(const std::filesystem::path& temp);

}  // namespace zr::sfx
