// The helper program of the machine stand-in tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process/process.h"
#include "testing/machine_root/remote_machine.h"

namespace zr::testing {

// The host path of machine_helper.
std::filesystem::path MachineHelperPath();

// Puts machine_helper on a machine root at a Windows path and returns that path.
std::u16string InstallMachineHelper(const std::filesystem::path& root, std::u16string_view windows_path);

// Starts machine_helper with `arguments` after its name on the command line; a start that fails
// fails the test.
Process StartMachineHelper(const std::u16string& arguments);

}  // namespace zr::testing
