/*
 * Keeps a list of languages, each with a string table and font data, and serves texts and fonts
 * from it. AddLanguage only records where a table lies; the table is read on first use. A text
 * request goes through ServingLocked, which picks a record whose table loads, then searches that
 * table and converts the result between the record's code page and UTF-16 where needed. The
 * window, dialog and message box helpers build on these requests. mutex_ guards the records, the
 * font cache and the current language and code page; methods ending in Locked expect it to be
 * held.
 */
#include "installer/wizard/strmgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "installer/common/debug_log.h"
#include "installer/wizard/language_tables.h"
#include "installer/wizard/narrow_text.h"
#include "installer/wizard/string_table.h"
#include "installer/wizard/table_loader.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/locale_info.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/display.h"

namespace zr::wizard {
namespace {

using installer::DebugLogA;

constexpr uint32_t kProofQuality = 2;
constexpr uint32_t kClearTypeQuality = 5;
constexpr uint32_t kOutTtPrecis = 4;
constexpr uint32_t kClipEmbedded = 0x80;
constexpr uint32_t kDefaultPitch = 0;
constexpr int kFwBold = 700;

// Chinese languages become the manager's own ids: low byte 0xC0 Simplified, 0xC1 Traditional.
struct ChineseRow {
  uint32_t system_id;
  uint32_t own_id;
};
constexpr ChineseRow kChinese[] = {
    {0x404, 0x4C1}, {0x804, 0x8C0}, {0xC04, 0xCC1}, {0x1004, 0x10C0}, {0x1404, 0x14C1},
};

// A leading slash marks a path of the host itself; anything else is taken as a Windows path and
// mapped.
std::filesystem::path HostPathOf(const std::u16string& path) {
  if (!path.empty() && path[0] == u'/')
    return std::filesystem::path(Utf16ToUtf8(path));
  return MapWindowsPath(path);
}

// The buffer needs room for limit + 1 units, since the terminator follows the copied ones.
template <typename Unit>
void CopyCut(const std::basic_string<Unit>& text, Unit* buffer, size_t limit) {
  const size_t count = std::min(text.size(), limit);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
}

}  // namespace

STRMGR::STRMGR(uint32_t flags) {
  DebugLogA("STRMGR::STRMGR\n");
  win9x_ = ReadSystemInfo().platform_id == kPlatformWin9x;
  current_language_ = GetDefaultLanguage(flags);
  current_code_page_ = SetLanguage(current_language_);
}

STRMGR::~STRMGR() { FreeAll(); }

// Returns the number of records, not an index; at the limit nothing is added and the number stays
// the same. The table is not opened here. When a language is added twice, FindLocked picks the
// later record.
int STRMGR::AddLanguage(ResourceModule module, uint32_t language, uint32_t resource_id, const char16_t* file_path,
                        uint32_t source_kind) {
  std::lock_guard lock(mutex_);
  if (languages_.size() >= kMaxLanguages)
    return static_cast<int>(languages_.size());
  Language record;
  record.module = module;
  record.id = language;
  record.resource_id = resource_id;
  if (file_path != nullptr)
    record.file_path = std::u16string(file_path, BoundedLength(file_path, 259));
  record.source_kind = source_kind;
  record.code_page = GetCodePage(language);
  const LanguageFont font = FontOfLanguage(language);
  record.point_size = font.point_size;
  record.char_set = font.char_set;
  record.face = font.face != nullptr ? font.face : kDefaultFace;
  record.narrow_face = Utf16ToAnsi(record.face, 1252);
  languages_.push_back(std::move(record));
  return static_cast<int>(languages_.size());
}

int STRMGR::AddLanguageResource(ResourceModule module, uint32_t language, uint32_t resource_id,
                                uint32_t source_kind) {
  return AddLanguage(module, language, resource_id, nullptr, source_kind);
}

int STRMGR::AddLanguageFile(ResourceModule module, uint32_t language, const char16_t* file_path,
                            uint32_t source_kind) {
  // Resource id 0 is what makes LoadRecordLocked read the file.
  return AddLanguage(module, language, 0, file_path, source_kind);
}

int STRMGR::FindLanguage(uint32_t language) {
  std::lock_guard lock(mutex_);
  return FindLocked(language);
}

// Searches backwards for an exact match, so the record added last wins. Failing that it takes the
// fallback language's first record, else record 0, and makes that language current, so a mere
// lookup can change current_language_. Returns -1 only when there are no records. With records
// 0x407 and 0x409, fallback 0x409 and a request for 0x411, the result is 1 and 0x409 becomes
// current.
int STRMGR::FindLocked(uint32_t language) {
  if (languages_.empty())
    return -1;
  for (size_t i = languages_.size(); i-- > 0;) {
    if (languages_[i].id == language)
      return static_cast<int>(i);
  }
  for (size_t i = 0; i < languages_.size(); ++i) {
    if (languages_[i].id == fallback_language_) {
      current_language_ = fallback_language_;
      return static_cast<int>(i);
    }
  }
  current_language_ = languages_[0].id;
  return 0;
}

uint32_t STRMGR::SetLanguage(uint32_t language) {
  std::lock_guard lock(mutex_);
  current_language_ = language;
  int index = FindLocked(language);
  if (index < 0) {
    current_code_page_ = GetCodePage(current_language_);
    return current_code_page_;
  }
  // The language whose texts are shown is the one current, so that a caller reading it back lays
  // out and picks fonts for the texts it gets.
  if (const int serving = ServingLocked(current_language_); serving >= 0) {
    index = serving;
    current_language_ = languages_[index].id;
  }
  // When no table loads, the record found first still supplies the code page.
  current_code_page_ = languages_[index].code_page;
  return current_code_page_;
}

// The record whose table serves the texts of `language`: its own when that loads; otherwise
// English's, else the first that loads. -1 when no table loads. (FindLocked moves the current
// language when `language` has no record at all.)
int STRMGR::ServingLocked(uint32_t language) {
  const int index = FindLocked(language);
  if (index < 0 || LoadedLocked(static_cast<size_t>(index)))
    return index;
  DebugLogA("STRMGR: no table for language [%04x]\n", languages_[index].id);
  int serving = -1;
  // Asking LoadedLocked reads the table, so both loops stop at the first record that serves and
  // leave the rest unread.
  for (size_t i = 0; i < languages_.size() && serving < 0; ++i) {
    if (languages_[i].id == fallback_language_ && LoadedLocked(i))
      serving = static_cast<int>(i);
  }
  for (size_t i = 0; i < languages_.size() && serving < 0; ++i) {
    if (LoadedLocked(i))
      serving = static_cast<int>(i);
  }
  return serving;
}

// Whether the record's table is loaded, loading it on first use; a table that failed once is not
// tried again (until FreeAll).
bool STRMGR::LoadedLocked(size_t index) {
  Language& record = languages_[index];
  if (!record.loaded && !record.unavailable && !LoadRecordLocked(index))
    record.unavailable = true;
  return record.loaded;
}

// Goes past LoadedLocked, so the table is read again even when it is loaded or marked unavailable.
// For a language with no record, the result speaks of the record FindLocked falls back to.
bool STRMGR::LoadTable(uint32_t language) {
  std::lock_guard lock(mutex_);
  return LoadLocked(language);
}

bool STRMGR::LoadLocked(uint32_t language) {
  const int index = FindLocked(language);
  return index >= 0 && LoadRecordLocked(static_cast<size_t>(index));
}

bool STRMGR::LoadRecordLocked(size_t index) {
  Language& record = languages_[index];
  // Filled first and moved into the record only on success, so a failed reload leaves an earlier
  // table in place.
  std::vector<uint8_t> bytes;
  bool loaded = false;
  // A resource id selects a resource, 0 a file. Either can be a zip archive, in which case the
  // record's language is passed along to pick the table.
  if (record.resource_id != 0) {
    const ResourceId type = record.source_kind == kTableZip ? kRtRcData : kRtHtml;
    const ResourceHandle found = FindResourceExW(record.module, type, record.resource_id);
    const uint32_t size = found ? SizeofResource(record.module, found) : 0;
    const uint8_t* data = found ? LoadResourceBytes(record.module, found) : nullptr;
    if (data != nullptr && size > 0) {
      if (record.source_kind == kTableZip) {
        loaded = UnpackTableFromZip(data, size, record.id, &bytes);
      } else if (size <= kMaxTableBytes) {
        bytes.assign(data, data + size);
        loaded = true;
      }
    }
  } else if (record.source_kind == kTableZip) {
    const std::string entry = TableEntryName(record.id);
    DebugLogA("szLang %s\n", entry.c_str());
    loaded = UnpackTableFromZipFile(HostPathOf(record.file_path), record.id, &bytes);
  } else {
    loaded = ReadTableFile(HostPathOf(record.file_path), &bytes);
  }
  if (!loaded)
    return false;
  // LineReader skips these zeros as NULs, and with them even an empty table has the two bytes
  // IsUtf16Table looks at.
  bytes.insert(bytes.end(), 4, 0);
  record.utf16 = IsUtf16Table(bytes.data(), bytes.size());
  record.table = std::move(bytes);
  record.loaded = true;
  return true;
}

uint32_t STRMGR::GetCodePage(uint32_t language) {
  const uint32_t code_page = CodePageOfLanguage(language);
  DebugLogA("STRMGR::GetCodePage = [%d]\n", static_cast<int>(code_page));
  return code_page;
}

// Works from the last digit backwards with a growing weight: 0409 gives 9 + 0 * 16 + 4 * 256 =
// 0x409. Expects plain hex digits in either case, without a 0x prefix. After eight digits the
// weight wraps to 0, so only the last eight count.
uint32_t STRMGR::ParseHex(const char* text) {
  if (text == nullptr)
    return 0;
  const size_t length = strnlen(text, 64);
  uint32_t value = 0;
  uint32_t weight = 1;
  for (size_t i = length; i-- > 0;) {
    char c = text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    const uint32_t digit = (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 'A' + 10)
                                                  : static_cast<uint32_t>(static_cast<int>(c) - '0');
    value += digit * weight;
    weight *= 16;
  }
  return value;
}

// Writes the language of the user's nation in hex, padded to four digits, or 0409 when none is
// found. The result only tells whether a nation id can be asked for, so it is true even when 0409
// stands in for an unmapped nation.
bool STRMGR::GetUserGeoLanguage(char* out, size_t size) {
  char text[16] = "0409";
  bool available = HasUserGeoId();
  if (available) {
    const uint32_t language = LanguageOfNation(GetUserGeoID(GEOCLASS_NATION));
    if (language != 0)
      std::snprintf(text, sizeof(text), "%04x", language);
  }
  DebugLogA("GetUserGeoId [%s]\n", text);
  if (out != nullptr && size > 0)
    CopyToField(std::string_view(text), out, size);
  return available;
}

uint32_t STRMGR::GetDefaultLanguage(uint32_t flags) {
  char text[16] = "0409";
  const uint32_t locale = (flags & kLanguageFromSystem) ? LOCALE_SYSTEM_DEFAULT : LOCALE_USER_DEFAULT;
  // The nation outranks the choice of locale; where it cannot be asked for, the user's locale is
  // read, whatever kLanguageFromSystem says.
  if ((flags & kLanguageFromNation) != 0) {
    if (!GetUserGeoLanguage(text, sizeof(text)))
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTLANGUAGE, text, sizeof(text));
  } else {
    GetLocaleInfoA(locale, LOCALE_IDEFAULTLANGUAGE, text, sizeof(text));
  }
  DebugLogA("szTemp [%s]\n", text);
  // When the default language reads as 0x40A, Spanish with the traditional sort, the locale's own
  // language is asked for as well, and 0x403, Catalan, replaces it.
  if (ParseHex(text) == 0x40A) {
    char test[16] = "";
    GetLocaleInfoA(locale, LOCALE_ILANGUAGE, test, sizeof(test));
    DebugLogA("szTest [%s]\n", test);
    if (ParseHex(test) == 0x403) {
      DebugLogA("Override value [%s] to [%s]\n", text, test);
      std::memcpy(text, test, sizeof(text));
    }
  }
  uint32_t language = ParseHex(text);
  // Has to run before the low byte is taken below. 0x404 and 0x804 would both end as 0x04; mapped
  // to 0x4C1 and 0x8C0 first, they end as 0xC1 and 0xC0 and stay apart. Other languages lose their
  // region: 0x409 becomes 0x09.
  for (const ChineseRow& row : kChinese) {
    if (language == row.system_id)
      language = row.own_id;
  }
  if ((flags & kLanguageLowByte) != 0)
    language &= 0xFF;
  std::lock_guard lock(mutex_);
  current_language_ = language;
  return language;
}

