// Locale queries of the machine root: the language numbers GetLocaleInfoA reports for the system
// and user locales, and the user's nation (GetUserGeoID), from the system information the root
// keeps (sysinfo.h).
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;
inline constexpr uint32_t LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr uint32_t LOCALE_ILANGUAGE = 0x0001;         // the locale's own language id, "%04x"
inline constexpr uint32_t LOCALE_IDEFAULTLANGUAGE = 0x0009;  // its default language, "%04x"

inline constexpr uint32_t GEOCLASS_NATION = 16;
inline constexpr uint32_t GEOID_NOT_AVAILABLE = 0xFFFFFFFF;

// GetLocaleInfoA for the two language fields: `locale` is LOCALE_USER_DEFAULT,
// LOCALE_SYSTEM_DEFAULT or a language id. The value is four lower-case hexadecimal digits. Returns
// the characters written with the terminator; with `size` 0 the size needed. 0 with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small, ERROR_INVALID_FLAGS for another field.
// Catalan (0x0403) has Spanish (0x040a) as its default language.
ZR_VISIBLE int GetLocaleInfoA(uint32_t locale, uint32_t type, char* data, int size);

// Whether the machine's system offers GetUserGeoID (Windows XP and later).
ZR_VISIBLE bool HasUserGeoId();
// The user's nation for GEOCLASS_NATION, GEOID_NOT_AVAILABLE for other classes.
ZR_VISIBLE uint32_t GetUserGeoID(uint32_t geo_class);

}  // namespace zr
