// QVAPI's version queries: version resources of programs and libraries, and the driver versions
// of PPD and GPD files.
#include <vector>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/version_resource.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

// Runs `read` on the file, or on an expanded temporary copy of its compressed form ("x.dl_").
template <typename Read>
auto FromSource(const QVAPI& api, std::u16string_view path, Read&& read) -> decltype(read(path)) {
  // A file at `path` itself wins; the compressed form is tried when this check finds nothing.
  if (api.FileExists(path, false))
    return read(path);
  std::u16string temp;
  // Without a temporary name the caller gets a value-initialized result: false for ReadResource,
  // an empty list for TextLines. A failed copy below ends the same way.
  if (!api.GetTempFileName(u"TMP", 0, &temp))
    return decltype(read(path))();
  auto result = api.CopyFile(path, temp, false, false) ? read(temp) : decltype(read(path))();
  // `result` is complete before the temporary file goes, so `read` must return data that does not
  // depend on the file still being there. The deletion runs after a failed copy too and takes
  // along whatever that copy left behind.
  api.DeleteFile(temp);
  return result;
}

// The answer travels two ways: the bool comes back through FromSource, while the resource itself
// is written to `out` through the captured pointer.
bool ReadResource(const QVAPI& api, std::u16string_view path, VersionResource* out) {
  return FromSource(api, path, [out](std::u16string_view file) {
    const std::filesystem::path host = MapWindowsPath(file);
    // An empty host path means the Windows path could not be mapped; it counts as a failed read.
    return !host.empty() && ReadVersionResource(host, out);
  });
}

// A driver description is a few hundred kilobytes; a larger file is no such text.
constexpr size_t kMaxTextBytes = 64u << 20;

// The lines of a text file; bare CR ends a line as LF does.
std::vector<std::string> ReadLines(std::u16string_view path) {
  std::vector<std::string> lines;
  const std::filesystem::path host = MapWindowsPath(path);
  std::string bytes;
  // An unmapped path or a failed read gives an empty list, which callers cannot tell from an empty
  // file.
  if (host.empty() || ReadRegularFile(host, kMaxTextBytes, &bytes) != 0)
    return lines;
  std::string line;
  for (const char c : bytes) {
    if (c == '\n' || c == '\r') {
      // Dropping empty lines is what makes CR LF work: for "a\r\nb" the CR stores "a" and the LF
      // then finds nothing to store. Blank lines of the text vanish as well.
      if (!line.empty())
        lines.push_back(std::move(line));
      // A moved-from string has unspecified content, so it must be cleared before the next
      // character is appended.
      line.clear();
    } else {
      line += c;
    }
  }
  // The last line may lack a line end and would be lost without this.
  if (!line.empty())
    lines.push_back(std::move(line));
  return lines;
}

// Going through FromSource lets the PPD and GPD queries read a description that is present in
// compressed form. The lines are copies and outlive the temporary file.
std::vector<std::string> TextLines(const QVAPI& api, std::u16string_view path) {
  return FromSource(api, path, [](std::u16string_view file) { return ReadLines(file); });
}

// The length test comes first, so a line shorter than the prefix is no match rather than being
// compared in part.
bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && EqualsNoCase(line.substr(0, prefix.size()), prefix);
}

// "a.b.c.d" to the high and low parts; missing parts are 0.
uint32_t DottedVersion(const char* text, uint32_t* low, uint32_t parts[4]) {
  // For "6.1.7600.5" the result is 0x00060001 and `low` becomes 0x1DB00005, as 7600 is 0x1DB0.
  ARGLIST list;
  list.SplitA(text, ".");
  // atoi stops at the first character that is no digit, so "5:" counts as 5 and a piece without
  // leading digits as 0.
  for (int i = 0; i < 4; ++i)
    parts[i] = i < list.count ? static_cast<uint32_t>(std::atoi(list.GetArgStringA(i))) : 0;
  // `parts` keeps the full numbers for the callers' trace lines; the packed words hold 16 bits of
  // each, so 65537 in the last place would be packed as 1.
  if (low)
    *low = (parts[2] << 16) | (parts[3] & 0xFFFF);
  return (parts[0] << 16) | (parts[1] & 0xFFFF);
}

