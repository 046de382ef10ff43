// Scroll bars: those of a window (SB_HORZ, SB_VERT) and scroll bar controls (SB_CTL).
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/controls/control_messages.h"
#include "platform/window/window_types.h"

namespace zr {

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;

// The position is kept within min .. max - page + 1; the result is the new position.
ZR_VISIBLE int32_t SetScrollInfo(WindowHandle window, int bar, const ScrollInfo& info, bool redraw);
ZR_VISIBLE bool GetScrollInfo(WindowHandle window, int bar, ScrollInfo* info);
ZR_VISIBLE int32_t SetScrollPos(WindowHandle window, int bar, int32_t pos, bool redraw);  // the previous
ZR_VISIBLE int32_t GetScrollPos(WindowHandle window, int bar);
ZR_VISIBLE bool SetScrollRange(WindowHandle window, int bar, int32_t min, int32_t max, bool redraw);
ZR_VISIBLE bool ShowScrollBar(WindowHandle window, int bar, bool show);
// Whether the bar is shown.
ZR_VISIBLE bool IsScrollBarShown(WindowHandle window, int bar);

}  // namespace zr
