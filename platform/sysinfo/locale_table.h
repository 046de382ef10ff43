// The machine's table of locales: a language id (LANGID) to its locale name and reading layout, as
// LCIDToLocaleName and GetLocaleInfo(LOCALE_IREADINGLAYOUT) report them, and the user's default
// language from the machine root's system information (sysinfo.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;

// Reading layouts as LOCALE_IREADINGLAYOUT numbers them.
inline constexpr uint32_t kReadingLeftToRight = 0;
inline constexpr uint32_t kReadingRightToLeft = 1;

struct LocaleEntry {
  uint16_t language = 0;         // LANGID, e.g. 0x0407
  std::u16string_view name;      // e.g. u"de-DE"
  uint32_t reading_layout = kReadingLeftToRight;
};

// The table's entry for a language id (the sort bits of an LCID are ignored), or nothing.
ZR_VISIBLE std::optional<LocaleEntry> FindLocale(uint32_t lcid);
// LCIDToLocaleName: the name with its terminator into `name`; returns the units written with the
// terminator, or with `size` 0 the units needed. 0 with ERROR_INVALID_PARAMETER (87) for a language
// the table does not know, ERROR_INSUFFICIENT_BUFFER (122) when `size` is too small.
ZR_VISIBLE int LCIDToLocaleName(uint32_t lcid, char16_t* name, int size);
// The user's default language (GetUserDefaultLangID), from the machine's system information.
ZR_VISIBLE uint16_t GetUserDefaultLangID();
// LOCALE_IREADINGLAYOUT of the user's default locale as GetLocaleInfo gives it: u"0" or u"1".
ZR_VISIBLE std::u16string GetUserReadingLayoutText();

}  // namespace zr
