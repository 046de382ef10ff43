/*
 * Answers locale and nation questions from the machine's system information, read again on each
 * query that needs it, so a registry change shows in the next answer. GetLocaleInfoA turns the
 * locale into a language id, replaces it if the default language is asked for, and only then
 * prints it.
 */
#include "platform/sysinfo/locale_info.h"

#include <cstdio>

#include "platform/base/win_error.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr {
namespace {

constexpr uint32_t kLanguageCatalan = 0x0403;
constexpr uint32_t kLanguageSpanishTraditional = 0x040A;

uint32_t LanguageOfLocale(uint32_t locale) {
  if (locale == LOCALE_SYSTEM_DEFAULT)
    return ReadSystemInfo().system_language;
  if (locale == LOCALE_USER_DEFAULT || locale == 0)
    return ReadSystemInfo().user_language;
  // Drops the sort bits above the language id: 0x00010407 becomes 0x0407.
  return locale & 0xFFFF;
}

}  // namespace

int GetLocaleInfoA(uint32_t locale, uint32_t type, char* data, int size) {
  if (type != LOCALE_ILANGUAGE && type != LOCALE_IDEFAULTLANGUAGE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (size < 0 || (size > 0 && data == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint32_t language = LanguageOfLocale(locale);
  if (type == LOCALE_IDEFAULTLANGUAGE && language == kLanguageCatalan)
    language = kLanguageSpanishTraditional;
  char text[8];
  const int length = std::snprintf(text, sizeof(text), "%04x", language & 0xFFFF);
  if (size == 0)
    return length + 1;
  // The text is four digits long, so 5 is the smallest size that passes; a shorter buffer is left
  // untouched.
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i <= length; ++i)
    data[i] = text[i];
  return length + 1;
}

bool HasUserGeoId() {
  const SystemInfo info = ReadSystemInfo();
  if (info.platform_id != kPlatformNt)
    return false;
  // 5.0 fails, 5.1 passes on its minor number, and 10.0 passes on the major number alone.
  return info.major > 5 || (info.major == 5 && info.minor >= 1);
}

uint32_t GetUserGeoID(uint32_t geo_class) {
  if (geo_class != GEOCLASS_NATION)
    return GEOID_NOT_AVAILABLE;
  return ReadSystemInfo().geo_id;
}

}  // namespace zr