int CompareParts(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low) {
  const uint16_t a[4] = {static_cast<uint16_t>(a_high >> 16), static_cast<uint16_t>(a_high),
                         static_cast<uint16_t>(a_low >> 16), static_cast<uint16_t>(a_low)};
  const uint16_t b[4] = {static_cast<uint16_t>(b_high >> 16), static_cast<uint16_t>(b_high),
                         static_cast<uint16_t>(b_low >> 16), static_cast<uint16_t>(b_low)};
  DebugLogW(u"Compare [%d,%d,%d,%d] & [%d,%d,%d,%d]", a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i])
      return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace

// The file or product version of the resource `read` gives, with its trace lines under `name`.
template <typename Read>
static uint32_t FixedVersion(Read&& read, std::u16string_view shown, uint32_t* low, bool product,
                             const char16_t* name) {
  // Cleared before the read, so a failure leaves 0 in both halves and looks like version 0.0.0.0.
  if (low)
    *low = 0;
  VersionResource resource;
  if (!read(&resource))
    return 0;
  const uint32_t high = product ? resource.product_version_ms : resource.file_version_ms;
  const uint32_t ls = product ? resource.product_version_ls : resource.file_version_ls;
  if (low)
    *low = ls;
  DebugLogW(u"%s = [%d,%d,%d,%d][%s]", name, high >> 16, high & 0xFFFF, ls >> 16, ls & 0xFFFF,
            std::u16string(shown).c_str());
  DebugLogW(u"%s returns 0x%08x", name, high);
  return high;
}

// The lambda holds a reference to the api and a view of the path, so both must outlive it; the
// callers here use it up within one call. Reading goes through FromSource and so includes the
// compressed form.
static auto ByPath(const QVAPI& api, std::u16string_view path) {
  return [&api, path](VersionResource* out) { return ReadResource(api, path, out); };
}

// A placed file is read through its descriptor only.
static auto Placed(const PlacedFile& file) {
  // No compressed copy is tried on this route. The lambda refers to `file`, which must stay alive
  // until the read is done.
  return [&file](VersionResource* out) { return ReadVersionResource(file.fd, out); };
}

// Returns the first two version numbers packed in one word and puts the other two in `low` if that
// is given. A result of 0 is ambiguous: the read failed, or the version starts with 0.0.
uint32_t QVAPI::GetFileVersion(std::u16string_view path, uint32_t* low) const {
  return FixedVersion(ByPath(*this, path), path, low, false, u"GetFileVersion");
}

uint32_t QVAPI::GetProductVersion(std::u16string_view path, uint32_t* low) const {
  return FixedVersion(ByPath(*this, path), path, low, true, u"GetProductVersion");
}

uint32_t QVAPI::GetFileVersion(const PlacedFile& file, uint32_t* low) const {
  return FixedVersion(Placed(file), file.shown, low, false, u"GetFileVersion");
}

uint32_t QVAPI::GetProductVersion(const PlacedFile& file, uint32_t* low) const {
  return FixedVersion(Placed(file), file.shown, low, true, u"GetProductVersion");
}

