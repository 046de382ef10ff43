/*
 * Reads a settings file into sections of entries and answers lookups by trying a section under
 * decorated names: region, then system, then platform, then language, with the plainer name as the
 * fallback. Construct reads the machine's description, loads and parses the file, and fills the
 * string table last, because that step uses the same lookup and needs all the others done. Each
 * text found then has its %name% placeholders replaced from that table. FromMemory goes the same
 * way without a file. The Try methods pass on FindInSection's result codes, and these decide how
 * far a search falls back.
 */
#include "installer/common/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/qvapi_setup.h"
#include "platform/base/win_error.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace zr::installer {

namespace {

// The two sets differ by the quotation mark. Parse stores values with their quotes, and
// FindInSection takes them off unless raw_values_ asks for the text as written.
constexpr std::u16string_view kKeyTrim = u" \t\r\n\"";
constexpr std::u16string_view kValueTrim = u" \t\r\n";
// Files larger than this are no settings files; they are refused like a failed allocation.
constexpr uintmax_t kMaxFileBytes = 64u << 20;

std::u16string Trimmed(std::u16string_view text, std::u16string_view set) {
  std::u16string out(text);
  QVAPI::Trim(out, set);
  return out;
}

// Filled from the right, so short values keep their leading zeros: 0x411 gives "0411" and 0x11
// gives "0011". Bits above the lowest 16 are dropped.
std::u16string Hex4(uint32_t value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out(4, u'0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return out;
}

// Null means that the lookup has no region step. The narrow rules have no name for region 11, so
// there it goes straight to the undecorated section.
const char16_t* RegionName(int region, bool narrow) {
  switch (region) {
    case 0: return u"oversea";
    case 1: return u"japan";
    case 2: return u"eu";
    case 3:
    case 4: return u"us";
    case 5: return u"china";
    case 7: return u"korea";
    case 8: return u"brazil";
    case 9: return u"russia";
    case 10: return u"netherlands";
    case 11: return narrow ? nullptr : u"portugal";
    default: return nullptr;
  }
}

}  // namespace

// One decorated lookup in progress.
struct INIFILE::Lookup {
  bool by_key = true;
  std::u16string key;
  int32_t index = -1;
  uint32_t language = 0;
  bool narrow = false;      // GetLineA's rules
  // Stays set once a candidate with entries was met, even if the line or key was not in it; Run
  // uses it to choose between clearing the caller's text and leaving it.
  bool any_section = false;  // some candidate section exists
  std::u16string found;

