// MessageBox as a real modal dialog built from a template in memory.
#include <algorithm>
#include <vector>

#include "platform/dialog/common_dialogs.h"

namespace zr {
namespace {

// The text points at a string literal, so copies of a choice stay valid for the whole run.
struct ButtonChoice {
  uint32_t id;
  const char16_t* text;
};

// The low four bits of type pick the set. Plain OK and unknown values share the default, so the
// list is never empty, which MessageBox needs when it computes buttons.size() - 1.
std::vector<ButtonChoice> ButtonsOf(uint32_t type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default:
      return {{IDOK, u"OK"}};
  }
}

// MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK.
uint64_t SystemIconOf(uint32_t type) {
  // Called only when some icon bit is set, so the default covers 0x40 and the values with no icon
  // of their own.
  switch (type & 0xF0) {
    case 0x10:
      return IDI_HAND;
    case 0x20:
      return IDI_QUESTION;
    case 0x30:
      return IDI_EXCLAMATION;
    default:
      return IDI_ASTERISK;
  }
}

}  // namespace

// Measures the text, builds a template from it and runs that as a modal dialog. The id of the
// button that ended the box is the result.
int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type) {
  const std::vector<ButtonChoice> buttons = ButtonsOf(type);
  // The default button's number sits in bits 8 to 11 and is held to the last button: type 0x200
  // asks for the third, which in a box of two becomes index 1.
  const size_t default_index = std::min<size_t>((type >> 8) & 0xF, buttons.size() - 1);
  const bool has_cancel = std::any_of(buttons.begin(), buttons.end(), [](const ButtonChoice& b) { return b.id == IDCANCEL; });
  const bool only_ok = buttons.size() == 1;

  // Lay out in dialog units: the text's width from its longest line, buttons of 50 x 14 below.
  size_t longest = 0, lines = 1, run = 0;
  for (char16_t c : text) {
    if (c == u'\n') {
      longest = std::max(longest, run);
      run = 0;
      ++lines;
    } else {
      ++run;
    }
  }
  // The last line has no newline after it, so its length is counted here.
  longest = std::max(longest, run);
  const int icon_width = (type & 0xF0) ? 32 : 0;
  // Estimates 4 units a character, kept between 60 and 400. Together with the cap of 40 lines
  // below, this keeps every size well inside int16_t however long the text is.
  const int text_width = static_cast<int>(std::clamp<size_t>(longest * 4, 60, 400));
  const int buttons_width = static_cast<int>(buttons.size()) * 56;
  // The wider of the text row and the button row wins. For "Hello" with OK and Cancel and no icon,
  // the text needs 60 + 20 = 80 and the buttons 112 + 14 = 126, so the box is 126 wide.
  const int width = std::max(icon_width + text_width + 20, buttons_width + 14);
  const int text_height = static_cast<int>(std::min<size_t>(lines, 40)) * 8;

  DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
  dialog.cx = static_cast<int16_t>(width);
  dialog.cy = static_cast<int16_t>(text_height + 44);
  dialog.caption = caption.empty() ? std::u16string(u"Error") : std::u16string(caption);
  if (icon_width) {
    DialogItemTemplate icon{kMessageBoxIconId, u"Static", u"", 7, 7, 21, 20, WS_VISIBLE | SS_ICON, 0};
    dialog.controls.push_back(icon);
  }
  DialogItemTemplate label{kMessageBoxTextId, u"Static", std::u16string(text),
                           static_cast<int16_t>(10 + icon_width), 10, static_cast<int16_t>(text_width),
                           static_cast<int16_t>(text_height), WS_VISIBLE | WS_GROUP | 0x80 /* SS_NOPREFIX */, 0};
  dialog.controls.push_back(label);
  // Buttons are aligned to the right, each taking 50 units and a gap of 6. In a box 126 wide, two
  // buttons start at 14 and 70, and the last ends at 120.
  int x = width - buttons_width;
  for (size_t i = 0; i < buttons.size(); ++i, x += 56) {
    // Only the first button carries WS_GROUP, so the row forms one group, apart from the label's.
    // With one line of text the row starts at 8 + 22 = 30, just below the icon's end at 27.
    DialogItemTemplate button{buttons[i].id, u"Button", buttons[i].text, static_cast<int16_t>(x),
                              static_cast<int16_t>(text_height + 22), 50, 14,
                              WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0u) |
                                  (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                              0};
    dialog.controls.push_back(button);
  }

  const uint32_t default_id = buttons[default_index].id;
  const int64_t result = DialogBoxIndirectParam(
      dialog, owner,
      [&](WindowHandle box, uint32_t message, WParam wparam, LParam) -> int64_t {
        if (message == WM_INITDIALOG) {
          if (icon_width)
            SendDlgItemMessage(box, kMessageBoxIconId, STM_SETICON, SystemIconOf(type), 0);
          SendMessage(box, DM_SETDEFID, default_id, 0);
          SetFocus(GetDlgItem(box, default_id));
          if (type & MB_SETFOREGROUND)
            SetForegroundWindow(box);
          // Zero tells the dialog manager that the focus has been set here, so it does not move it
          // to the first control, as in Windows.
          return 0;
        }
        if (message == WM_COMMAND) {
          const uint32_t id = LowWord(wparam);
          // In a Yes/No box IDCANCEL is not listed, so Esc leaves it open; in a box with OK alone
          // it ends the box with IDOK, so the caller never sees an id that was not offered.
          const bool listed = std::any_of(buttons.begin(), buttons.end(), [&](const ButtonChoice& b) { return b.id == id; });
          // Esc and Close end the box only where it offers Cancel (or only OK).
          if (listed || (id == IDCANCEL && only_ok))
            EndDialog(box, id == IDCANCEL && only_ok ? IDOK : id);
          else if (id == IDCANCEL && !has_cancel)
            return 1;
          return 1;
        }
        return 0;
      },
      0);
  // A negative result means that the dialog failed, which MessageBox reports as 0.
  return result < 0 ? 0 : static_cast<int>(result);
}

}  // namespace zr
