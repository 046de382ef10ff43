/*
 * Makes windows under any class name without registering that name, and reads window names into
 * caller buffers. Both Window constructors go through Make, which creates the window under one
 * shared internal class and then records the caller's class name on it. The text reads check the
 * handle first, convert where a narrow result is wanted, and finish in CopyOut, which applies the
 * buffer rule. Failures are reported through the thread's last error.
 */
#include "platform/window/top_window.h"

#include <algorithm>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"

namespace zr {
namespace {

// Windows made by name alone take every message to DefWindowProc; their class needs no
// registration (it is recorded by the name given).
void EnsureNamedWindowClass() {
  // The function-local static registers the class once, even when several threads arrive together.
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = u"ZrNamedWindow";
    info.application_messages = true;  // recorded under the application's class name
    RegisterSystemClass(info);
    return true;
  }();
  (void)registered;
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool named_window_class_registered = (EnsureNamedWindowClass(), true);

WindowHandle Make(WindowHandle parent, uint32_t control_id, std::u16string_view class_name, std::u16string_view title) {
  // Repeated here because a Window built during another source's static initialisation may come
  // before the registration above.
  EnsureNamedWindowClass();
  CreateWindowArgs args;
  args.class_name = u"ZrNamedWindow";
  args.title = std::u16string(title);
  // Children start visible; a top-level window gets style 0 and so starts without WS_VISIBLE.
  args.style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED;
  args.parent = parent;
  args.menu_or_id = control_id;
  const WindowHandle window = CreateWindowEx(args);
  if (window)
    window_core::RenameClassOf(window, class_name);
  return window;
}

// Copies at most capacity - 1 units and then a terminator, returning the count without it. With
// capacity 5, "Window" becomes "Wind" and the result is 4; with capacity 1 only the terminator is
// written and the result is 0.
template <typename Unit>
int CopyOut(const std::basic_string<Unit>& text, Unit* out, int capacity) {
  if (!out || capacity <= 0)
    return 0;
  const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.begin(), count, out);
  out[count] = 0;
  return static_cast<int>(count);
}

}  // namespace

Window::Window(std::u16string_view class_name, std::u16string_view title) : handle_(Make(0, 0, class_name, title)) {}

// A zero parent leaves the object invalid; passing it on to Make would create a top-level window
// instead.
Window::Window(WindowHandle parent, uint32_t control_id, std::u16string_view class_name, std::u16string_view title)
    : handle_(parent ? Make(parent, control_id, class_name, title) : 0) {}

Window::~Window() {
  if (handle_)
    DestroyWindow(handle_);
}

bool Window::SetTitle(std::u16string_view title) {
  return SetWindowText(handle_, title);
}

bool Window::SetClientRect(const Rect& screen) {
  // The rectangle goes through with no frame added, since the window core treats the client area
  // as the whole window.
  return SetWindowPos(handle_, 0, screen.left, screen.top, screen.width(), screen.height(),
                      SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

bool Window::SetExStyle(uint32_t ex_style) {
  // The old style that SetWindowLongPtr gives back may rightly be 0, so failure shows only in the
  // last error, which must be cleared first.
  SetLastError(ERROR_SUCCESS);
  SetWindowLongPtr(handle_, GWL_EXSTYLE, ex_style);
  return GetLastError() == ERROR_SUCCESS;
}

int GetClassNameA(WindowHandle window, char* out, int capacity) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // Leaves an empty, terminated string for callers that ignore the result.
    CopyOut(std::string(), out, capacity);
    return 0;
  }
  return CopyOut(Utf16ToAnsi(GetClassName(window), kCodePageAnsi), out, capacity);
}

int GetWindowTextA(WindowHandle window, char* out, int capacity) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    CopyOut(std::string(), out, capacity);
    return 0;
  }
  return CopyOut(Utf16ToAnsi(GetWindowText(window), kCodePageAnsi), out, capacity);
}

int GetWindowTextW(WindowHandle window, char16_t* out, int capacity) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    CopyOut(std::u16string(), out, capacity);
    return 0;
  }
  return CopyOut(GetWindowText(window), out, capacity);
}

int GetDlgCtrlID(WindowHandle window) {
  // For a window without WS_CHILD the same slot does not hold a control id, hence the style test.
  if (!(GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD))
    return 0;
  return static_cast<int>(GetWindowLongPtr(window, GWL_ID));
}

int32_t GetWindowLongW(WindowHandle window, int index) {
  if (index != GWL_EXSTYLE && index != GWL_ID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Keeps the low 32 bits; a value with the top bit set comes back negative.
  return static_cast<int32_t>(GetWindowLongPtr(window, index));
}

}  // namespace zr
