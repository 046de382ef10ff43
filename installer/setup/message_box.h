// Setup's one message box: the platform's modal message box, owned by no window.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::setup {

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr int kIdOk = 1;

// The id of the button chosen, 0 when the box could not be shown.
int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t type);

}  // namespace zr::setup
