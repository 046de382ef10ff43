// Top-level windows and their child controls, as far as finding them goes: a class name, a title,
// the owning process and, for a child, its control id. Nothing is drawn and no messages reach them.
//
// Every process on the machine root sees every window: each window keeps a record file under the
// root while it lives, so a program can look for the windows of other programs. The records of a
// process that has ended are ignored (and cleared by the next enumeration).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/window/message_window.h"

namespace zr {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline constexpr int kGwlExStyle = -20;
inline constexpr int kGwlId = -12;
inline constexpr uint32_t kWsExLayoutRtl = 0x00400000;  // mirrored: client x runs from the right edge

class ZR_VISIBLE Window {
 public:
  // A top-level window of this process; valid() is false when its record could not be written.
  Window(std::u16string_view class_name, std::u16string_view title);
  // A child control of `parent` with a control id.
  Window(WindowHandle parent, uint32_t control_id, std::u16string_view class_name, std::u16string_view title);
  // Removes the window from the machine.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return handle_; }
  bool valid() const { return handle_ != 0; }
  bool SetTitle(std::u16string_view title);
  // Where the client area is on the screen (nothing is drawn; the coordinates only map points).
  bool SetClientRect(const Rect& screen);
  bool SetExStyle(uint32_t ex_style);

 private:
  WindowHandle handle_ = 0;
};

// Returns true to go on, false to stop.
using WindowVisitor = std::function<bool(WindowHandle window)>;

// Visits the live top-level windows of the machine in creation order until the visitor stops;
// false when it stopped.
ZR_VISIBLE bool EnumWindows(const WindowVisitor& visitor);
// Visits the children of a window (and theirs, depth first) in creation order.
ZR_VISIBLE bool EnumChildWindows(WindowHandle parent, const WindowVisitor& visitor);

// The Windows reads, with their buffer rules: at most capacity - 1 units and a terminator; the
// result is the number copied, 0 (last error ERROR_INVALID_WINDOW_HANDLE) for no such window.
ZR_VISIBLE int GetClassNameA(WindowHandle window, char* out, int capacity);
ZR_VISIBLE int GetWindowTextA(WindowHandle window, char* out, int capacity);
ZR_VISIBLE int GetWindowTextW(WindowHandle window, char16_t* out, int capacity);
// The control id of a child window; 0 for a top-level or unknown window.
ZR_VISIBLE int GetDlgCtrlID(WindowHandle window);
// The owning process id through `process_id` and as the result (windows have no threads of their
// own here); 0 for no such window.
ZR_VISIBLE uint32_t GetWindowThreadProcessId(WindowHandle window, uint32_t* process_id);

// kGwlExStyle and kGwlId; 0 with ERROR_INVALID_PARAMETER for any other index.
ZR_VISIBLE int32_t GetWindowLongW(WindowHandle window, int index);
// A screen point to the window's client coordinates; a mirrored window counts x from its right edge.
ZR_VISIBLE bool ScreenToClient(WindowHandle window, Point* point);
// Points from one window's client coordinates (0: the screen) to another's. When exactly one of the
// two is mirrored and two points are given, they are taken as a rectangle and its left and right
// are swapped so that it stays ordered. The result packs the offsets (x in the low 16 bits, y in
// the high 16); 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window.
ZR_VISIBLE int32_t MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, uint32_t count);

}  // namespace zr
