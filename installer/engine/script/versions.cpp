/*
 * Turns versions and dates from description files, INI files and INFs into packed numbers that can
 * be compared directly, and checks the registry for .NET Framework releases. The readers fetch a
 * text, cut it into decimal numbers with LeadingNumber or DottedParts and pack them with the most
 * significant part on top. Packed layouts differ between readers, so a number may be compared only
 * with one from the same reader. Path overloads open the file and pass it to the overload that
 * takes an INIFILE.
 */
#include "installer/engine/script/versions.h"

#include <array>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/common/ini_file.h"
#include "installer/common/registry_utils.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// A printer description is a few hundred kilobytes; a larger file is no such text.
constexpr size_t kMaxDescriptionBytes = 64u << 20;

// The decimal number at the start of a text (0 without one), as atoi reads it.
uint32_t LeadingNumber(std::u16string_view text) {
  // The value is capped after each digit, so the 64-bit sum cannot overflow: "4294967296" gives
  // 0xFFFFFFFF. Reading stops at the first character that is not a digit, and "12a" gives 12.
  uint64_t value = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  return static_cast<uint32_t>(value);
}

// Up to four decimal parts of a dotted text, left to right, empty parts skipped.
std::array<uint32_t, 4> DottedParts(std::u16string_view text) {
  std::array<uint32_t, 4> parts{};
  size_t filled = 0;
  size_t start = 0;
  // "1..3" gives 1, 3, 0, 0, as the empty part takes no place; a part without digits does take
  // one, as 0. The `<=` lets a text that ends in a dot finish normally, since `start` then equals
  // the length.
  while (start <= text.size() && filled < parts.size()) {
    size_t dot = text.find(u'.', start);
    if (dot == std::u16string_view::npos) dot = text.size();
    const std::u16string_view part = text.substr(start, dot - start);
    if (!part.empty()) parts[filled++] = LeadingNumber(part);
    start = dot + 1;
  }
  return parts;
}

std::u16string Trimmed(std::u16string text) {
  QVAPI::Trim(text, u" \t\r\n\"");
  return text;
}

// `at_least` is for values that grow with each release; the install flags have to match exactly.
bool DotNetValueIs(const char16_t* key, const char16_t* value, uint32_t minimum, bool at_least) {
  const uint32_t found = GetRegValueLongLocal(RegKey(RegRoot::kLocalMachine), key, value, 0, zr::kKeyRead);
  return at_least ? found >= minimum : found == minimum;
}

}  // namespace

uint32_t GetVhVersionDate(const QVAPI& api, std::u16string_view path) {
  // The common reader takes a two-digit year from "03-15-2012"; the date is read here in full.
  (void)api;
  const std::filesystem::path host = MapWindowsPath(path);
  std::string bytes;
  uint32_t packed = 0;
  if (host.empty() || ReadRegularFile(host, kMaxDescriptionBytes, &bytes) != 0) return packed;
  std::istringstream in(bytes);
  std::string line;
  // The loop runs on after a match, so a later date replaces an earlier one.
  while (std::getline(in, line)) {
    line = line.substr(0, 259);
    if (line.size() < 10 || !EqualsNoCase(std::string_view(line).substr(0, 10), "*VHVersion")) continue;
    ARGLIST list;
    // Splitting at the brackets leaves the date as the second piece: "*VHVersion: [03-15-2012]"
    // gives "*VHVersion: " and "03-15-2012".
    list.SplitA(line.c_str(), "[]");
    if (list.count < 2) continue;
    const std::u16string date = Utf8ToUtf16(list.GetArgStringA(1));
    // The check on `from` lets a date that is too short give 0 for the missing part, where substr
    // would throw.
    auto number = [&date](size_t from, size_t length) {
      return from < date.size() ? LeadingNumber(std::u16string_view(date).substr(from, length)) : 0u;
    };
    // A dash as the third character means the month comes first. "03-15-2012" and "2012-03-15"
    // both give year 2012, month 3, day 15, packed as 0x07DC030F.
    if (date.size() > 2 && date[2] == u'-') {
      packed = PackDate(number(6, std::u16string::npos), number(0, 2), number(3, 2));
    } else {
      packed = PackDate(number(0, 4), number(5, 2), number(8, std::u16string::npos));
    }
  }
  return packed;
}

