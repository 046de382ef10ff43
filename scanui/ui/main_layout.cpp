// DlgMain: the placement of the panes, pages and tabs in dialog units of the main window.
#include "scanui/ui/main_layout.h"

#include "platform/dialog/dialog_manager.h"
#include "platform/window/display.h"
#include "scanui/ui/dlg_main.h"
#include "scanui/ui/nav_windows.h"
#include "scanui/ui/ui_messages.h"

namespace oramektwain {

// MapDialogRect scales by the dialog's font, so a rectangle of 4 by 8 units comes back as exactly
// the two base values that h() and v() multiply.
DialogUnits DialogUnitsOf(WindowHandle window) {
  zr::Rect rect{0, 0, 4, 8};
  zr::MapDialogRect(window, &rect);
  return DialogUnits{rect.right, rect.bottom};
}

// Left to right, the column starts 4 units in and the pages follow it; right to left, the pages
// start 6 units in and the column follows them. Offsets are converted one by one and then added,
// so neighbours meet without a rounding gap. With w.left = 100 and units.x = 8, the column spans
// 108 to 242 and the pages 242 to 628; mirrored, the pages span 112 to 498 and the column 498 to
// 632.
MainLayout ComputeMainLayout(const zr::Rect& w, const DialogUnits& units, bool right_to_left) {
  MainLayout layout;
  const int32_t column_x = right_to_left ? w.left + units.h(6) + units.h(193) : w.left + units.h(4);
  const int32_t pages_x = right_to_left ? w.left + units.h(6) : w.left + units.h(4) + units.h(67);
  const int32_t top = w.top + units.v(13);
  layout.navigation = {column_x, top, column_x + units.h(67), top + units.v(229)};
  layout.pages = {pages_x, top, pages_x + units.h(193), top + units.v(116)};
  // The details start at 115 units while the pages are 116 high, so the two overlap by one unit.
  const int32_t details_top = top + units.v(115);
  layout.details = {pages_x, details_top, pages_x + units.h(193), details_top + units.v(113)};
  return layout;
}

namespace {

// SWP_NOZORDER also makes SetWindowPos ignore the 0 passed as the window to insert after.
constexpr uint32_t kMoveOnly = zr::SWP_NOZORDER | zr::SWP_NOACTIVATE | zr::SWP_NOREDRAW;

void Place(WindowHandle window, const zr::Rect& rect) {
  if (window != 0) {
    zr::SetWindowPos(window, 0, rect.left, rect.top, rect.width(), rect.height(), kMoveOnly);
  }
}

}  // namespace

void DlgMain::LayoutChildren() {
  if (window() == 0) {
    return;
  }
  zr::Rect w;
  zr::GetWindowRect(window(), &w);
  const DialogUnits units = DialogUnitsOf(window());
  const MainLayout layout = ComputeMainLayout(w, units, right_to_left_);
  Place(nav_tabs_ != nullptr ? nav_tabs_->window() : 0, layout.navigation);
  Place(nav_pane_ != nullptr ? nav_pane_->window() : 0, layout.navigation);
  // The pages are placed in client coordinates of the main window, so their corner is converted;
  // the other panes take the screen rectangles as they are.
  zr::Point page_origin{layout.pages.left, layout.pages.top};
  zr::ScreenToClient(window(), &page_origin);
  const zr::Rect page_rect{page_origin.x, page_origin.y, page_origin.x + layout.pages.width(),
                           page_origin.y + layout.pages.height()};
  for (DlgBase* page : {basic_, imaging_, advanced_}) {
    Place(page != nullptr ? page->window() : 0, page_rect);
  }
  Place(details_pane_ != nullptr ? details_pane_->window() : 0, layout.details);
  Place(details_bg_ != nullptr ? details_bg_->window() : 0, layout.details);
  LayoutDetailsChildren(layout.details.width());
}

// Uses the pane's own dialog units, which follow its font rather than the main window's.
void DlgMain::LayoutDetailsChildren(int32_t width) {
  const WindowHandle pane = details_pane_ != nullptr ? details_pane_->window() : 0;
  if (pane == 0) {
    return;
  }
  const DialogUnits units = DialogUnitsOf(pane);
  const auto move_to = [pane](uint32_t id, int32_t x, int32_t y) {
    const WindowHandle control = zr::GetDlgItem(pane, id);
    if (control != 0) {
      zr::SetWindowPos(control, 0, x, y, 0, 0, kMoveOnly | zr::SWP_NOSIZE);
    }
  };
  // Both positions count from the right edge. With a width of 600 and units.x = 8, 4 units are 8
  // pixels and 69 are 138, so 1019 goes to x = 454 and 1020 to x = 308.
  move_to(1019, width - units.h(4) - units.h(69), units.v(143));
  move_to(1020, width - 2 * units.h(69) - 2 * units.h(4), units.v(143));
  const WindowHandle list = zr::GetDlgItem(pane, 1094);
  if (list != 0) {
    zr::Rect rect;
    zr::GetWindowRect(list, &rect);
    // The list keeps its corner and changes only its size; SetWindowPos wants that corner in
    // client coordinates of the pane, hence the conversion.
    zr::Point origin{rect.left, rect.top};
    zr::ScreenToClient(pane, &origin);
    zr::SetWindowPos(list, 0, origin.x, origin.y, width - zr::GetSystemMetrics(zr::SM_CXVSCROLL), units.v(135),
                     kMoveOnly);
  }
}

}  // namespace oramektwain
