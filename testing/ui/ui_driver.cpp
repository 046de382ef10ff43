#include "testing/ui/ui_driver.h"

#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/header_control.h"
#include "platform/controls/list_view.h"
#include "platform/controls/tab_control.h"
#include "platform/controls/tree_view.h"
#include "platform/controls/user_actions.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"
#include "testing/wait/wait.h"

namespace zr::testing::ui {
namespace {

// Input goes to a window of this process through its thread's input queue; to another process's
// window as a posted message. No window is no input: a message posted to window 0 goes to the
// calling thread's own queue, and an action on a control the test did not find would pass for done.
bool Input(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  if (window == 0)
    return false;
  if (PostInputMessage(window, message, wparam, lparam))
    return true;
  return PostMessage(window, message, wparam, lparam);
}

bool Local(WindowHandle window) {
  uint32_t pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid == static_cast<uint32_t>(getpid());
}

bool Settle(WindowHandle window) {
  if (!Local(window))
    return true;  // another process: nothing to wait on here
  return WaitIdle(window) || !IsWindow(window);  // a window that went meanwhile is settled too
}

void Walk(WindowHandle parent, const std::function<void(WindowHandle)>& visit) {
  EnumChildWindows(parent, [&](WindowHandle child) {
    visit(child);
    return true;
  });
}

}  // namespace

WindowHandle WaitForWindow(std::u16string_view class_name, std::u16string_view title, uint32_t timeout_ms) {
  WindowHandle found = 0;
  WaitUntil([&] { return (found = FindWindowEx(0, 0, class_name, title)) != 0; },
            std::chrono::milliseconds(timeout_ms));
  return found;
}

WindowHandle WaitForDialog(uint32_t template_id, uint32_t timeout_ms) {
  WindowHandle found = 0;
  WaitUntil(
      [&] {
        EnumWindows([&](WindowHandle top) {
          if (DialogTemplateId(top) == template_id)
            found = top;
          else
            Walk(top, [&](WindowHandle child) {
              if (!found && DialogTemplateId(child) == template_id)
                found = child;
            });
          return found == 0;
        });
        return found != 0;
      },
      std::chrono::milliseconds(timeout_ms));
  return found;
}

bool WaitForWindowGone(WindowHandle window, uint32_t timeout_ms) {
  return WaitUntil([&] { return !IsWindow(window); }, std::chrono::milliseconds(timeout_ms));
}

WindowHandle FindControl(WindowHandle parent, uint32_t id) {
  WindowHandle found = 0;
  Walk(parent, [&](WindowHandle child) {
    if (!found && static_cast<uint32_t>(GetWindowLongPtr(child, GWL_ID)) == id)
      found = child;
  });
  return found;
}

WindowHandle FindControlByText(WindowHandle parent, std::u16string_view class_name, std::u16string_view text) {
  WindowHandle found = 0;
  Walk(parent, [&](WindowHandle child) {
    if (!found && EqualsNoCase(GetClassName(child), class_name) && InternalGetWindowText(child) == text)
      found = child;
  });
  return found;
}

std::vector<std::pair<uint32_t, std::u16string>> Controls(WindowHandle parent) {
  std::vector<std::pair<uint32_t, std::u16string>> controls;
  Walk(parent, [&](WindowHandle child) {
    controls.emplace_back(static_cast<uint32_t>(GetWindowLongPtr(child, GWL_ID)), GetClassName(child));
  });
  return controls;
}

std::u16string Text(WindowHandle window) {
  return InternalGetWindowText(window);
}

bool Visible(WindowHandle window) {
  return IsWindowVisible(window);
}

bool Enabled(WindowHandle window) {
  return IsWindowEnabled(window);
}

WindowHandle FocusOf(WindowHandle window) {
  GuiThreadInfo info;
  return GetGuiThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.focus : 0;
}

// The platform's idle waits count on the platform clock, which a test may speed up twenty times:
// a bound meant for the owning thread to be scheduled then runs out on a busy machine before it
// ran. The bound is real time like every other wait here; the platform is only asked for now.
bool WaitIdle(WindowHandle window, uint32_t timeout_ms) {
  return WaitUntil([&] { return WaitForInputIdle(window, 0) || !IsWindow(window); },
                   std::chrono::milliseconds(timeout_ms)) &&
         IsWindow(window);
}

bool WaitThreadIdle(uint32_t thread_id, uint32_t timeout_ms) {
  return WaitUntil(
             [&] { return WaitForThreadIdle(thread_id, 0) || GetLastError() == ERROR_INVALID_THREAD_ID; },
             std::chrono::milliseconds(timeout_ms)) &&
         WaitForThreadIdle(thread_id, 0);
}

bool Click(WindowHandle control) {
  if (!Input(control, WM_LBUTTONDOWN, 0x1, 0))
    return false;
  Input(control, WM_LBUTTONUP, 0, 0);  // the press may already have closed its window
  return Settle(control);
}

bool Type(WindowHandle control, std::u16string_view text) {
  if (!Click(control))
    return false;
  for (char16_t c : text) {
    if (!Input(control, WM_CHAR, c, 1))
      return false;
  }
  return Settle(control);
}

bool Key(WindowHandle window, uint32_t virtual_key, bool shift) {
  WindowHandle target = FocusOf(window);
  if (!target)
    target = window;
  if (shift)
    Input(target, WM_KEYDOWN, VK_SHIFT, 1);
  const bool sent = Input(target, WM_KEYDOWN, virtual_key, 1);
  Input(target, WM_KEYUP, virtual_key, 0xC0000001);  // the key may already have closed its window
  if (shift)
    Input(target, WM_KEYUP, VK_SHIFT, 0xC0000001);
  return sent && Settle(window);
}

bool AltKey(WindowHandle window, char16_t letter) {
  WindowHandle target = FocusOf(window);
  if (!target)
    target = window;
  return Input(target, WM_SYSCHAR, letter, 0x20000001) && Settle(window);
}

bool PickItem(WindowHandle combo, int index) {
  return Input(combo, WM_LBUTTONDOWN, 0x1, 0) && Input(combo, kComboChooseItem, static_cast<WParam>(index), 0) &&
         Settle(combo);
}

namespace {

// The middle of a rectangle a control reports, as mouse coordinates.
LParam Middle(const Rect& rect) {
  return static_cast<LParam>(MakeLong(static_cast<uint32_t>((rect.left + rect.right) / 2) & 0xFFFF,
                                      static_cast<uint32_t>((rect.top + rect.bottom) / 2) & 0xFFFF));
}

bool ListItemPoint(WindowHandle list, int index, LParam* point) {
  Rect rect;
  rect.left = LVIR_LABEL;
  if (!SendMessage(list, LVM_GETITEMRECT, static_cast<WParam>(index), reinterpret_cast<LParam>(&rect)))
    return false;
  *point = Middle(rect);
  return true;
}

// A click in the middle of an item whose rectangle `rect_message` gives (wParam: the index).
bool ClickItemRect(WindowHandle control, uint32_t rect_message, int index) {
  Rect rect;
  if (!SendMessage(control, rect_message, static_cast<WParam>(index), reinterpret_cast<LParam>(&rect)))
    return false;
  if (!Input(control, WM_LBUTTONDOWN, 0x1, Middle(rect)))
    return false;
  Input(control, WM_LBUTTONUP, 0, Middle(rect));
  return Settle(control);
}

}  // namespace

bool ClickListItem(WindowHandle list, int index) {
  LParam point = 0;
  if (!ListItemPoint(list, index, &point) || !Input(list, WM_LBUTTONDOWN, 0x1, point))
    return false;
  Input(list, WM_LBUTTONUP, 0, point);
  return Settle(list);
}

bool DoubleClickListItem(WindowHandle list, int index) {
  LParam point = 0;
  if (!ClickListItem(list, index) || !ListItemPoint(list, index, &point))
    return false;
  Input(list, WM_LBUTTONDBLCLK, 0x1, point);
  Input(list, WM_LBUTTONUP, 0, point);
  return Settle(list);
}

bool TickTreeBox(WindowHandle tree, uint64_t item) {
  Rect rect;
  static_assert(sizeof(rect) >= sizeof(item));
  std::memcpy(static_cast<void*>(&rect), &item, sizeof(item));
  if (!SendMessage(tree, TVM_GETITEMRECT, 1, reinterpret_cast<LParam>(&rect)))
    return false;
  // The state image lies left of the text (and of the item's image): look for it from there.
  TreeViewHitTest hit;
  hit.point.y = (rect.top + rect.bottom) / 2;
  for (hit.point.x = rect.left - 1; hit.point.x >= 0; --hit.point.x) {
    SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LParam>(&hit));
    if (hit.item == item && (hit.flags & TVHT_ONITEMSTATEICON))
      break;
  }
  if (hit.point.x < 0)
    return false;
  Point screen = hit.point;
  ClientToScreen(tree, &screen);
  SetCursorPos(screen.x, screen.y);
  const LParam point = static_cast<LParam>(MakeLong(static_cast<uint32_t>(hit.point.x), static_cast<uint32_t>(hit.point.y)));
  if (!Input(tree, WM_LBUTTONDOWN, 0x1, point))
    return false;
  Input(tree, WM_LBUTTONUP, 0, point);
  return Settle(tree);
}

