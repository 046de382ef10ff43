// Values that go between double quotes in a request line to the engine.
//
// The engine splits a request at blanks, commas and tabs outside quotes and reads every word that
// matches one of its option words as that option, even where it was meant as a value. So a value
// is only sent when it cannot change the request: each double quote travels as "&#034;" (the
// engine turns it back after splitting), and a value that holds CR, LF or NUL, or that would read
// as an option word, is refused.
#pragma once

#include <string>
#include <string_view>

namespace zr::sweeper {

// The engine's longest request line, in characters (2048 bytes with the NUL).
inline constexpr size_t kMaxRequestChars = 1023;

// The number a reply's word starts with, as a C runtime's wide atoi reads it (0 for none).
long LeadingNumber(const char16_t* text);

// Whether the text, as the engine would see it as a word, is one of its option words ('-' or '/'
// and the word, any case).
bool ReadsAsOptionWord(std::u16string_view value);

// The value ready to stand between double quotes; false (and `out` untouched) when refused.
bool QuoteValue(std::u16string_view value, std::u16string* out);

}  // namespace zr::sweeper