  // Whether a failed try may fall back to a plainer name. Outside kSetup a lookup by index moves
  // on only from 3 (no section): with 3 lines in "A.nt5" and 9 in "A", index 3 gives 2 and ends
  // there, so a caller counting up does not slide into "A". A missing key does move on.
  bool MovesOn(int result, IniFlavor flavor) const {
    if (flavor == IniFlavor::kSetup) return result != 0;
    return by_key ? result != 0 : result == 3;
  }
};

INIFILE::INIFILE(std::u16string_view path, uint32_t install_language, uint32_t ui_language, IniFlavor flavor)
    : INIFILE(path, false, install_language, ui_language, flavor, nullptr) {}

INIFILE::INIFILE(const char* path, uint32_t install_language, uint32_t ui_language, IniFlavor flavor)
    : INIFILE(WideFromNarrow(path != nullptr ? path : "", 0), true, install_language, ui_language, flavor,
              nullptr) {}

INIFILE::INIFILE(std::u16string_view path, bool narrow_path, uint32_t install_language, uint32_t ui_language,
                 IniFlavor flavor, std::set<std::u16string>* loading)
    : narrow_path_(narrow_path),
      install_language_(install_language),
      ui_language_(ui_language != 0 ? ui_language : install_language),
      flavor_(flavor) {
  // Runs in the body because ReadSystem and the string tables need flavor_ and both languages in
  // place.
  Construct(path, narrow_path, loading);
}

INIFILE::~INIFILE() = default;

// Reads the machine's description once: each read opens the registry, which costs more than
// parsing a script.
void INIFILE::ReadSystem() {
  const SystemInfo info = ReadSystemInfo();
  win9x_ = info.platform_id == kPlatformWin9x;
  server_ = info.server;
  // The two flavors take their codes from different functions, and TryOs compares them with
  // different limits; flavor_ must be set before this.
  os_code_ = flavor_ == IniFlavor::kSetup ? SetupOsCode(info) : QVAPI::OsCode(info);
  region_ = QVAPI::GetRegion(info);
  architecture_ = QVAPI::GetNativeArchitecture(info);
}

void INIFILE::Construct(std::u16string_view path, bool narrow_path, std::set<std::u16string>* loading) {
  ReadSystem();
  path_ = std::u16string(path);
  // A file that does not load leaves the object without sections but usable: the lookups simply
  // find nothing.
  if (Load(path, narrow_path)) {
    folder_ = u".";
    QVAPI::SplitPath(path, &folder_, nullptr);
    Parse();
  }
  DebugLogW(u"INI count [%d]\n", static_cast<int>(sections_.size()));

  // A string file that names itself, directly or through others, is read once.
  std::set<std::u16string> own_loading;
  std::set<std::u16string>* files = loading != nullptr ? loading : &own_loading;
  // Entered before the string files are read: when A names B and B names A, the object for B finds
  // A in the shared set and passes it over.
  files->insert(FileIdentity(path));
  LoadStringFiles(files);
}

// Two spellings of one file must give the same text, so the host path is made canonical and upper
// case. A path that maps to no host file is compared by its own upper-case text.
std::u16string INIFILE::FileIdentity(std::u16string_view path) {
  fs::path host = MapWindowsPath(path);
  std::error_code ec;
  return host.empty() ? ToUpper(path) : ToUpper(U16(fs::weakly_canonical(host, ec).string()));
}

std::unique_ptr<INIFILE> INIFILE::FromMemory(std::string_view bytes, uint32_t install_language,
                                             uint32_t ui_language, IniFlavor flavor) {
  std::unique_ptr<INIFILE> ini(new INIFILE(install_language, ui_language, flavor));
  ini->ReadSystem();
  // Too few bytes still give an object, not null; it has no sections, and its lookups fail.
  if (bytes.size() >= kMinFileSize) {
    ini->image_.assign(bytes.data(), bytes.size());
    auto is_mark = [](char c) { return static_cast<unsigned char>(c) == 0xFE || static_cast<unsigned char>(c) == 0xFF; };
    ini->unicode_ = is_mark(bytes[0]) && is_mark(bytes[1]);
    ini->Parse();
  } else {
    DebugLogW(u"LoadIniFileW - File size is too small\n");
  }
  DebugLogW(u"INI count [%d]\n", static_cast<int>(ini->sections_.size()));
  ini->LoadStringFiles(nullptr);
  return ini;
}

INIFILE::INIFILE(uint32_t install_language, uint32_t ui_language, IniFlavor flavor)
    : install_language_(install_language),
      ui_language_(ui_language != 0 ? ui_language : install_language),
      flavor_(flavor) {}

void INIFILE::LoadStringFiles(std::set<std::u16string>* files) {
  DebugLogW(u"LoadStrings --- Install [%04x]\n", install_language_);
  DebugLogW(u"LoadStrings --- UI      [%04x]\n", ui_language_);
  std::string line;
  // An image from memory has no folder to find string files in.
  for (int32_t i = 0; files != nullptr && GetLineA(u"StringTable", i, &line, install_language_); ++i) {
    std::string command, name;
    if (!GetLineFieldA(u"StringTable", i, 0, &command) || !EqualsNoCase(WideFromNarrow(command, 0), u"LoadString") ||
        !GetLineFieldA(u"StringTable", i, 1, &name)) {
      continue;
    }
    std::u16string file = folder_ + u"\\" + WideFromNarrow(name, 0);
    if (files->count(FileIdentity(file)) != 0) continue;
    // The object for the string file reads the string files it names in turn, adding each to the
    // shared set, so its finished table holds theirs as well.
    INIFILE strings(file, narrow_path_, install_language_, ui_language_, flavor_, files);
    for (const auto& entry : strings.strings_) {
      if (strings_.size() < kMaxStrings) strings_.push_back(entry);
    }
  }
  // The file's own strings come after those of the string files, and the UI language's after both.
  // Replacement goes in table order, so for a name given twice the earlier entry wins; entries
  // past kMaxStrings are dropped.
  AddStrings(u"Strings", install_language_);
  AddStrings(u"Strings.u", ui_language_);
}

void INIFILE::LoadStrings() {
  strings_.clear();
  // Without a path there is no folder to look in, so only the object's own string sections are
  // read again.
  if (path_.empty()) {
    LoadStringFiles(nullptr);
    return;
  }
  std::set<std::u16string> files{FileIdentity(path_)};
  LoadStringFiles(&files);
}

void INIFILE::AddStrings(std::u16string_view section, uint32_t language) {
  std::u16string line;
  for (int32_t j = 0; GetLine(section, j, &line, language); ++j) {
    DebugLogW(u"*** [%d, %s]\n", static_cast<int>(j), line.c_str());
    // A line may hold a lone LF, since Parse ends lines at CR. "A=B\nC" has its '=' at 1 and its
    // break at 3, which gives the name "A" and the value "B"; a break before the '=' rules the
    // line out.
    size_t name_end = line.find_first_of(u"=\r\n");
    if (name_end == std::u16string::npos || line[name_end] != u'=') continue;
    size_t value_end = line.find_first_of(u"\r\n", name_end + 1);
    std::u16string name = Trimmed(std::u16string_view(line).substr(0, name_end), kKeyTrim);
    std::u16string value = Trimmed(
        std::u16string_view(line).substr(name_end + 1, value_end == std::u16string::npos ? std::u16string::npos
                                                                                          : value_end - name_end - 1),
        kKeyTrim);
    // An empty string is not kept, so its %name% stays in the texts as written.
    if (value.empty()) continue;
    name.resize(std::min(name.size(), kMaxStringName));
    value.resize(std::min(value.size(), kMaxStringValue));
    DebugLogW(u"STR [%s, %s]\n", name.c_str(), value.c_str());
    if (strings_.size() < kMaxStrings) strings_.emplace_back(std::move(name), std::move(value));
  }
}

bool INIFILE::IsIniUnicodeA(const char* path) {
  DebugLogA("IsIniUnicodeA\n");
  std::u16string wide = WideFromNarrow(path != nullptr ? path : "", 0);
  fs::path host = MapWindowsPath(wide);
  // An unmapped path and a file that does not open both end as -1 and are logged as not found,
  // whatever the cause.
  const int fd = host.empty() ? -1 : OpenRegularFileForReading(host);
  if (fd < 0) {
    DebugLogA("IsIniUnicodeA - File Open failed - %ld, [%s]\n", static_cast<long>(ERROR_FILE_NOT_FOUND),
              path != nullptr ? path : "");
    return false;
  }
  unsigned char mark[2] = {0, 0};
  const ssize_t got = read(fd, mark, sizeof mark);
  close(fd);
  auto is_mark = [](unsigned char c) { return c == 0xFE || c == 0xFF; };
  return got == 2 && is_mark(mark[0]) && is_mark(mark[1]);
}

bool INIFILE::LoadIniFileW(std::u16string_view path) { return Load(path, false); }

bool INIFILE::LoadIniFileA(const char* path) { return Load(WideFromNarrow(path != nullptr ? path : "", 0), true); }

// Replaces the bytes and their encoding mark only. sections_ and entries_ keep what they had until
// Parse runs.
bool INIFILE::Load(std::u16string_view path, bool narrow_path) {
  image_.clear();
  std::u16string shown(path);
  fs::path host = MapWindowsPath(path);
  // The last error is read right after the mapping, before another call can change it.
  uint32_t error = host.empty() ? GetLastError() : ERROR_SUCCESS;
  // Read through the guard: a link at the name leading out of the machine root, or a pipe, is a
  // file that cannot be read, and nothing waits on a pipe.
  const int outcome = error == ERROR_SUCCESS ? ReadRegularFile(host, kMaxFileBytes, &image_) : 0;
  // EFBIG is kept out of this translation, because it has its own message further down.
  if (error == ERROR_SUCCESS && outcome != 0 && outcome != EFBIG)
    error = IsMissingFileError(outcome) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  if (error != ERROR_SUCCESS) {
    if (narrow_path) {
      DebugLogA("LoadIniFileA - File Open failed - %ld\n", static_cast<long>(error));
    } else {
      DebugLogW(u"LoadIniFileW - File Open failed - %ld, [%s]\n", static_cast<long>(error), shown.c_str());
    }
    return false;
  }
  if (outcome == EFBIG) {
    DebugLogW(u"LoadIniFileW - Memory allocation error.\n");
    return false;
  }
  if (image_.size() < kMinFileSize) {
    image_.clear();
    DebugLogW(u"LoadIniFileW - File size is too small\n");
    return false;
  }
  auto is_mark = [](char c) { return static_cast<unsigned char>(c) == 0xFE || static_cast<unsigned char>(c) == 0xFF; };
  unicode_ = image_.size() >= 2 && is_mark(image_[0]) && is_mark(image_[1]);
  if (narrow_path) IsIniUnicodeA(U8(path).c_str());
  return true;
}

void INIFILE::Parse() {
  sections_.clear();
  entries_.clear();
  std::u16string text;
  if (unicode_) {
    text.reserve(image_.size() / 2);
    // Starts behind the two mark bytes and joins each pair low byte first: 0x41 0x00 is 'A'. An
    // odd byte at the end is left out.
    for (size_t i = 2; i + 1 < image_.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(image_[i]) | (static_cast<uint8_t>(image_[i + 1]) << 8)));
    }
  } else {
    text = AnsiToUtf16(image_, kCodePageAnsi);
  }

  std::vector<INIENTRY>* current = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    // A line ends at CR (an LF right after it is skipped); a lone LF does not end a line.
    size_t end = text.find(u'\r', at);
    if (end == std::u16string::npos) end = text.size();
    // A line over kMaxLine loses its tail: the next one starts after the CR, not at the cut.
    std::u16string_view line = std::u16string_view(text).substr(at, std::min(end - at, kMaxLine));
    at = end + 1;
    if (at < text.size() && text[at] == u'\n') ++at;

    if (line.size() >= 3 && line[0] == u'[' && line.find(u']') != std::u16string_view::npos) {
      // "[a]=b" is neither a section nor an entry; the entries after it still go to the section
      // before it.
      if (line.find(u'=') != std::u16string_view::npos) continue;
      // "[Setup] note" starts at 1 and stops at 6, giving "Setup"; in "[[Files]]" the doubled
      // brackets are skipped and "Files" remains.
      size_t start = line.find_first_not_of(u"[]\n");
      if (start == std::u16string_view::npos) continue;  // nothing but brackets
      size_t stop = line.find_first_of(u"[]\n", start);
      std::u16string name(line.substr(start, std::min(stop - start, kMaxName)));
      sections_.push_back({name});
      // Sections whose names differ only in case share one list: a second "[FILES]" adds to the
      // entries of "[Files]".
      current = &entries_[ToUpper(name)];
      continue;
    }
    // The sign must be the very first character. A comment set in by a blank is taken as an entry
    // and counts in the line indexes.
    if (line.empty() || line[0] == u';' || line[0] == u'#' || line.substr(0, 2) == u"//") continue;
    if (current == nullptr) continue;

    INIENTRY entry;
    entry.raw_line = std::u16string(line);
    // An '=' anywhere wins over a comma, and a comma over a blank: "a,b=c" has the key "a,b",
    // "File one,2" has "File one", and "Run setup" has "Run".
    size_t split = line.find(u'=');
    if (split == std::u16string_view::npos) split = line.find(u',');
    if (split == std::u16string_view::npos) split = line.find(u' ');
    if (split == std::u16string_view::npos) {
      entry.key = Trimmed(line, kKeyTrim);
    } else {
      entry.separator = line[split];
      entry.key = Trimmed(line.substr(0, split), kKeyTrim);
      entry.value = Trimmed(line.substr(split + 1), kValueTrim);
    }
    if (entry.key.size() > kMaxName) entry.key.resize(kMaxName);
    current->push_back(std::move(entry));
  }
  upper_names_.clear();
  // The sorted names serve the prefix search in AnySectionStartsWith, so they must be rebuilt
  // whenever entries_ changes.
  for (const auto& [name, entries] : entries_) upper_names_.push_back(name);
  std::sort(upper_names_.begin(), upper_names_.end());
}