bool ClickHeaderItem(WindowHandle header, int index) { return ClickItemRect(header, HDM_GETITEMRECT, index); }

bool ClickTab(WindowHandle tabs, int index) { return ClickItemRect(tabs, TCM_GETITEMRECT, index); }

bool DragTrackbar(WindowHandle trackbar, int position) {
  return Input(trackbar, kTrackbarDragTo, static_cast<WParam>(position), 0) && Settle(trackbar);
}

bool DragScrollBar(WindowHandle bar, int position) {
  return Input(bar, kScrollBarDragTo, static_cast<WParam>(position), 0) && Settle(bar);
}

bool ClickUpDown(WindowHandle updown, bool up) {
  return Input(updown, kUpDownClick, up ? 1 : 0, 0) && Settle(updown);
}

bool ChooseMenuItem(uint32_t command, uint32_t timeout_ms) {
  const WindowHandle menu = WaitForWindow(u"#32768", u"", timeout_ms);
  return menu && Input(menu, kMenuChooseItem, command, 0) && WaitForWindowGone(menu, timeout_ms);
}

bool AnswerBox(std::u16string_view title, uint32_t id, uint32_t timeout_ms) {
  const WindowHandle box = WaitForWindow(u"#32770", title, timeout_ms);
  if (!box || !WaitIdle(box, timeout_ms))
    return false;
  const WindowHandle button = FindControl(box, id);
  return button && Click(button) && WaitForWindowGone(box, timeout_ms);
}

}  // namespace zr::testing::ui