// `out` is written after a successful read; when the read fails it keeps the caller's text.
template <typename Read>
static void VersionString(Read&& read, const char16_t* name, std::u16string* out) {
  VersionResource resource;
  if (!read(&resource))
    return;
  char table[16];
  // A single translation names the string table to use. With none, or with several, the fixed
  // table name below is taken instead.
  if (resource.translations.size() == 1) {
    const uint32_t t = resource.translations.front();
    // The low word of the entry is the language and the high word the code page, and the table
    // name wants the language first: 0x04B00409 becomes "040904B0".
    std::snprintf(table, sizeof(table), "%02X%02X%02X%02X", (t >> 8) & 0xFF, t & 0xFF, (t >> 24) & 0xFF,
                  (t >> 16) & 0xFF);
  } else {
    std::snprintf(table, sizeof(table), "040904E4");
  }
  const std::u16string value = resource.String(Utf8ToUtf16(table), name);
  DebugLogW(u"fileEntry = [\\StringFileInfo\\%S\\%s]", table, name);
  ARGLIST list;
  // Turns "6,1,7600,5" into "6.1.7600.5". A value already written with dots has no comma to split
  // at and stays in one piece.
  list.Split(value.c_str(), u",");
  std::u16string dotted;
  for (int i = 0; i < list.count; ++i)
    dotted += (i ? u"." : u"") + std::u16string(list.GetArgStringW(i));
  DebugLogW(u"Remove , from version string and change it to . = [%s]", dotted.c_str());
  *out = dotted;
}

void QVAPI::GetFileVersionString(std::u16string_view path, std::u16string* out) const {
  VersionString(ByPath(*this, path), u"FileVersion", out);
}

void QVAPI::GetProductVersionString(std::u16string_view path, std::u16string* out) const {
  VersionString(ByPath(*this, path), u"ProductVersion", out);
}

void QVAPI::GetFileVersionString(const PlacedFile& file, std::u16string* out) const {
  VersionString(Placed(file), u"FileVersion", out);
}

void QVAPI::GetProductVersionString(const PlacedFile& file, std::u16string* out) const {
  VersionString(Placed(file), u"ProductVersion", out);
}

// The one comparison of two files' versions, with both of its trace lines.
static int CompareVersions(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low, bool product) {
  const int result = CompareParts(a_high, a_low, b_high, b_low);
  // `product` selects the trace text and nothing else; the caller has already read the matching
  // pair of versions.
  DebugLogW(product ? u"CompareProductVersion returns %d" : u"CompareFileVersion returns %d", result);
  return result;
}

int QVAPI::CompareFileVersion(std::u16string_view a, std::u16string_view b) const {
  uint32_t a_low = 0, b_low = 0;
  const uint32_t a_high = GetFileVersion(a, &a_low), b_high = GetFileVersion(b, &b_low);
  return CompareVersions(a_high, a_low, b_high, b_low, false);
}

int QVAPI::CompareProductVersion(std::u16string_view a, std::u16string_view b) const {
  uint32_t a_low = 0, b_low = 0;
  const uint32_t a_high = GetProductVersion(a, &a_low), b_high = GetProductVersion(b, &b_low);
  return CompareVersions(a_high, a_low, b_high, b_low, true);
}

// The two sides are read differently: `a` through its descriptor, `b` by path with the compressed
// form as a fallback.
int QVAPI::CompareFileVersion(const PlacedFile& a, std::u16string_view b) const {
  uint32_t a_low = 0, b_low = 0;
  const uint32_t a_high = GetFileVersion(a, &a_low), b_high = GetFileVersion(b, &b_low);
  return CompareVersions(a_high, a_low, b_high, b_low, false);
}

int QVAPI::CompareProductVersion(const PlacedFile& a, std::u16string_view b) const {
  uint32_t a_low = 0, b_low = 0;
  const uint32_t a_high = GetProductVersion(a, &a_low), b_high = GetProductVersion(b, &b_low);
  return CompareVersions(a_high, a_low, b_high, b_low, true);
}

