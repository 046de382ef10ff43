// The helper program of the machine stand-in tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/machine_root/remote_machine.h"

namespace zr::testing {

// The host path of machine_helper.
std::filesystem::path MachineHelperPath();

// Puts machine_helper on a machine root at a Windows path and returns that path.
std::u16string InstallMachineHelper(const std::filesystem::path& root, std::u16string_view windows_path);

}  // namespace zr::testing
