// Tab controls ("SysTabControl32"): a row of tabs with their titles along the top, the selected one
// raised and joined to the framed area below it, where the pages go.
#pragma once

#include <cstdint>

#include "platform/controls/control_messages.h"

namespace zr {

inline constexpr char16_t kTabControlClass[] = u"SysTabControl32";

inline constexpr uint32_t TCM_FIRST = 0x1300;
inline constexpr uint32_t TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr uint32_t TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr uint32_t TCM_GETITEMRECT = TCM_FIRST + 10;
inline constexpr uint32_t TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr uint32_t TCM_SETCURSEL = TCM_FIRST + 12;
inline constexpr uint32_t TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr uint32_t TCM_GETITEMW = TCM_FIRST + 60;
inline constexpr uint32_t TCM_INSERTITEMW = TCM_FIRST + 62;

// Sent to the parent as WM_NOTIFY when a click picks another tab: SELCHANGING first (a nonzero
// answer keeps the selection), then SELCHANGE once the new tab is selected.
inline constexpr uint32_t TCN_SELCHANGE = static_cast<uint32_t>(-551);
inline constexpr uint32_t TCN_SELCHANGING = static_cast<uint32_t>(-552);

inline constexpr uint32_t TCIF_TEXT = 0x0001;
inline constexpr uint32_t TCIF_PARAM = 0x0008;

// TCITEMW.
struct TabItem {
  uint32_t mask = 0;
  uint32_t state = 0;
  uint32_t state_mask = 0;
  char16_t* text = nullptr;
  int32_t text_max = 0;
  int32_t image = -1;
  LParam lparam = 0;
};

}  // namespace zr
