// The English names of the languages our packages carry, as folder names and script values use
// them ("German", "ChineseSimp", ...), by the setup's language number.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::installer {

// The language's name; "English" for a number not listed. The text is NUL-terminated.
std::u16string_view LanguageName(uint32_t number);

}  // namespace zr::installer