// A negative index means a search by key. The result is 0 for found, 1 for no such key, 2 for an
// index past the end, and 3 for a section that is missing or has no entries. Of equal keys the
// first one counts.
int INIFILE::FindInSection(std::u16string_view section, std::u16string_view key, int32_t index,
                           std::u16string* out) const {
  auto it = entries_.find(ToUpper(section));
  if (it == entries_.end() || it->second.empty()) return 3;
  const std::vector<INIENTRY>& entries = it->second;
  if (index < 0) {
    for (const INIENTRY& entry : entries) {
      if (!EqualsNoCase(entry.key, key)) continue;
      *out = Trimmed(entry.value, raw_values_ ? kValueTrim : kKeyTrim);
      return 0;
    }
    return 1;
  }
  if (static_cast<size_t>(index) >= entries.size()) return 2;
  *out = entries[static_cast<size_t>(index)].raw_line;
  return 0;
}

int INIFILE::TryOne(Lookup& lookup, const std::u16string& name) {
  int result = FindInSection(name, lookup.key, lookup.by_key ? -1 : lookup.index, &lookup.found);
  if (result != 3) lookup.any_section = true;
  return result;
}

bool INIFILE::AnySectionStartsWith(const std::u16string& prefix) const {
  const std::u16string upper = ToUpper(prefix);
  // In sorted order the first name not below the prefix is the first that could start with it:
  // among FILES, SETUP.NT and STRINGS, "SETUP" lands on SETUP.NT. One look there is enough.
  const auto it = std::lower_bound(upper_names_.begin(), upper_names_.end(), upper);
  return it != upper_names_.end() && it->compare(0, upper.size(), upper) == 0;
}