// Returns nothing when no table loads or the serving table lacks the id. Fallback works per table,
// so a missing id is not looked for in another language.
std::optional<std::u16string> STRMGR::TextW(uint32_t id, uint32_t language) {
  std::lock_guard lock(mutex_);
  const int index = ServingLocked(language);
  if (index < 0)
    return std::nullopt;
  const Language& record = languages_[index];
  if (record.utf16)
    return FindTableTextW(record.table.data(), record.table.size(), id);
  std::optional<std::string> narrow = FindTableTextA(record.table.data(), record.table.size(), id);
  if (!narrow)
    return std::nullopt;
  // Uses the code page of the record that served the text, which can differ from the current one
  // when another language was asked for.
  return AnsiToUtf16(*narrow, record.code_page);
}

std::optional<std::string> STRMGR::TextA(uint32_t id, uint32_t language) {
  std::lock_guard lock(mutex_);
  const int index = ServingLocked(language);
  if (index < 0)
    return std::nullopt;
  const Language& record = languages_[index];
  if (!record.utf16)
    return FindTableTextA(record.table.data(), record.table.size(), id);
  std::optional<std::u16string> wide = FindTableTextW(record.table.data(), record.table.size(), id);
  if (!wide)
    return std::nullopt;
  return Utf16ToAnsi(*wide, record.code_page);
}

