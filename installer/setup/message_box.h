// Setup's one message box. Until the dialog layer can show it, the box is recorded: a line with
// caption, text and type goes to the file named by ZR_MESSAGE_BOX_RECORD (standard error when it
// is not set), and the answer is ZR_MESSAGE_BOX_ANSWER (IDOK when not set).
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::setup {

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr int kIdOk = 1;

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t type);

}  // namespace zr::setup
