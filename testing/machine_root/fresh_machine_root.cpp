/*
 * Creates a uniquely named temporary folder, lays out the Windows folders in it and makes it the
 * process's machine root until the destructor puts the former root back. The root is shared by the
 * whole process, so nested objects must end in reverse order. Map and WriteFile pass no root of
 * their own, so they follow the root in force, not path_.
 */
#include "testing/machine_root/fresh_machine_root.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/base/environment.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::testing {

void FreshMachineRoot::LayOut(const std::filesystem::path& root) {
  const std::string user = Utf16ToUtf8(UserName());
  const std::vector<std::string> folders = {
      "Windows/System32",
      "Windows/SysWOW64",
      "Windows/Temp",
      "Windows/Fonts",
      "Windows/TWAIN_64",
      "Program Files/Common Files",
      "Program Files (x86)",
      "ProgramData/Microsoft/Windows/Start Menu",
      "Users/Public/Documents",
      "Users/" + user + "/AppData/Local/Temp",
      "Users/" + user + "/AppData/Roaming",
      "Users/" + user + "/Documents",
      "Users/" + user + "/Desktop",
  };
  // Creates missing parents and accepts folders that exist, so laying out the same root twice does
  // no harm.
  for (const auto& folder : folders) std::filesystem::create_directories(root / folder);
}

FreshMachineRoot::FreshMachineRoot() {
  const std::optional<std::string> tmp = EnvironmentValue("TMPDIR");
  std::string pattern = (tmp && !tmp->empty() ? *tmp : std::string("/tmp")) + "/zr-machine-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
  // character.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a machine root");
  path_ = buffer.data();
  LayOut(path_);
  previous_ = MachineRoot();
  SetMachineRoot(path_);
}

FreshMachineRoot::~FreshMachineRoot() {
  SetMachineRoot(previous_);
  // With no former root the variable is removed, so that child processes started later do not
  // inherit the path of this folder.
  if (previous_.empty()) zr::SetEnvironmentValue("ZR_MACHINE_ROOT", std::nullopt);
  if (!EnvironmentValue("ZR_KEEP_MACHINE_ROOT")) {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
}

std::filesystem::path FreshMachineRoot::Map(std::u16string_view windows_path) const {
  return MapWindowsPath(windows_path);
}

std::filesystem::path FreshMachineRoot::WriteFile(std::u16string_view windows_path,
                                                  std::string_view contents) const {
  const std::filesystem::path target = Map(windows_path);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return target;
}

}  // namespace zr::testing
