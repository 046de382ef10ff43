// A package's project file: every key the stub reads, as numbers and booleans.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/common/ini_file.h"
#include "installer/sfx/extract_mgr.h"

// Parses the input in memory as an INI file, looks up a fixed list of section and key pairs, and
// runs each value found through two parsers; no result is checked, so an input fails only by
// crashing or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ini = zr::installer::INIFILE::FromMemory(std::string_view(reinterpret_cast<const char*>(data), size), 9);
  if (ini == nullptr)
    return 0;
  const std::pair<const char16_t*, const char16_t*> keys[] = {
      {u"Runtime", u"Silent"},          {u"Runtime", u"AllowChangeTarget"}, {u"Runtime", u"ExtractPath"},
      {u"Runtime", u"LaunchEXE"},       {u"Runtime", u"WaitForEXE"},        {u"Runtime", u"Execute"},
      {u"Runtime", u"CmdLine"},         {u"Options", u"AppendTimestampFolder"},
      {u"Information", u"FileCount"},
  };
  for (const auto& [section, key] : keys) {
    std::u16string value;
    if (ini->GetValue(section, key, &value)) {
      // Both parsers get the value whatever its key, so text found under ExtractPath is also tried
      // as a number.
      zr::sfx::EXTRACTMGR::ParseNumber(value);
      zr::sfx::EXTRACTMGR::ParseBoolean(value);
    }
  }
  return 0;
}
