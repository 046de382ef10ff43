/*
 * Wraps the platform's UTF-8 and UTF-16 conversions for the password code.
 */
#include "bridge/support/utf8_conversion.h"

#include "platform/text/text.h"

namespace oramektwain {

int WideToUtf8(std::u16string_view wide, std::string& utf8) {
  if (wide.empty()) {
    return 0;
  }
  utf8 = zr::Utf16ToUtf8(wide);
  // Counts bytes here and 16-bit units in Utf8ToWide; "AB" gives 3 in both.
  return static_cast<int>(utf8.size() + 1);
}

int Utf8ToWide(std::string_view utf8, std::u16string& wide) {
  if (utf8.empty()) {
    return 0;
  }
  wide = zr::Utf8ToUtf16(utf8);
  return static_cast<int>(wide.size() + 1);
}

}  // namespace oramektwain
