// printf-style formatting of UTF-16 format strings, as the wide Windows printf family does it:
// in a wide format %s takes a UTF-16 text (const char16_t*), %S a narrow one (const char*), %c a
// UTF-16 character. Numbers take the usual flags, width, precision and h/l/ll/z sizes.
#pragma once

#include <cstdarg>
#include <string>

namespace zr::installer {

// Formats at most `limit` characters; the rest is cut.
std::u16string FormatWideV(const char16_t* format, va_list args, size_t limit);
std::u16string FormatWide(const char16_t* format, ...);
// The narrow twin, also cut at `limit` characters.
std::string FormatNarrowV(const char* format, va_list args, size_t limit);

}  // namespace zr::installer