int INIFILE::TryLanguage(Lookup& lookup, const std::u16string& name) {
  uint32_t language = lookup.language;
  if (language == 0) return TryOne(lookup, name);
  // For 0x0411 the names are "X.0411", "X.0011" and "X". Any failure of the full code goes on to
  // the low byte, even for a lookup by index; MovesOn is asked only before the plain name.
  if (TryOne(lookup, name + u"." + Hex4(language)) == 0) return 0;
  int result = TryOne(lookup, name + u"." + Hex4(language & 0xFF));
  if (!lookup.MovesOn(result, flavor_)) return result;
  return TryOne(lookup, name);
}

int INIFILE::TryPlatform(Lookup& lookup, const std::u16string& name) {
  // Every name tried below starts with `name`: without such a section, each try would give 3.
  if (!AnySectionStartsWith(name)) return 3;
  if (lookup.narrow && win9x_) return TryLanguage(lookup, name);
  static const char16_t* const kX86[] = {u".x86", u".ntx86"};
  static const char16_t* const kX64[] = {u".x64amd", u".ntamd64", u".x64"};
  static const char16_t* const kIa64[] = {u".x64ia", u".ntia64", u".x64"};
  std::vector<const char16_t*> suffixes;
  if (architecture_ == 1) suffixes.assign(std::begin(kX64), std::end(kX64));
  else if (architecture_ == 2) suffixes.assign(std::begin(kIa64), std::end(kIa64));
  else suffixes.assign(std::begin(kX86), std::end(kX86));
  int result = 3;
  // The suffixes are tried until one has the text, whatever the failures in between. Only the
  // result of the last suffix decides whether the name without a suffix gets its turn.
  for (const char16_t* suffix : suffixes) {
    result = TryLanguage(lookup, name + suffix);
    if (result == 0) return 0;
  }
  if (!lookup.MovesOn(result, flavor_)) return result;
  return TryLanguage(lookup, name);
}

