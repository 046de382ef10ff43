// Setup: the launcher at the root of the install disc.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/setup/setup_launcher.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
  try {
    // Comes first so that everything RunSetup does happens with the process already marked as
    // 32-bit.
    zr::SetProcessIs32Bit(true);
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(zr::Utf8ToUtf16(argv[i]));
    std::error_code ec;
    // The folder comes from the running executable, so neither the current folder nor the way
    // Setup was called can change it.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return 0;
    return zr::setup::RunSetup(zr::ToWindowsPath(self.parent_path()), arguments);
  } catch (const std::exception&) {
    return 0;
  }
}
