/*
 * Widens each narrow string to UTF-16 by the system's ANSI code page before the ordinary window
 * call, whose result is passed back unchanged.
 */
#include "installer/wizard/narrow_text.h"

#include "platform/dialog/common_dialogs.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {

bool SetWindowTextNarrow(WindowHandle window, const std::string& text) {
  return SetWindowText(window, AnsiToUtf16(text, kCodePageAnsi));
}

int MessageBoxNarrow(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t type) {
  return MessageBox(owner, AnsiToUtf16(text, kCodePageAnsi), AnsiToUtf16(caption, kCodePageAnsi), type);
}

}  // namespace zr::wizard