uint32_t QVAPI::GetPPDVersion(std::u16string_view path, uint32_t* low, bool date_form) const {
  if (low)
    *low = 0;
  uint32_t high = 0;
  // The loop runs on after a match, so the last matching line decides both halves. Without a match
  // both stay 0.
  for (const std::string& line : TextLines(*this, path)) {
    if (!StartsWithNoCase(line, "*VHVersion"))
      continue;
    if (date_form) {
      ARGLIST list;
      // Splitting at the brackets makes the text after the opening one piece 1; a line without it
      // leaves the date empty and its numbers 0.
      list.SplitA(line.c_str(), "[]");
      const std::string date =
          list.count > 1 ? std::string(list.GetArgStringA(1)).substr(0, 99) : std::string();
      auto number = [&date](size_t at, size_t length) {
        // substr throws when it starts past the end, so a date that is too short yields 0 for the
        // parts it lacks.
        return at < date.size() ? static_cast<uint32_t>(std::atoi(date.substr(at, length).c_str())) : 0u;
      };
      // A dash in third place marks month-day-year with a two-digit year; otherwise the order is
      // year-month-day. "05-17-09" gives year 9, month 5, day 17, hence 0x00090005 and a low word
      // of 0x00110000. "2009-05-17" gives year 2009 with the same month and day.
      const bool short_form = date.size() > 2 && date[2] == '-';
      const uint32_t year = short_form ? number(6, 2) : number(0, 4);
      const uint32_t month = short_form ? number(0, 2) : number(5, 2);
      const uint32_t day = short_form ? number(3, 2) : number(8, 2);
      high = (year << 16) | month;
      if (low)
        *low = day << 16;
      DebugLogW(u"GetPPDVersion = %d,%d,%d", year, month, day);
      continue;
    }
    // Takes the text from the slash to the next space. If there is no space, find returns npos and
    // the huge length is cut at the end of the line. From "*VHVersion A/6.1.7600.5: x" this leaves
    // "6.1.7600.5:", and the colon is dropped by atoi later.
    const size_t slash = line.find('/');
    const std::string text =
        slash == std::string::npos ? line : line.substr(slash + 1, line.find(' ', slash + 1) - slash - 1);
    uint32_t parts[4];
    high = DottedVersion(text.c_str(), low, parts);
    DebugLogW(u"QVAPI::GetPPDVersion = %d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  }
  return high;
}

// Unlike GetPPDVersion, this stops at the first matching line, even if it has no slash; `out` then
// stays as it was.
void QVAPI::GetPPDVersionString(std::u16string_view path, std::u16string* out) const {
  for (const std::string& line : TextLines(*this, path)) {
    if (!StartsWithNoCase(line, "*VHVersion"))
      continue;
    const size_t slash = line.find('/');
    if (slash != std::string::npos) {
      std::string text = line.substr(slash + 1);
      // The cuts are applied one after another, so the text ends at whichever of the three
      // characters comes first: "6.1.7600.5[05-17-09]: x" becomes "6.1.7600.5". A character that
      // is absent cuts nothing.
      for (char cut : {':', '[', ' '})
        text = text.substr(0, text.find(cut));
      *out = AnsiToWide(text);
    }
    return;
  }
}

uint32_t QVAPI::GetGPDVersion(std::u16string_view path, uint32_t* low) const {
  if (low)
    *low = 0;
  uint32_t high = 0;
  for (const std::string& line : TextLines(*this, path)) {
    if (!StartsWithNoCase(line, "*GPDFileVersion:"))
      continue;
    ARGLIST list;
    list.SplitA(line.c_str(), " \",");
    // A keyword without a value is passed over and leaves the version from an earlier line in
    // place.
    if (list.count < 2)
      continue;
    uint32_t parts[4];
    high = DottedVersion(list.GetArgStringA(1), low, parts);
    DebugLogW(u"QVAPI::GetGPDVersion = %d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  }
  return high;
}

// Hands out the version text as it is written, without parsing it into numbers. The last line with
// a value wins, and `out` is untouched if there is none.
void QVAPI::GetGPDVersionString(std::u16string_view path, std::u16string* out) const {
  for (const std::string& line : TextLines(*this, path)) {
    if (!StartsWithNoCase(line, "*GPDFileVersion:"))
      continue;
    ARGLIST list;
    list.SplitA(line.c_str(), " \",");
    if (list.count >= 2)
      *out = AnsiToWide(list.GetArgStringA(1));
  }
}

}  // namespace zr::installer
