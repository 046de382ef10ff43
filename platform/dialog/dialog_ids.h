// The command ids of the standard buttons: what a dialog ends with, what a message box answers,
// and the OK answer of the printer settings calls.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;
inline constexpr uint32_t IDABORT = 3;
inline constexpr uint32_t IDRETRY = 4;
inline constexpr uint32_t IDIGNORE = 5;
inline constexpr uint32_t IDYES = 6;
inline constexpr uint32_t IDNO = 7;
inline constexpr uint32_t IDCLOSE = 8;
inline constexpr uint32_t IDHELP = 9;

}  // namespace zr
