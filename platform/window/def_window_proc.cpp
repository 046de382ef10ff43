// What a window does with a message its procedure leaves to the system.
#include <algorithm>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/window/cursor.h"
#include "platform/window/menu.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_paint.h"

namespace zr {
namespace window_core {
namespace {

constexpr LResult kNotifyFormatUnicode = 2;  // NFR_UNICODE
constexpr LResult kMouseActivate = 1;        // MA_ACTIVATE

// Applies a UI-cue change to the window and its children.
void UpdateUiState(WindowHandle window, WParam wparam) {
  // The child list is copied under the lock and used after it is released: the messages run window
  // procedures, which may take the same mutex, as SetText and GetText do.
  std::vector<WindowHandle> children;
  {
    std::lock_guard lock(core().mutex);
    const auto object = FindLocked(window);
    if (!object)
      return;
    // The low word is the action and the high word the flags. UIS_SET and UIS_CLEAR change only
    // the named flags, while UIS_INITIALIZE replaces the whole state. Flags other than the two
    // masked here are dropped.
    const uint32_t action = LowWord(wparam);
    const uint32_t flags = HighWord(wparam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
    if (action == UIS_SET)
      object->ui_state |= flags;
    else if (action == UIS_CLEAR)
      object->ui_state &= ~flags;
    else if (action == UIS_INITIALIZE)
      object->ui_state = flags;
    children = object->children;
  }
  // A child that leaves the message to DefWindowProc does the same for its own children, so the
  // change travels down the tree.
  for (WindowHandle child : children)
    SendMessage(child, WM_UPDATEUISTATE, wparam, 0);
}

LResult SetText(WindowHandle window, LParam lparam) {
  const auto* text = reinterpret_cast<const char16_t*>(lparam);
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object)
    return 0;
  // A null pointer clears the title. It is changed and published under one hold of the lock, so no
  // other holder sees the new title unpublished.
  object->title = text ? std::u16string(text) : std::u16string();
  PublishLocked(*object);
  return 1;
}

LResult GetText(WindowHandle window, WParam capacity, LParam lparam) {
  auto* out = reinterpret_cast<char16_t*>(lparam);
  // Capacity 0 must be turned away here: the subtraction below would wrap to a huge count.
  if (!out || capacity == 0)
    return 0;
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  const std::u16string text = object ? object->title : std::u16string();
  // The capacity includes the terminator: "Hello" with capacity 4 is copied as "Hel" and returns
  // 3. A window that is not found gives an empty string.
  const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(capacity) - 1);
  std::copy_n(text.begin(), count, out);
  out[count] = 0;
  return static_cast<LResult>(count);
}

// Gives 0 for a window without WS_CHILD and for one under kHwndMessage, so messages passed upwards
// stop there. The lock is released before the caller sends anything.
WindowHandle ParentOfChild(WindowHandle window) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  return object && (object->style & WS_CHILD) && object->parent != kHwndMessage ? object->parent : 0;
}

}  // namespace
}  // namespace window_core

using namespace window_core;

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Nonzero lets the creation go on; 0 would refuse the window.
      return 1;
    case WM_SETTEXT:
      return SetText(window, lparam);
    case WM_GETTEXT:
      return GetText(window, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LResult>(InternalGetWindowText(window).size());
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system, so they are masked off
      // before comparing: 0xF032 is still SC_MAXIMIZE (0xF030).
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          // Closing goes through WM_CLOSE rather than straight to DestroyWindow, so the window's
          // procedure can still refuse or ask the user.
          if (!SystemCloseDisabled(window))
            SendMessage(window, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_PAINT:
      window_paint::DefaultPaint(window);
      return 0;
    case WM_ERASEBKGND:
      return window_paint::EraseBackground(window, wparam) ? 1 : 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return static_cast<LResult>(window_paint::ControlColorBrush(message, wparam));
    case WM_NCHITTEST:
      // Each point counts as client area, which is also the area where DefaultSetCursor uses the
      // class cursor.
      return HTCLIENT;
    case WM_SETCURSOR:
      return DefaultSetCursor(window, wparam, lparam);
    case WM_QUERYENDSESSION:
      return 1;
    case WM_NOTIFYFORMAT:
      return kNotifyFormatUnicode;
    case WM_MOUSEACTIVATE:
      return kMouseActivate;
    case WM_ACTIVATE:
      // A minimized window is activated without taking the keyboard focus.
      if (LowWord(wparam) != WA_INACTIVE && !IsIconic(window))
        SetFocus(window);
      return 0;
    case WM_QUERYUISTATE:
      return GetUiState(window);
    case WM_CHANGEUISTATE:
      // The request climbs from child to parent until a window has no parent to pass it to. That
      // one turns it into WM_UPDATEUISTATE, which goes down again, so the whole tree ends with the
      // same cues whichever child asked.
      if (const WindowHandle parent = ParentOfChild(window))
        return SendMessage(parent, WM_CHANGEUISTATE, wparam, lparam);
      SendMessage(window, WM_UPDATEUISTATE, wparam, lparam);
      return 0;
    case WM_UPDATEUISTATE:
      UpdateUiState(window, wparam);
      return 0;
    // For WM_CONTEXTMENU the parent gets this window as wparam, naming the child that passed it
    // on; the other two keep their wparam. The parent's answer is returned.
    case WM_CONTEXTMENU:
    case WM_HELP:
    case WM_MOUSEWHEEL:
      // A child passes these on to its parent.
      if (const WindowHandle parent = ParentOfChild(window))
        return SendMessage(parent, message, message == WM_CONTEXTMENU ? window : wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

}  // namespace zr
