// The INF engine over any file: opening either fails with a Setup API error or gives sections whose
// every line and field can be read, none longer than the field limit.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/setupapi/setupapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = zr::fuzz::FuzzMachineRoot("inf");
  {
    std::ofstream out(root + "/fuzz.inf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  uint32_t error_line = 0;
  zr::HINF inf = zr::SetupOpenInfFile(u"C:\\fuzz.inf", u"", zr::INF_STYLE_WIN4, &error_line);
  if (inf == nullptr) return 0;
  for (const char16_t* section : {u"Version", u"Strings", u"Manufacturer", u"S", u"DestinationDirs", u"Many"}) {
    int32_t count = zr::SetupGetLineCount(inf, section);
    for (int32_t i = 0; i < count && i < 64; ++i) {
      zr::INFCONTEXT context;
      if (!zr::SetupGetLineByIndex(inf, section, static_cast<uint32_t>(i), &context)) std::abort();
      uint32_t fields = zr::SetupGetFieldCount(&context);
      for (uint32_t f = 0; f <= fields && f < 16; ++f) {
        std::u16string text;
        if (!zr::InfField(&context, f, &text) || text.size() > zr::kInfMaxField) std::abort();
        int32_t number = 0;
        zr::SetupGetIntField(&context, f, &number);
      }
    }
    zr::INFCONTEXT context;
    if (zr::SetupFindFirstLine(inf, section, u"Signature", &context)) zr::SetupFindNextMatchLine(&context, nullptr, &context);
  }
  zr::SetupOpenAppendInfFile(u"C:\\fuzz.inf", inf, &error_line);
  zr::SetupCloseInfFile(inf);
  return 0;
}