std::optional<std::u16string> STRMGR::Text(uint32_t id) { return TextW(id, current_language()); }

// n counts the terminator: with n = 4, Cancel arrives as Can. When the result is false the buffer
// is left as it was.
bool STRMGR::GetStringW(uint32_t id, uint32_t language, char16_t* buffer, size_t n) {
  if (buffer == nullptr || n == 0)
    return false;
  std::optional<std::u16string> text = TextW(id, language);
  if (!text)
    return false;
  CopyCut(*text, buffer, n - 1);
  return true;
}

bool STRMGR::GetStringA(uint32_t id, uint32_t language, char* buffer, size_t n) {
  if (buffer == nullptr || n == 0)
    return false;
  std::optional<std::string> text = TextA(id, language);
  if (!text)
    return false;
  CopyCut(*text, buffer, n - 1);
  return true;
}

char16_t* STRMGR::GetString(uint32_t id, char16_t* buffer, size_t size) {
  if (buffer == nullptr || size == 0)
    return nullptr;
  return GetStringW(id, current_language(), buffer, std::min(size, kMaxStringChars + 1)) ? buffer : nullptr;
}

char* STRMGR::GetNarrowString(uint32_t id, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0)
    return nullptr;
  return GetStringA(id, current_language(), buffer, std::min(size, kMaxStringChars + 1)) ? buffer : nullptr;
}

