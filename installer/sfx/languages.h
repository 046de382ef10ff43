// The language names of the -il and -l options and the 28 string tables a package carries.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::sfx {

inline constexpr uint32_t kPortugal = 2070;

// The language number of a name (compared without case); 0 for any other name.
uint32_t LanguageByName(std::u16string_view name);

// The string manager's flags for the default install language: by the user's nation from
// Windows XP on (a QVAPI version code above 18), which knows the nation, else by the system locale.
uint32_t InstallLanguageSource(int32_t windows_code);

// The tables in the order they are registered.
inline constexpr uint32_t kTableLanguages[] = {9,  18, 192, 193, 17, 12, 16, 7, 22, 10, 25, 5, 21, 19,
                                               11, 8,  20,  6,   14, 29, 31, 2070, 1, 13, 24, 30, 42, 3};

}  // namespace zr::sfx
