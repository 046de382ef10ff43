// Where the main window puts its panes: X and Y are the pixels of 4 horizontal and 8 vertical
// dialog units of a window (its MapDialogRect of (4, 8)); h(d) and v(d) turn d units into pixels
// with MulDiv's rounding.
#pragma once

#include <cstdint>

#include "platform/window/display.h"
#include "platform/window/window_types.h"

namespace oramektwain {

struct DialogUnits {
  int32_t x = 0;  // pixels of 4 horizontal units
  int32_t y = 0;  // pixels of 8 vertical units
  int32_t h(int32_t units) const { return zr::MulDiv(x, units, 4); }
  int32_t v(int32_t units) const { return zr::MulDiv(y, units, 8); }
};

DialogUnits DialogUnitsOf(zr::WindowHandle window);

// Screen rectangles of the navigation column (tabs and pane), the pages and the details pane
// (with its background), for the main window's screen rectangle `w`.
struct MainLayout {
  zr::Rect navigation;
  zr::Rect pages;
  zr::Rect details;
};
MainLayout ComputeMainLayout(const zr::Rect& w, const DialogUnits& units, bool right_to_left);

}  // namespace oramektwain
