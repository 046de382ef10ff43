// Message boxes for the windows of the interface (binders, details pane, profile dialogs,
// preview). Such a box has no host window and sends no host message; its owner is disabled while
// it is open and receives the choice messages (WM_UI_CONFIRM_ACCEPTED for code 102,
// WM_UI_DELETE_CONFIRMED for code 101). The host's own codes go through the UiContext instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "scanui/ui/dlg_base.h"

namespace oramektwain {

// The ids of the buttons that can close a box.
inline constexpr int32_t kBoxContinue = 1077;
inline constexpr int32_t kBoxCancel = 1098;
inline constexpr int32_t kBoxOk = 1099;
inline constexpr int32_t kBoxFirstChoice = 1103;
inline constexpr int32_t kBoxSecondChoice = 1104;

struct OwnedBoxTexts {
  std::u16string_view parameter;     // code 102: the name put into string 287
  std::u16string_view second_title;  // code 102: the title
  std::u16string_view third_title;   // code 106: the title
};

// Opens a new box object of `code` (101-106 for these windows) on the calling thread, owned by
// `owner` (may be 0), and returns the id of the button that closed it (1099 when it was closed
// without a button that sets the result). Modal for these codes: it returns when the box has gone.
int32_t OpenOwnedMessageBox(ResourceModule module, WindowHandle owner, int32_t code, const OwnedBoxTexts& texts = {});

}  // namespace oramektwain