int INIFILE::TryOs(Lookup& lookup, const std::u16string& name) {
  if (!AnySectionStartsWith(name)) return 3;
  std::vector<const char16_t*> suffixes;
  if (win9x_) {
    suffixes.push_back(u".9x");
  } else if (flavor_ == IniFlavor::kSetup) {
    if (os_code_ > 20) suffixes.push_back(u".nt6");
    suffixes.push_back(os_code_ < 18 ? u".nt4" : u".nt5");
    suffixes.push_back(u".nt");
  } else {
    // From the narrowest to the widest: code 23 on a server tries .nt61, .nt6s, .nt6, .nt5 and
    // .nt, then the plain name; code 17 tries .nt4 and .nt.
    if (os_code_ >= 24) suffixes.push_back(u".nt62");
    if (os_code_ > 22) suffixes.push_back(u".nt61");
    if (os_code_ > 20 && server_) suffixes.push_back(u".nt6s");
    if (os_code_ > 20) suffixes.push_back(u".nt6");
    suffixes.push_back(os_code_ < 18 ? u".nt4" : u".nt5");
    suffixes.push_back(u".nt");
  }
  for (const char16_t* suffix : suffixes) {
    int result = TryPlatform(lookup, name + suffix);
    if (!lookup.MovesOn(result, flavor_)) return result;
  }
  return TryPlatform(lookup, name);
}

