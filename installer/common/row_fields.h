// The quoted text fields of the engine's listing rows (ENUMDEVICES, ENUMDRIVERS): each field is
// written between double quotes with its quotes and line breaks escaped, so that a name holding a
// quote, a comma or a line break cannot end its field early or start another one, and the reader
// gets every field back exactly as it was written.
//
// Escapes: '"' is "&#034;" (the request line's own form), CR "&#013;", LF "&#010;", and an '&'
// that would start one of these "&#038;".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::installer {

// `text` escaped and between double quotes.
std::u16string QuotedRowField(std::u16string_view text);

// The fields of a row, split at the commas outside double quotes; a quoted field loses its quotes
// and is unescaped, an unquoted one (a number) is kept as it stands.
std::vector<std::u16string> SplitRowFields(std::u16string_view row);

}  // namespace zr::installer
