/*
 * Hands text, caption and type to the platform's MessageBox with no owner window.
 */
#include "installer/setup/message_box.h"

#include "platform/dialog/common_dialogs.h"

namespace zr::setup {

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t type) {
  return MessageBox(0, text, caption, type);
}

}  // namespace zr::setup