bool STRMGR::SetText(WindowHandle window, std::optional<std::u16string> text, GdiObject font) {
  if (font == 0)
    font = default_font_;
  if (font != 0)
    SendMessage(window, WM_SETFONT, font, 1);
  // A missing text empties the window's text instead of leaving the old one.
  const std::u16string value = text.value_or(u"");
  if (win9x_)
    return SetWindowTextNarrow(window, Utf16ToAnsi(value, current_code_page()));
  // Qualified because the member of the same name hides the platform function.
  return zr::SetWindowText(window, value);
}

bool STRMGR::SetWindowText(uint32_t id, WindowHandle window, GdiObject font) {
  return SetText(window, Text(id), font);
}

bool STRMGR::SetDlgItemText(WindowHandle dialog, uint32_t id, uint32_t control_id, GdiObject font) {
  return SetWindowText(id, GetDlgItem(dialog, control_id), font);
}

int STRMGR::SetDlgItemTexts(WindowHandle dialog, const ItemText* items, int count, GdiObject font) {
  for (int i = 0; items != nullptr && i < count; ++i)
    SetDlgItemText(dialog, items[i].string_id, items[i].control_id, font);
  return count;
}

bool STRMGR::SetDlgItemTextBold(WindowHandle dialog, uint32_t id, uint32_t control_id, int point_size) {
  // The font belongs to the cache in CreateFont, so repeated calls share one handle and the caller
  // must not delete it. current_language() has released the lock by the time CreateFont takes it.
  return SetDlgItemText(dialog, id, control_id, CreateFont(current_language(), point_size, kFwBold, 0));
}