uint32_t GetGpdFileVersion(const QVAPI& api, std::u16string_view path) {
  uint32_t low = 0;
  const uint32_t high = api.GetGPDVersion(path, &low);
  const uint32_t a = high >> 16, b = high & 0xFFFF, c = low >> 16, d = low & 0xFFFF;
  return (a & 0xFF) << 24 | (b & 0xFF) << 16 | (((c << 8) + d) & 0xFFFF);
}

uint64_t GetIniVersion(std::u16string_view path, std::u16string_view section) {
  INIFILE ini(path, 0);
  return GetIniVersion(ini, section);
}

uint64_t GetIniVersion(INIFILE& ini, std::u16string_view section) {
  const std::u16string use = section.empty() ? std::u16string(u"Version") : std::u16string(section);
  DebugLogW(u"wszSectionToUse - [%s]\n", use.c_str());
  std::u16string text;
  if (ini.GetValueField(use, u"version", 1, &text)) {
    if (text.find(u'/') != std::u16string::npos && !ini.GetValueField(use, u"version", 2, &text)) text.clear();
  } else if (!ini.GetLine(use, 0, &text)) {
    return 0;
  }
  const std::array<uint32_t, 4> parts = DottedParts(Trimmed(text));
  uint64_t packed = 0;
  for (uint32_t part : parts) packed = packed << 16 | (part & 0xFFFF);
  return packed;
}

uint32_t ParseIniDate(std::u16string_view text) {
  // Without a comma, find gives npos and the whole text is taken.
  const std::u16string date = Trimmed(std::u16string(text.substr(0, text.find(u','))));
  std::vector<uint32_t> numbers;
  size_t start = 0;
  while (start < date.size() && numbers.size() < 3) {
    size_t end = date.find_first_of(u"/-", start);
    if (end == std::u16string::npos) end = date.size();
    numbers.push_back(LeadingNumber(std::u16string_view(date).substr(start, end - start)));
    start = end + 1;
  }
  // All three numbers are needed; a shorter date counts as none.
  if (numbers.size() < 3) return 0;
  uint32_t year = numbers[0], month = numbers[1], day = numbers[2];
  // The order is year, month, day unless the third character is a slash. "07/01/2015" is reordered
  // to 2015, 7, 1 and packed as 0x07DF0701.
  if (date.size() > 2 && date[2] == u'/') {  // month/day/year
    month = numbers[0];
    day = numbers[1];
    year = numbers[2];
  }
  DebugLogW(u"DATE = [%d, %d, %d]\n", year, month, day);
  // Checked before packing, because PackDate masks month and day to 8 bits and a larger year would
  // not fit its 16 bits.
  if (year > 0xFFFF || month > 12 || day > 31) return 0;
  return PackDate(year, month, day);
}

uint32_t GetIniDate(std::u16string_view path) {
  INIFILE ini(path, 0);
  return GetIniDate(ini);
}

uint32_t GetIniDate(INIFILE& ini) {
  std::u16string value;
  if (!ini.GetValue(u"Version", u"Version", &value)) return 0;
  // The value is passed on whole, since ParseIniDate cuts off what follows the comma.
  return ParseIniDate(value);
}

uint32_t GetInfDriverDate(std::u16string_view inf_path) {
  DRVINF inf(inf_path, u"");
  std::u16string date;
  // Takes just the first field, the date; GetInfDriverVersion reads the second field of the same
  // value.
  if (!inf.GetField(u"Version", u"DriverVer", 1, &date)) return 0;
  return ParseIniDate(date);
}

int CompareVersion(std::u16string_view first, std::u16string_view second) {
  DebugLogW(u"CompareVersion \n");
  const std::array<uint32_t, 4> a = DottedParts(first), b = DottedParts(second);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return b[i] < a[i] ? 0 : 2;
  }
  return 1;
}

bool IsDotNet20Installed() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", u"Install", 1, false);
}
bool IsDotNet30Installed() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v3.0\\Setup", u"InstallSuccess", 1, false);
}
bool IsDotNet35Installed() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5", u"Install", 1, false);
}
bool IsDotNet40ClientInstalled() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", u"Install", 1, false);
}
bool IsDotNet40FullInstalled() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Install", 1, false);
}
// Looks at the same key as the 4.0 Full check but at its Release number, where higher values pass
// as well.
bool IsDotNet45Installed() {
  return DotNetValueIs(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Release", 378389, true);
}

}  // namespace zr::installer::engine
