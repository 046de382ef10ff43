// The owner's settings file "deployer32.ini" over any bytes, read as its two readers read it: the
// trusted publishers' fingerprints and the product line's folders. Every entry read is one line's
// text: no entry holds a line feed, and a fingerprint is exactly 64 hexadecimal digits.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/engine/deployer_settings.h"
#include "installer/engine/printer/zrprnapi_catalog.h"
#include "installer/engine/script/folder_verbs.h"

namespace engine = zr::installer::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = std::filesystem::path(zr::fuzz::FuzzMachineRoot("deployer_settings")) / "deployer32.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  engine::SetDeployerSettingsPath(file);
  for (const char* section : {"[RemoveAll]", "[TrustedPublishers]", "[removeall]", "[]", ""}) {
    for (const std::string& entry : engine::DeployerSettingsEntries(section)) {
      if (entry.empty() || entry.find('\n') != std::string::npos) std::abort();
    }
  }
  for (const std::string& fingerprint : engine::TrustedPublisherFingerprints()) {
    if (fingerprint.size() != 64 || fingerprint.find_first_not_of("0123456789ABCDEF") != std::string::npos) std::abort();
  }
  for (const std::u16string& folder : engine::ProductLineFolders()) {
    if (folder.empty()) std::abort();
  }
  return 0;
}
