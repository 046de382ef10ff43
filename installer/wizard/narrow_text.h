// The narrow (ANSI) window calls a program takes on Windows 9x: the text is given in bytes of the
// system's ANSI code page, which the system reads back into the window's UTF-16 text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window_types.h"

namespace zr::wizard {

// SetWindowTextA.
bool SetWindowTextNarrow(WindowHandle window, const std::string& text);
// MessageBoxA.
int MessageBoxNarrow(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t type);

}  // namespace zr::wizard
