// A disc's "setup.ini" over any bytes, read by Setup's copy of the INI reader: the [OS] section's
// families decide on every Windows generation, the decorated lookups of that copy included, and
// the lines read stay within the reader's limits.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/common/ini_file.h"
#include "installer/setup/os_allow_list.h"
#include "platform/machine/windows_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("os_allow_list");
  const std::u16string path = u"D:\\setup.ini";
  const std::filesystem::path host = zr::MapWindowsPath(path);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (int generation : {17, 25}) zr::setup::SetupIniAllows(path, generation);

  using zr::installer::INIFILE;
  INIFILE ini(path, 0x0411, 0, zr::installer::IniFlavor::kSetup);
  std::u16string out;
  for (int32_t i = 0; i < 8 && ini.GetLine(u"OS", i, &out); ++i) {
    if (out.size() > INIFILE::kMaxLine) std::abort();
    ini.GetLineField(u"OS", i, 0, &out);
    if (out.size() > INIFILE::kMaxFieldText) std::abort();
  }
  return 0;
}
