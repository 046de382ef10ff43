// The dialog-item functions and keyboard navigation in dialogs.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/dialog/dialog_state.h"

namespace zr {
namespace {

// Implements access to a dialog's controls by id, and the keyboard handling of a dialog.
// IsDialogMessage takes a message from the loop, asks the focused control through WM_GETDLGCODE
// which keys it wants for itself, and turns the rest into focus moves, clicks or WM_COMMAND
// messages. The moves go through GetNextDlgTabItem and GetNextDlgGroupItem, which work on the
// flattened list of controls, so the order of the child windows is the tab order. The functions
// that take an id find the control with GetDlgItem, which looks at direct children alone. No state
// is kept here; it is read from the windows at each call.
uint32_t StyleOf(WindowHandle window) {
  return static_cast<uint32_t>(GetWindowLongPtr(window, GWL_STYLE));
}

// Tests the window's own style bits and not those of its parents.
bool Usable(WindowHandle window) {
  const uint32_t style = StyleOf(window);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

std::vector<WindowHandle> Children(WindowHandle parent) {
  std::vector<WindowHandle> children;
  for (WindowHandle child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

// The controls in tab order; the controls of a child dialog (WS_EX_CONTROLPARENT) count as the
// parent's own, as the pages of a wizard do.
void Flatten(WindowHandle parent, std::vector<WindowHandle>* out) {
  for (WindowHandle child : Children(parent)) {
    // A hidden or disabled container is added as a single entry instead of being opened. Its
    // controls thus stay out of the tab order, and the entry itself is passed over later by the
    // Usable checks.
    if ((GetWindowLongPtr(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && Usable(child))
      Flatten(child, out);
    else
      out->push_back(child);
  }
}

// With a message, the control can answer for that very key; with null it reports its general kind,
// such as button or static.
LResult DialogCode(WindowHandle control, const Message* message) {
  return SendMessage(control, WM_GETDLGCODE, message ? message->wparam : 0, reinterpret_cast<LParam>(message));
}

// The control that the mnemonic character `key` (after '&' in its text) names, or 0.
WindowHandle FindMnemonic(WindowHandle dialog, char16_t key) {
  std::vector<WindowHandle> controls;
  Flatten(dialog, &controls);
  // Folds only A to Z, so other letters must match in case.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (WindowHandle control : controls) {
    if (!Usable(control))
      continue;
    const std::u16string text = GetWindowText(control);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == u'&' && text[i + 1] != u'&' && lower(text[i + 1]) == lower(key))
        return control;
      // Skips the character after the '&', so that "&&", a literal ampersand, is not read as a
      // mnemonic. In "Save && &Exit" the pair is passed over and E is found.
      if (text[i] == u'&')
        ++i;
    }
  }
  return 0;
}

// Focus rectangles and mnemonic underlines may be hidden until the keyboard is used; this clears
// both hide flags once a navigation key has been handled.
void ShowFocusCues(WindowHandle dialog) {
  SendMessage(dialog, WM_CHANGEUISTATE, MakeLong(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

// Presses the control a key chose: a button is clicked, anything else gets the focus (a static's
// mnemonic moves to the control after it).
void Activate(WindowHandle dialog, WindowHandle control) {
  const LResult code = DialogCode(control, nullptr);
  // A label cannot take the focus, so its mnemonic serves the next tab stop after it, such as the
  // edit field it describes.
  if (code & DLGC_STATIC) {
    const WindowHandle next = GetNextDlgTabItem(dialog, control, false);
    if (next)
      SetFocus(next);
    return;
  }
  if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) {
    SetFocus(control);
    SendMessage(control, BM_CLICK, 0, 0);
    return;
  }
  SetFocus(control);
}

void PressDefault(WindowHandle dialog) {
  const WindowHandle focus = GetFocus();
  // A focused push button takes Enter for itself, whatever the dialog's default id is. If it is
  // disabled or hidden, nothing is sent.
  if (focus && (DialogCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    if (Usable(focus))
      SendMessage(dialog, WM_COMMAND, MakeLong(static_cast<uint32_t>(GetWindowLongPtr(focus, GWL_ID)), BN_CLICKED),
                  static_cast<LParam>(focus));
    return;
  }
  const LResult id_code = SendMessage(dialog, DM_GETDEFID, 0, 0);
  // The high word tells whether the dialog has a default id at all; without one, Enter acts as
  // IDOK. The command is sent even when no control has that id, with 0 as the control handle.
  const uint32_t id = HighWord(static_cast<uint64_t>(id_code)) == DC_HASDEFID ? LowWord(static_cast<uint64_t>(id_code)) : IDOK;
  const WindowHandle button = GetDlgItem(dialog, id);
  if (button && !Usable(button))
    return;  // a disabled default button does nothing
  SendMessage(dialog, WM_COMMAND, MakeLong(id, BN_CLICKED), static_cast<LParam>(button));
}

}  // namespace

WindowHandle GetDlgItem(WindowHandle dialog, uint32_t id) {
  for (WindowHandle child : Children(dialog)) {
    if (static_cast<uint32_t>(GetWindowLongPtr(child, GWL_ID)) == id)
      return child;
  }
  // Tells a missing control apart from a dialog handle that is not a window.
  SetLastError(IsWindow(dialog) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

LResult SendDlgItemMessage(WindowHandle dialog, uint32_t id, uint32_t message, WParam wparam, LParam lparam) {
  const WindowHandle item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, message, wparam, lparam) : 0;
}

bool SetDlgItemText(WindowHandle dialog, uint32_t id, std::u16string_view text) {
  const WindowHandle item = GetDlgItem(dialog, id);
  return item && SetWindowText(item, text);
}

std::u16string GetDlgItemText(WindowHandle dialog, uint32_t id) {
  const WindowHandle item = GetDlgItem(dialog, id);
  return item ? GetWindowText(item) : std::u16string();
}

bool SetDlgItemInt(WindowHandle dialog, uint32_t id, int64_t value, bool is_signed) {
  // The value is cut to 32 bits first: -1 is written as "-1" when signed and as "4294967295" when
  // unsigned.
  const std::string digits = is_signed ? std::to_string(static_cast<int32_t>(value)) : std::to_string(static_cast<uint32_t>(value));
  return SetDlgItemText(dialog, id, std::u16string(digits.begin(), digits.end()));
}

// Accepts spaces, an optional minus when signed, digits, and spaces again; anything else makes the
// whole text invalid. "12 " gives 12, while "12a", an empty text, or "-5" read as unsigned give 0.
// As 0 is also a valid number, only *ok tells the two apart.
int64_t GetDlgItemInt(WindowHandle dialog, uint32_t id, bool* ok, bool is_signed) {
  if (ok)
    *ok = false;
  std::u16string text = GetDlgItemText(dialog, id);
  size_t i = 0;
  while (i < text.size() && text[i] == u' ')
    ++i;
  bool negative = false;
  if (is_signed && i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  const size_t first_digit = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Checked after each digit, so a long run of digits stops here well before the 64-bit value
    // could overflow.
    if (value > 0xFFFFFFFFll)
      return 0;
  }
  while (i < text.size() && text[i] == u' ')
    ++i;
  if (i == first_digit || i != text.size())
    return 0;
  value = negative ? -value : value;
  // The sign is applied before the range check, which lets -2147483648 through although 2147483648
  // is refused.
  if (is_signed ? (value < INT32_MIN || value > INT32_MAX) : value > UINT32_MAX)
    return 0;
  if (ok)
    *ok = true;
  return value;
}

bool CheckDlgButton(WindowHandle dialog, uint32_t id, uint32_t check) {
  const WindowHandle item = GetDlgItem(dialog, id);
  if (!item)
    return false;
  SendMessage(item, BM_SETCHECK, check, 0);
  return true;
}

uint32_t IsDlgButtonChecked(WindowHandle dialog, uint32_t id) {
  return static_cast<uint32_t>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Goes through the ids from first to last inclusive and skips those with no control, so gaps in
// the range do no harm.
bool CheckRadioButton(WindowHandle dialog, uint32_t first, uint32_t last, uint32_t checked) {
  for (uint32_t id = first; id <= last; ++id) {
    if (const WindowHandle item = GetDlgItem(dialog, id))
      SendMessage(item, BM_SETCHECK, id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return true;
}

WindowHandle GetNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous) {
  std::vector<WindowHandle> controls;
  Flatten(dialog, &controls);
  if (controls.empty())
    return 0;
  const auto at = std::find(controls.begin(), controls.end(), control);
  const size_t count = controls.size();
  // For a control that is not in the list, 0 included, the start is chosen so that the first step
  // lands on the first entry going forward and on the last going back.
  size_t index = at == controls.end() ? (previous ? 0 : count - 1) : static_cast<size_t>(at - controls.begin());
  for (size_t step = 0; step < count; ++step) {
    // Adding count before subtracting keeps the unsigned index from wrapping below zero.
    index = previous ? (index + count - 1) % count : (index + 1) % count;
    const WindowHandle candidate = controls[index];
    if ((StyleOf(candidate) & WS_TABSTOP) && Usable(candidate))
      return candidate;
  }
  // Reached when no entry is a usable tab stop: the focus stays on the given control if it is
  // usable, and otherwise there is none to give.
  return control && Usable(control) ? control : 0;
}

WindowHandle GetNextDlgGroupItem(WindowHandle dialog, WindowHandle control, bool previous) {
  std::vector<WindowHandle> controls;
  Flatten(dialog, &controls);
  const auto at = std::find(controls.begin(), controls.end(), control);
  if (at == controls.end())
    return GetNextDlgTabItem(dialog, 0, false);
  // The group: from the control with WS_GROUP at or before this one up to the next WS_GROUP.
  size_t start = static_cast<size_t>(at - controls.begin());
  // Without a WS_GROUP before it, the group begins at the first control. With A and D marked in A,
  // B, C, D, the group of C is A to C, so the next after C wraps round to A.
  while (start > 0 && !(StyleOf(controls[start]) & WS_GROUP))
    --start;
  size_t end = start + 1;
  while (end < controls.size() && !(StyleOf(controls[end]) & WS_GROUP))
    ++end;
  const size_t count = end - start;
  size_t index = static_cast<size_t>(at - controls.begin()) - start;
  for (size_t step = 0; step < count; ++step) {
    index = previous ? (index + count - 1) % count : (index + 1) % count;
    const WindowHandle candidate = controls[start + index];
    if (Usable(candidate))
      return candidate;
  }
  return control;
}

bool IsDialogMessage(WindowHandle dialog, const Message& message) {
  if (!message.window || (message.window != dialog && !IsChild(dialog, message.window)))
    return false;
  if (message.message == WM_KEYDOWN) {
    const WindowHandle focus = GetFocus();
    // The focused control decides about this key first. If it wants all keys or this message, the
    // key is dispatched to it like any other message.
    const LResult code = focus ? DialogCode(focus, &message) : 0;
    if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS))) {
      switch (message.wparam) {
        case VK_TAB:
          if (!(code & DLGC_WANTTAB)) {
            const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            if (const WindowHandle next = GetNextDlgTabItem(dialog, focus, back)) {
              SetFocus(next);
              // An edit control entered with Tab gets its whole text selected, so that typing
              // replaces it.
              if (DialogCode(next, nullptr) & DLGC_HASSETSEL)
                SendMessage(next, EM_SETSEL, 0, -1);
            }
            ShowFocusCues(dialog);
            // The key is used up here without TranslateMessage, so no character message follows
            // from it.
            return true;
          }
          break;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (!(code & DLGC_WANTARROWS) && focus) {
            const bool back = message.wparam == VK_LEFT || message.wparam == VK_UP;
            const WindowHandle next = GetNextDlgGroupItem(dialog, focus, back);
            if (next && next != focus) {
              SetFocus(next);
              // Moving to a radio button with an arrow also chooses it, through the same click a
              // mouse would give.
              if (DialogCode(next, nullptr) & DLGC_RADIOBUTTON)
                SendMessage(next, BM_CLICK, 0, 0);
            }
            ShowFocusCues(dialog);
            return true;
          }
          break;
        case VK_RETURN:
          PressDefault(dialog);
          return true;
        case VK_ESCAPE: {
          const WindowHandle cancel = GetDlgItem(dialog, IDCANCEL);
          // Sent whether or not the dialog has a Cancel button; without one, the control handle is
          // 0.
          SendMessage(dialog, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), static_cast<LParam>(cancel));
          return true;
        }
        default:
          break;
      }
    }
  } else if (message.message == WM_SYSCHAR || (message.message == WM_CHAR && GetFocus() &&
                                                !(DialogCode(GetFocus(), &message) & DLGC_WANTCHARS))) {
    // With Alt held, mnemonics are always tried. A plain character gets here only if the focused
    // control does not want characters, so typing into an edit field does not press buttons.
    if (const WindowHandle target = FindMnemonic(dialog, static_cast<char16_t>(message.wparam))) {
      ShowFocusCues(dialog);
      Activate(dialog, target);
      return true;
    }
    if (message.message == WM_SYSCHAR)
      return true;
  }
  TranslateMessage(message);
  DispatchMessage(message);
  return true;
}

}  // namespace zr
