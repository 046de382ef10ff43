/*
 * Matches a Windows generation code against the family keys of an [OS] section. SetupIniAllows
 * reads the keys line by line and KeyAllowsGeneration looks each one up in a fixed table of code
 * ranges. The first key that covers the code settles the answer.
 */
#include "installer/setup/os_allow_list.h"

#include <string>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::setup {
namespace {

// Covers the codes from `first` to `last`, both included, plus `other`. XP32 thus takes 2 and 3
// but not 258.
struct Family {
  std::u16string_view key;
  int first;
  int last;
  int other;  // a second single code, or 0
};

// XP32 also takes 32-bit Server 2003 (3); XP64 is 64-bit XP (258) and 64-bit Server 2003 (259).
constexpr Family kFamilies[] = {
    {u"2K", 1, 1, 0},
    {u"XP32", 2, 2, 3},
    {u"XP64", 258, 259, 0},
    {u"VISTA32", 4, 256, 0},
    {u"VISTA64", 260, 288, 0},
};

// Folds only a to z, which is enough because the table's keys are plain ASCII.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool KeyAllowsGeneration(std::u16string_view key, int generation) {
  for (const Family& family : kFamilies) {
    if (!SameNoCase(key, family.key)) continue;
    return (generation >= family.first && generation <= family.last) ||
           (family.other != 0 && generation == family.other);
  }
  return false;
}

bool SetupIniAllows(std::u16string_view ini_path, int generation) {
  installer::QVAPI qvapi;
  if (!qvapi.FileExists(ini_path, false)) return true;
  const uint32_t language = ReadSystemInfo().user_language;
  installer::INIFILE ini(ini_path, language, 0, installer::IniFlavor::kSetup);
  std::u16string key;
  bool any_line = false;
  // Field 0 is the part before any "=", so "VISTA32=Windows Vista and later" is read as VISTA32.
  for (int32_t index = 0; ini.GetLineField(u"OS", index, 0, &key); ++index) {
    // Set before the key is checked: a section holding nothing but an unknown key counts as a list
    // and refuses.
    any_line = true;
    installer::QVAPI::Trim(key, u" \t");
    if (KeyAllowsGeneration(key, generation)) return true;
  }
  return !any_line;
}

}  // namespace zr::setup
