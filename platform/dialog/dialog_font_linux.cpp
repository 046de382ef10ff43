// Base units without the drawing layer: the cell of the faces the templates name, drawn as
// DejaVu Sans, at 8 points and 96 DPI is 13 pixels high with letters 6 pixels wide on average;
// other sizes and DPIs scale from there.
#include "platform/dialog/dialog_font.h"

#include "platform/window/display.h"

namespace zr {

DialogFontUnits MeasureTemplateFont(const DialogTemplate& dialog, uint32_t dpi) {
  const int points = dialog.font_points > 0 ? dialog.font_points : 8;
  DialogFontUnits units;
  units.base_y = MulDiv(MulDiv(13, points, 8), static_cast<int>(dpi), 96);
  units.base_x = MulDiv(MulDiv(6, points, 8), static_cast<int>(dpi), 96);
  return units;
}

}  // namespace zr
