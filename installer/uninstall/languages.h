// The uninstaller's language names: those of its -il and -l options, and the English names its
// folder placeholders ("<Language>") stand for.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::sweeper {

// The language number of an option value (compared without case); 0 for an empty or unknown name.
uint32_t ParseLanguageName(std::u16string_view name);

// The word "<Language>" becomes in paths: the language's English name, "English" for a language
// without one of its own (Romanian included).
std::u16string_view LanguageFolderName(uint32_t language);

// The 28 string tables of lang.dat, in the order they are registered.
inline constexpr uint32_t kTableLanguages[] = {9,  18, 192, 193, 17, 12, 16, 7,  22, 10, 25, 5,  21, 19,
                                               11, 8,  20,  6,   14, 29, 31, 1,  13, 24, 30, 42, 3, 2070};

// Both languages keep their primary part, except Portuguese (Portugal), which stays whole.
uint32_t PrimaryLanguage(uint32_t language);

}  // namespace zr::sweeper
