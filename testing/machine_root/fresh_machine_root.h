// A new, empty Windows computer for one test: a temporary folder with the standard folders,
// set as the machine root of the process (and ZR_MACHINE_ROOT for its children) while the object
// lives. The folder is removed afterwards unless ZR_KEEP_MACHINE_ROOT is set.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zr::testing {

class FreshMachineRoot {
 public:
  FreshMachineRoot();
  ~FreshMachineRoot();
  FreshMachineRoot(const FreshMachineRoot&) = delete;
  FreshMachineRoot& operator=(const FreshMachineRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The host path of a Windows path on this root.
  std::filesystem::path Map(std::u16string_view windows_path) const;
  // Writes a file at a Windows path, creating its folders.
  std::filesystem::path WriteFile(std::u16string_view windows_path, std::string_view contents) const;

  // Builds the standard folders of a Windows computer under `root`.
  static void LayOut(const std::filesystem::path& root);

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace zr::testing
