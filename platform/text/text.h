// Text conversions: UTF-8, UTF-16 and the Windows ANSI code pages, in one place.
//
// Invalid input follows the Windows rules, so what a component sees matches what it would see there:
//  - UTF-8 -> UTF-16: each maximal invalid subsequence becomes one U+FFFD (overlong forms, surrogates
//    and values above U+10FFFF are invalid).
//  - UTF-16 -> UTF-8: an unpaired surrogate becomes U+FFFD.
//  - ANSI -> UTF-16: a byte or byte pair the code page does not define becomes the code page's
//    default character (U+30FB for 932, '?' otherwise); in 1252 the five unassigned bytes
//    0x81, 0x8D, 0x8F, 0x90 and 0x9D map to U+0081 ... U+009D as on Windows. A lead byte at the
//    very end of the input becomes the default character.
//  - UTF-16 -> ANSI: a character the code page cannot show becomes '?', and *used_default is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

inline constexpr unsigned kCodePageAnsi = 0;     // the machine's ANSI code page (CP_ACP)
inline constexpr unsigned kCodePageUtf8 = 65001; // CP_UTF8

ZR_VISIBLE std::u16string Utf8ToUtf16(std::string_view utf8);
ZR_VISIBLE std::string Utf16ToUtf8(std::u16string_view utf16);

// Code page 0 means the machine's ANSI code page, 65001 UTF-8. An unsupported code page gives an
// empty result and sets the last error to ERROR_INVALID_PARAMETER.
ZR_VISIBLE std::u16string AnsiToUtf16(std::string_view text, unsigned code_page);
ZR_VISIBLE std::string Utf16ToAnsi(std::u16string_view text, unsigned code_page, bool* used_default = nullptr);

// The machine's ANSI code page (1252 unless a test or the system settings choose another).
ZR_VISIBLE unsigned AnsiCodePage();
ZR_VISIBLE void SetAnsiCodePage(unsigned code_page);
ZR_VISIBLE bool IsSupportedCodePage(unsigned code_page);

// Case folding as Windows compares names (registry keys, file names): simple upper-casing of
// ASCII, Latin-1, Greek, Cyrillic and full-width Latin letters.
ZR_VISIBLE char16_t FoldCase(char16_t c);
ZR_VISIBLE bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
ZR_VISIBLE int CompareNoCase(std::u16string_view a, std::u16string_view b);
ZR_VISIBLE bool EqualsNoCase(std::string_view utf8_a, std::string_view utf8_b);
ZR_VISIBLE std::u16string ToUpper(std::u16string_view text);

// Convenience for literals and fixed-size fields.
inline std::u16string U16(std::string_view utf8) { return Utf8ToUtf16(utf8); }
inline std::string U8(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

// Copies text into a fixed field of `capacity` units, cut to fit and always NUL-terminated.
// Returns false when the text had to be cut.
ZR_VISIBLE bool CopyToField(std::u16string_view text, char16_t* field, size_t capacity);
ZR_VISIBLE bool CopyToField(std::string_view text, char* field, size_t capacity);

// Length of a NUL-terminated UTF-16 text, bounded by max_units.
ZR_VISIBLE size_t BoundedLength(const char16_t* text, size_t max_units);

}  // namespace zr
