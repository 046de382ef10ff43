/*
 * Locates, installs and starts the helper program. The path comes from the ZR_MACHINE_HELPER
 * macro, and a started helper runs from there, not from an installed copy.
 */
#include "platform/tests/machine_test_support.h"

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "testing/machine_root/remote_machine.h"

namespace zr::testing {

std::filesystem::path MachineHelperPath() {
  return ZR_MACHINE_HELPER;
}

std::u16string InstallMachineHelper(const std::filesystem::path& root, std::u16string_view windows_path) {
  return InstallProgram(root, windows_path, MachineHelperPath());
}

Process StartMachineHelper(const std::u16string& arguments) {
  ProcessOptions options;
  options.host_program = MachineHelperPath();
  // The leading word fills argv[0], so the first of `arguments` becomes the mode.
  options.command_line = u"machine_helper " + arguments;
  Process process;
  EXPECT_EQ(Process::Start(options, &process), ERROR_SUCCESS);
  return process;
}

}  // namespace zr::testing
