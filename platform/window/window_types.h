// The basic types of the window layer: handles, points, rectangles, the message record and the
// window procedure.
#pragma once

#include <cstdint>
#include <functional>

namespace zr {

// A window handle: a 31-bit number, unique on the machine root and never reused while the root
// lives, so it may travel between processes as a decimal number. 0 is no window.
using WindowHandle = uint64_t;
using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;

// Handles with a meaning of their own.
inline constexpr WindowHandle kHwndBroadcast = 0xFFFF;  // every top-level window
inline constexpr WindowHandle kHwndMessage = static_cast<WindowHandle>(-3);  // parent of message-only windows

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// One message as GetMessage hands it out.
struct Message {
  WindowHandle window = 0;
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  uint32_t time = 0;  // tick count when it was queued
  Point point;
};

using WindowProcedure = std::function<LResult(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)>;
// A timer without a window procedure to reach: called by DispatchMessage with the timer id and tick.
using TimerProcedure = std::function<void(WindowHandle window, uint32_t message, uint64_t timer_id, uint32_t tick)>;

// The fields of WM_COPYDATA's lParam.
struct CopyDataStruct {
  uint64_t data = 0;  // dwData
  uint32_t size = 0;  // cbData
  const void* bytes = nullptr;  // lpData
};

// What WM_NCCREATE and WM_CREATE point to.
struct CreateStruct {
  LParam create_param = 0;
  uint64_t menu_or_id = 0;
  WindowHandle parent = 0;
  int32_t cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const char16_t* name = nullptr;
  const char16_t* class_name = nullptr;
  uint32_t ex_style = 0;
};

// What WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED point to.
struct WindowPos {
  WindowHandle window = 0;
  WindowHandle insert_after = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t flags = 0;
};

// The header of WM_NOTIFY's lParam.
struct NotifyHeader {
  WindowHandle from = 0;
  uint64_t id = 0;
  uint32_t code = 0;
};

inline constexpr uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
inline constexpr uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }
inline constexpr uint32_t MakeLong(uint32_t low, uint32_t high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
inline constexpr int16_t SignedLowWord(uint64_t value) { return static_cast<int16_t>(value & 0xFFFF); }
inline constexpr int16_t SignedHighWord(uint64_t value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

}  // namespace zr
