/*
 * Finds languages by a linear search through a constant table, with FindLocale as the one way into
 * it. LCIDToLocaleName copies the found name into the caller's buffer, and
 * GetUserReadingLayoutText looks up the language that the machine's system information gives for
 * the user. The names are views of string literals, so a returned entry stays valid after the
 * call.
 */
#include "platform/sysinfo/locale_table.h"

#include <array>

#include "platform/base/win_error.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr {

namespace {

constexpr uint32_t kLtr = kReadingLeftToRight;
constexpr uint32_t kRtl = kReadingRightToLeft;

// Language ids as Windows numbers them (primary language in the low 10 bits, region above).
constexpr std::array<LocaleEntry, 52> kLocales{{
    {0x0401, u"ar-SA", kRtl}, {0x0801, u"ar-IQ", kRtl}, {0x0C01, u"ar-EG", kRtl}, {0x0403, u"ca-ES", kLtr},
    {0x0404, u"zh-TW", kLtr}, {0x0804, u"zh-CN", kLtr}, {0x0C04, u"zh-HK", kLtr}, {0x1004, u"zh-SG", kLtr},
    {0x1404, u"zh-MO", kLtr}, {0x0405, u"cs-CZ", kLtr}, {0x0406, u"da-DK", kLtr}, {0x0407, u"de-DE", kLtr},
    {0x0807, u"de-CH", kLtr}, {0x0C07, u"de-AT", kLtr}, {0x0408, u"el-GR", kLtr}, {0x0409, u"en-US", kLtr},
    {0x0809, u"en-GB", kLtr}, {0x0C09, u"en-AU", kLtr}, {0x1009, u"en-CA", kLtr}, {0x040A, u"es-ES_tradnl", kLtr},
    {0x080A, u"es-MX", kLtr}, {0x0C0A, u"es-ES", kLtr}, {0x040B, u"fi-FI", kLtr}, {0x040C, u"fr-FR", kLtr},
    {0x080C, u"fr-BE", kLtr}, {0x0C0C, u"fr-CA", kLtr}, {0x100C, u"fr-CH", kLtr}, {0x040D, u"he-IL", kRtl},
    {0x040E, u"hu-HU", kLtr}, {0x0410, u"it-IT", kLtr}, {0x0411, u"ja-JP", kLtr}, {0x0412, u"ko-KR", kLtr},
    {0x0413, u"nl-NL", kLtr}, {0x0813, u"nl-BE", kLtr}, {0x0414, u"nb-NO", kLtr}, {0x0814, u"nn-NO", kLtr},
    {0x0415, u"pl-PL", kLtr}, {0x0416, u"pt-BR", kLtr}, {0x0816, u"pt-PT", kLtr}, {0x0418, u"ro-RO", kLtr},
    {0x0419, u"ru-RU", kLtr}, {0x041A, u"hr-HR", kLtr}, {0x041B, u"sk-SK", kLtr}, {0x041D, u"sv-SE", kLtr},
    {0x041E, u"th-TH", kLtr}, {0x041F, u"tr-TR", kLtr}, {0x0420, u"ur-PK", kRtl}, {0x0422, u"uk-UA", kLtr},
    {0x0424, u"sl-SI", kLtr}, {0x0429, u"fa-IR", kRtl}, {0x042A, u"vi-VN", kLtr}, {0x0439, u"hi-IN", kLtr},
}};

}  // namespace

std::optional<LocaleEntry> FindLocale(uint32_t lcid) {
  // The table is keyed by the low 16 bits alone: 0x00010411 is looked up as 0x0411 and finds
  // ja-JP.
  const uint16_t language = static_cast<uint16_t>(lcid & 0xFFFF);
  for (const LocaleEntry& entry : kLocales) {
    if (entry.language == language) {
      return entry;
    }
  }
  return std::nullopt;
}

int LCIDToLocaleName(uint32_t lcid, char16_t* name, int size) {
  const std::optional<LocaleEntry> entry = FindLocale(lcid);
  // Checked before the size query, so an unknown language fails even with `size` 0.
  if (!entry || size < 0 || (size > 0 && name == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Counts the terminator: "de-DE" needs 6 units, "es-ES_tradnl" 13.
  const int needed = static_cast<int>(entry->name.size()) + 1;
  if (size == 0) {
    return needed;
  }
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Copying from a view adds no terminator, so the next line writes it; the size check above has
  // left room for it.
  entry->name.copy(name, entry->name.size());
  name[entry->name.size()] = u'\0';
  return needed;
}

uint16_t GetUserDefaultLangID() { return ReadSystemInfo().user_language; }

std::u16string GetUserReadingLayoutText() {
  const std::optional<LocaleEntry> entry = FindLocale(GetUserDefaultLangID());
  // A language outside the table counts as left to right.
  return entry && entry->reading_layout == kReadingRightToLeft ? u"1" : u"0";
}

}  // namespace zr