int INIFILE::TryRegion(Lookup& lookup, const std::u16string& name) {
  if (flavor_ == IniFlavor::kSetup) return TryOs(lookup, name);
  const char16_t* region = RegionName(region_, lookup.narrow);
  if (region != nullptr) {
    int result = TryOs(lookup, name + u"." + region);
    if (!lookup.MovesOn(result, flavor_)) return result;
    std::u16string_view r(region);
    // A second region step through ".eu". The wide rules take it for both countries, but only for
    // a lookup by index that met no section; a lookup by key goes straight on to the undecorated
    // name.
    bool to_eu = lookup.narrow ? (r == u"netherlands" && result != 0)
                               : ((r == u"netherlands" || r == u"portugal") && !lookup.by_key && result == 3);
    if (to_eu) {
      result = TryOs(lookup, name + u".eu");
      if (!lookup.MovesOn(result, flavor_)) return result;
    }
  }
  return TryOs(lookup, name);
}

bool INIFILE::Decorated(Lookup& lookup, std::u16string_view section) {
  if (lookup.language == 0) lookup.language = install_language_;
  uint32_t code_page = GetCodePage(lookup.language);
  std::u16string name(section);
  // Parse read these bytes in the ANSI page, whatever language they were written in. The asked
  // names are put through the same misreading, or a name with characters outside ASCII would not
  // match.
  if (!unicode_) {
    // The file's bytes are read in the code page of the requested language.
    name = WideFromNarrow(NarrowFromWide(name, code_page), 0);
    lookup.key = WideFromNarrow(NarrowFromWide(lookup.key, code_page), 0);
  }
  if (TryRegion(lookup, name) != 0) return false;
  // The way back: page 0 turns the text into the file's bytes again, and the language's page reads
  // them. The placeholders come after it, because the table holds texts already converted like
  // this.
  if (!unicode_) lookup.found = WideFromNarrow(NarrowFromWide(lookup.found, 0), code_page);
  ReplacePlaceholders(&lookup.found);
  return true;
}

// Strings are replaced in table order, so a string may name a later one; the text stops growing at
// the line limit, however often the strings name each other.
void INIFILE::ReplacePlaceholders(std::u16string* text) const {
  // A string that names an earlier one had it filled in when AddStrings read its line, so this
  // single pass need only go forward.
  for (const auto& [name, value] : strings_) {
    QVAPI::ReplaceAll(*text, u"%" + name + u"%", value, kMaxLine);
  }
}

// When no candidate section exists, `out` keeps what the caller put there, such as a default; when
// one exists but lacks the text, `out` is emptied.
bool INIFILE::Run(Lookup& lookup, std::u16string_view section, std::u16string* out) {
  bool found = Decorated(lookup, section);
  if (found) {
    *out = std::move(lookup.found);
  } else if (lookup.any_section) {
    out->clear();
  }
  return found;
}

bool INIFILE::GetValue(std::u16string_view section, std::u16string_view key, std::u16string* out, uint32_t language) {
  Lookup lookup;
  lookup.key = std::u16string(key);
  lookup.language = language;
  return Run(lookup, section, out);
}

