// The INI reader over any bytes: parsing and decorated lookups of every section found must not
// crash or read outside the image, and values keep the reader's limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer/common/ini_file.h"
#include "fuzz/setup_files/fuzz_machine_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("ini");
  using zr::installer::INIFILE;
  auto ini = INIFILE::FromMemory(std::string_view(reinterpret_cast<const char*>(data), size), 0x0411, 0x0409);
  std::u16string out;
  for (const auto& section : ini->sections()) {
    for (int32_t i = 0; i < 4 && ini->GetLine(section.name, i, &out); ++i) {
      if (out.size() > INIFILE::kMaxLine) std::abort();
      ini->GetLineField(section.name, i, 1, &out);
      ini->GetLineField(section.name, i, 0, &out);
    }
    ini->GetValue(section.name, u"key", &out, 0x00C0);
    ini->GetValueField(section.name, u"key", 2, &out);
  }
  return 0;
}