bool STRMGR::SetItemText(WindowHandle dialog, const char16_t* text, uint32_t control_id, GdiObject font) {
  return SetText(GetDlgItem(dialog, control_id), std::u16string(text ? text : u""), font);
}

bool STRMGR::SetItemTextBold(WindowHandle dialog, const char16_t* text, uint32_t control_id, int point_size) {
  return SetItemText(dialog, text, control_id, CreateFont(current_language(), point_size, kFwBold, 0));
}

// The same language, size, weight and style give the same handle until FreeAll deletes it, so
// windows must have stopped using it by then. A size of 0 or less means the language's own size,
// or 8 when there are no records.
GdiObject STRMGR::CreateFont(uint32_t language, int point_size, int weight, uint32_t style) {
  std::lock_guard lock(mutex_);
  int size = point_size > 0 ? point_size : 8;
  uint8_t char_set = kDefaultCharset;
  std::u16string face = kDefaultFace;
  std::string narrow_face = "Microsoft Sans Serif";
  uint32_t key_language = kDefaultLanguage;
  int index = FindLocked(language);
  if (index < 0)
    index = FindLocked(current_language_);
  if (index >= 0) {
    const Language& record = languages_[index];
    key_language = record.id;
    size = point_size > 0 ? point_size : record.point_size;
    char_set = record.char_set;
    face = record.face;
    narrow_face = record.narrow_face;
  }
  // Points to pixels: 8 points at 96 DPI are 8 * 96 / 72, rounded to 11. The minus sign asks for
  // the height of the characters rather than of the cell.
  const int height = -MulDiv(size, static_cast<int32_t>(GetDpiForSystem()), 72);
  for (const CachedFont& cached : fonts_) {
    if (cached.language == key_language && cached.point_size == size && cached.weight == weight &&
        cached.style == style)
      return cached.font;
  }
  const uint32_t italic = (style & kFontItalic) ? 1 : 0;
  const uint32_t underline = (style & kFontUnderline) ? 1 : 0;
  const uint32_t strike = (style & kFontStrikeOut) ? 1 : 0;
  // The narrow road makes its font from the face as the system's code page reads it.
  const GdiObject font =
      win9x_ ? CreateFontW(height, 0, 0, 0, weight, italic, underline, strike, char_set, kOutTtPrecis,
                           kClipEmbedded, kProofQuality, kDefaultPitch, AnsiToUtf16(narrow_face, kCodePageAnsi))
             : CreateFontW(height, 0, 0, 0, weight, italic, underline, strike, char_set, kOutTtPrecis,
                           kClipEmbedded, kClearTypeQuality, kDefaultPitch, face);
  // A font that could not be made is not cached, so the next call tries again.
  if (font != 0)
    fonts_.push_back({key_language, size, weight, style, font});
  return font;
}

