/*
 * Paints what the wizard pages have in common: it looks up two controls by id, fills the first
 * one's rectangle with the window colour and blits the header bitmap over the second.
 */
#include "installer/wizard/page_paint.h"

#include "installer/wizard/wizard_ids.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"

namespace zr::wizard {
namespace {

// A control's rectangle in the page's client coordinates; false when the control is missing.
bool ControlRect(WindowHandle page, uint32_t id, Rect* rect) {
  const WindowHandle control = id != 0 ? GetDlgItem(page, id) : 0;
  if (control == 0 || !GetWindowRect(control, rect))
    return false;
  // GetWindowRect answers in screen coordinates; the rectangle is mapped as two points to suit a
  // DC of the page.
  MapWindowPoints(0, page, reinterpret_cast<Point*>(rect), 2);
  return true;
}

}  // namespace

void PaintPageDecor(WindowHandle page, DcHandle dc, uint32_t white_area, GdiObject header, uint32_t header_control) {
  Rect rect;
  if (ControlRect(page, white_area, &rect))
    FillRect(dc, rect, GetSysColorBrush(kColorWindow));
  Size size;
  if (header != 0 && ControlRect(page, header_control, &rect) && GetBitmapSize(header, &size)) {
    // A bitmap 60 pixels wide starts 17 pixels in, so its right edge falls where that of a 77
    // pixel one would.
    const int x = rect.left + (size.cx < kHeaderBitmapWidth ? kHeaderBitmapWidth - size.cx : 0);
    const DcHandle memory = CreateCompatibleDC(dc);
    const GdiObject old = SelectObject(memory, header);
    BitBlt(dc, x, rect.top, size.cx, size.cy, memory, 0, 0, kSrcCopy);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
}

}  // namespace zr::wizard
