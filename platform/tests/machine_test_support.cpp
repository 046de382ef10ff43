#include "platform/tests/machine_test_support.h"

#include "testing/machine_root/remote_machine.h"

namespace zr::testing {

std::filesystem::path MachineHelperPath() {
  return ZR_MACHINE_HELPER;
}

std::u16string InstallMachineHelper(const std::filesystem::path& root, std::u16string_view windows_path) {
  return InstallProgram(root, windows_path, MachineHelperPath());
}

}  // namespace zr::testing