bool INIFILE::GetLine(std::u16string_view section, int32_t index, std::u16string* out, uint32_t language) {
  // FindInSection would take a negative index as a search by key.
  if (index < 0) return false;
  Lookup lookup;
  lookup.by_key = false;
  lookup.index = index;
  lookup.language = language;
  return Run(lookup, section, out);
}

bool INIFILE::GetLineA(std::u16string_view section, int32_t index, std::string* out, uint32_t language) {
  if (index < 0) return false;
  Lookup lookup;
  lookup.by_key = false;
  lookup.index = index;
  lookup.language = language;
  lookup.narrow = true;
  std::u16string wide;
  bool found = Run(lookup, section, &wide);
  if (found || lookup.any_section) *out = NarrowFromWide(wide, 0);
  return found;
}

bool INIFILE::GetValueField(std::u16string_view section, std::u16string_view key, int32_t field,
                            std::u16string* out) {
  if (field < 0) return false;
  std::u16string value;
  // Keeps the quotes for SplitKeyValue to see. The flag belongs to the object and is set back
  // before any return, so two threads must not look things up in one INIFILE at once.
  raw_values_ = true;
  bool found = GetValue(section, key, &value, install_language_);
  raw_values_ = false;
  if (!found) return false;
  if (field == 0) {
    *out = std::u16string(key);
    return true;
  }
  value.resize(std::min(value.size(), kMaxFieldText));
  ARGLIST items;
  // The key is not among these items, so fields are numbered one above them: of two items, field 2
  // is index 1 and field 3 fails.
  if (items.SplitKeyValue(value.c_str()) < field) return false;
  *out = items.GetArgStringW(field - 1);
  return true;
}

bool INIFILE::GetLineField(std::u16string_view section, int32_t index, int32_t field, std::u16string* out) {
  return LineField(section, index, field, false, out);
}

// The narrow form finds its line as GetLineA does (its own region and 9x rules), not as GetLine.
bool INIFILE::GetLineFieldA(std::u16string_view section, int32_t index, int32_t field, std::string* out) {
  std::u16string wide;
  bool found = LineField(section, index, field, true, &wide);
  *out = NarrowFromWide(wide, 0);
  return found;
}

bool INIFILE::LineField(std::u16string_view section, int32_t index, int32_t field, bool narrow,
                        std::u16string* out) {
  // Unlike GetLine and GetValueField, each failure here leaves the caller an empty text.
  out->clear();
  if (field < 0 || index < 0) return false;
  Lookup lookup;
  lookup.by_key = false;
  lookup.index = index;
  lookup.language = install_language_;
  lookup.narrow = narrow;
  std::u16string line;
  raw_values_ = true;
  bool found = Run(lookup, section, &line);
  raw_values_ = false;
  if (!found) return false;
  line.resize(std::min(line.size(), kMaxFieldText));
  // Field 0 ends at '=' or a comma but not at a blank: for "Run setup" it is the whole line,
  // although Parse took "Run" as the key.
  if (field == 0) {
    *out = Trimmed(std::u16string_view(line).substr(0, line.find_first_of(u"=,\r\n")), kKeyTrim);
    return true;
  }
  ARGLIST items;
  // Here the whole line was split, so the field number is the item's index itself, and the count
  // must be above it.
  if (items.SplitKeyValue(line.c_str()) <= field) return false;
  *out = items.GetArgStringW(field);
  return true;
}

uint32_t INIFILE::GetCodePage(uint32_t language) const {
  if (language == 0) language = install_language_;
  // Only the low byte counts, so the variants of a language share a page: 0x0411 gives 0x11 and
  // with it 932.
  switch (language & 0xFF) {
    case 0x08: return 1253;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x19: return 1251;
    case 0xC0: return 936;
    case 0xC1: return 950;
    default: return 1252;
  }
}

std::string INIFILE::NarrowFromWide(std::u16string_view text, uint32_t code_page) {
  return Utf16ToAnsi(text, code_page);
}

std::u16string INIFILE::WideFromNarrow(std::string_view text, uint32_t code_page) {
  return AnsiToUtf16(text, code_page);
}

}  // namespace zr::installer
