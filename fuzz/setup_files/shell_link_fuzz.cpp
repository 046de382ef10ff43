// A shortcut file over any bytes, read as the installer reads the links it finds: the read either
// refuses the file or gives fields that save and read back exactly as they were read, and nothing
// read holds a line break that would start another field when saved.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/shell/shell_link.h"

namespace {

bool Same(const zr::ShellLink& a, const zr::ShellLink& b) {
  return a.target == b.target && a.arguments == b.arguments && a.description == b.description &&
         a.icon_location == b.icon_location && a.icon_index == b.icon_index && a.working_folder == b.working_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("shell_link", true);
  const std::filesystem::path host = zr::MapWindowsPath(u"C:\\Links\\App \u00e9\u65e5.lnk");
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  zr::ShellLink link;
  const uint32_t read = zr::LoadShellLink(u"C:\\Links\\App \u00e9\u65e5.lnk", &link);
  if (read != zr::ERROR_SUCCESS) {
    if (read != zr::ERROR_BAD_FORMAT) std::abort();
    return 0;
  }
  if (zr::SaveShellLink(u"C:\\Links\\copy.lnk", link) != zr::ERROR_SUCCESS) std::abort();
  zr::ShellLink again;
  if (zr::LoadShellLink(u"C:\\Links\\copy.lnk", &again) != zr::ERROR_SUCCESS || !Same(link, again)) std::abort();
  return 0;
}
