// Top-level windows and child controls made by a class name and a title alone, as programs that
// only need to be found make them, and the narrow and wide reads of window names.
//
// A Window is a real window of the calling thread (window_manager.h) whose procedure is
// DefWindowProc; its class name needs no registration. Every process of the machine root sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/window/message_window.h"
#include "platform/window/window_manager.h"

namespace zr {

inline constexpr int kGwlExStyle = GWL_EXSTYLE;
inline constexpr int kGwlId = GWL_ID;
inline constexpr uint32_t kWsExLayoutRtl = WS_EX_LAYOUTRTL;  // mirrored: client x runs from the right edge

class ZR_VISIBLE Window {
 public:
  // A top-level window of this thread; valid() is false when it could not be made.
  Window(std::u16string_view class_name, std::u16string_view title);
  // A child control of `parent` with a control id.
  Window(WindowHandle parent, uint32_t control_id, std::u16string_view class_name, std::u16string_view title);
  // Destroys the window (on the thread that made it).
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return handle_; }
  bool valid() const { return handle_ != 0; }
  bool SetTitle(std::u16string_view title);
  // Where the client area is on the screen.
  bool SetClientRect(const Rect& screen);
  bool SetExStyle(uint32_t ex_style);

 private:
  WindowHandle handle_ = 0;
};

// The Windows reads, with their buffer rules: at most capacity - 1 units and a terminator; the
// result is the number copied, 0 (last error ERROR_INVALID_WINDOW_HANDLE) for no such window.
ZR_VISIBLE int GetClassNameA(WindowHandle window, char* out, int capacity);
ZR_VISIBLE int GetWindowTextA(WindowHandle window, char* out, int capacity);
ZR_VISIBLE int GetWindowTextW(WindowHandle window, char16_t* out, int capacity);
// The control id of a child window; 0 for a top-level or unknown window.
ZR_VISIBLE int GetDlgCtrlID(WindowHandle window);
// GWL_EXSTYLE and GWL_ID as 32-bit values; 0 with ERROR_INVALID_PARAMETER for any other index.
ZR_VISIBLE int32_t GetWindowLongW(WindowHandle window, int index);

}  // namespace zr
