// A private folder held while the program that made it lives: "<prefix>" and six characters made
// by mkdtemp (owner only), opened and locked (flock) for the object's life. A program that is
// killed cannot remove its folder, but its lock goes with it: a later run removes every folder of
// that prefix and of this user that no living process holds locked.
#pragma once

#include <filesystem>
#include <string_view>

namespace zr::installer {

class HeldFolder {
 public:
  // Makes and locks a new folder in `base`; path() is empty when it could not be made.
  HeldFolder(const std::filesystem::path& base, std::string_view prefix);
  // Lets go of the lock; the folder stays unless Remove() took it.
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder with what it holds and lets go of the lock.
  void Remove();

 private:
  std::filesystem::path path_;
  int lock_ = -1;  // the folder opened and locked
};

// Removes the folders of `prefix` and six characters in `base` that are this user's and that no
// living process holds; the number removed.
int RemoveUnheldFolders(const std::filesystem::path& base, std::string_view prefix);

}  // namespace zr::installer