int STRMGR::MessageBox(WindowHandle window, uint32_t text_id, uint32_t caption_id, uint32_t type) {
  std::u16string text = Text(text_id).value_or(u"");
  std::u16string caption = Text(caption_id).value_or(u"");
  if (win9x_) {
    const uint32_t code_page = current_code_page();
    return MessageBoxNarrow(window, Utf16ToAnsi(text, code_page), Utf16ToAnsi(caption, code_page), type);
  }
  return zr::MessageBox(window, text, caption, type);
}

// Returns the units written, without the terminator, which is the count CopyCut reaches. Input and
// output are each limited to kMaxConvertChars, a null input gives an empty string, and code page 0
// stands for the current one.
int STRMGR::ToWide(char16_t* out, size_t out_size, const char* in, uint32_t code_page) {
  if (out == nullptr || out_size == 0)
    return 0;
  const std::string_view input(in ? in : "", in ? strnlen(in, kMaxConvertChars) : 0);
  const std::u16string wide = AnsiToUtf16(input, code_page != 0 ? code_page : current_code_page());
  CopyCut(wide, out, std::min(out_size - 1, kMaxConvertChars));
  return static_cast<int>(std::min({wide.size(), out_size - 1, kMaxConvertChars}));
}

int STRMGR::ToNarrow(char* out, size_t out_size, const char16_t* in, uint32_t code_page) {
  if (out == nullptr || out_size == 0)
    return 0;
  const std::u16string_view input(in ? in : u"", in ? BoundedLength(in, kMaxConvertChars) : 0);
  const std::string narrow = Utf16ToAnsi(input, code_page != 0 ? code_page : current_code_page());
  CopyCut(narrow, out, std::min(out_size - 1, kMaxConvertChars));
  return static_cast<int>(std::min({narrow.size(), out_size - 1, kMaxConvertChars}));
}

// Keeps the language records but drops their tables, so the next request loads them again and also
// retries those marked unavailable. Font handles given out by CreateFont are dead afterwards.
void STRMGR::FreeAll() {
  std::lock_guard lock(mutex_);
  for (Language& record : languages_) {
    record.table.clear();
    record.table.shrink_to_fit();
    record.loaded = false;
    record.unavailable = false;
    record.utf16 = false;
  }
  for (const CachedFont& cached : fonts_)
    DeleteObject(cached.font);
  fonts_.clear();
}

// The fonts remain the caller's: FreeAll deletes only cached ones, so these must stay valid as
// long as SetText may use them.
void STRMGR::SetDefaultFonts(GdiObject normal, GdiObject bold) {
  std::lock_guard lock(mutex_);
  default_font_ = normal;
  default_bold_font_ = bold;
}

uint32_t STRMGR::current_language() {
  std::lock_guard lock(mutex_);
  return current_language_;
}

uint32_t STRMGR::current_code_page() {
  std::lock_guard lock(mutex_);
  return current_code_page_;
}

// Returns a copy, since the record may change once the lock is released.
std::u16string STRMGR::FaceOf(uint32_t language) {
  std::lock_guard lock(mutex_);
  const int index = FindLocked(language);
  return index >= 0 ? languages_[index].face : std::u16string(kDefaultFace);
}

}  // namespace zr::wizard
