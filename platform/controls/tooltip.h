// Tooltips: tools over windows or rectangles with a text, tracked balloons shown at a position.
#pragma once

#include <cstdint>

#include "platform/window/window_constants.h"
#include "platform/window/window_types.h"

namespace zr {

inline constexpr uint32_t TTS_ALWAYSTIP = 0x01;
inline constexpr uint32_t TTS_NOPREFIX = 0x02;
inline constexpr uint32_t TTS_BALLOON = 0x40;
inline constexpr uint32_t TTF_IDISHWND = 0x0001;
inline constexpr uint32_t TTF_CENTERTIP = 0x0002;
inline constexpr uint32_t TTF_SUBCLASS = 0x0010;
inline constexpr uint32_t TTF_TRACK = 0x0020;
inline constexpr uint32_t TTF_ABSOLUTE = 0x0080;
inline constexpr uint32_t TTM_ACTIVATE = WM_USER + 1;
inline constexpr uint32_t TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr uint32_t TTM_TRACKACTIVATE = WM_USER + 17;
inline constexpr uint32_t TTM_TRACKPOSITION = WM_USER + 18;
inline constexpr uint32_t TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr uint32_t TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr uint32_t TTM_POP = WM_USER + 28;
inline constexpr uint32_t TTM_SETTITLE = WM_USER + 33;
inline constexpr uint32_t TTM_POPUP = WM_USER + 34;
inline constexpr uint32_t TTM_ADDTOOL = WM_USER + 50;
inline constexpr uint32_t TTM_DELTOOL = WM_USER + 51;
inline constexpr uint32_t TTM_NEWTOOLRECT = WM_USER + 52;
inline constexpr uint32_t TTM_GETTEXT = WM_USER + 56;
inline constexpr uint32_t TTM_UPDATETIPTEXT = WM_USER + 57;

// TOOLINFOW's fields.
struct ToolInfo {
  uint32_t size = sizeof(ToolInfo);
  uint32_t flags = 0;
  WindowHandle window = 0;
  uint64_t id = 0;  // with TTF_IDISHWND: the tool's window
  Rect rect;
  uint64_t instance = 0;
  char16_t* text = nullptr;  // TTM_GETTEXT writes here (80 units at most)
  LParam lparam = 0;
};

// What the tooltip shows now, for tests: its tracked tool's text and title, and whether it is up.
inline constexpr uint32_t kTooltipTitle = 0x7FFF0201;  // copies the title into (char16_t*) lParam, wParam units

}  // namespace zr
