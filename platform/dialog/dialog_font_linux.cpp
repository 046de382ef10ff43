// Base units from the drawing layer's measure of the template's face (drawn as DejaVu Sans, keeping
// its name), and the font the dialog's controls get.
#include "platform/dialog/dialog_font.h"

#include "platform/gdi/font_metrics.h"
#include "platform/gdi/gdi.h"
#include "platform/window/display.h"

namespace zr {

TemplateFontUnits MeasureTemplateFont(const DialogTemplate& dialog, uint32_t dpi) {
  const std::u16string face = dialog.font_face.empty() ? std::u16string(u"MS Shell Dlg") : dialog.font_face;
  const int points = dialog.font_points > 0 ? dialog.font_points : 8;
  TemplateFontUnits units;
  DialogFontUnits measured;
  if (MeasureDialogFont(face, points, dialog.font_weight, dialog.font_italic, static_cast<int>(dpi), &measured)) {
    units.base_x = measured.average_width;
    units.base_y = measured.height;
  } else {
    units.base_x = MulDiv(MulDiv(6, points, 8), static_cast<int>(dpi), 96);
    units.base_y = MulDiv(MulDiv(13, points, 8), static_cast<int>(dpi), 96);
  }
  if (!dialog.font_face.empty())
    units.font = CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, dialog.font_weight,
                             dialog.font_italic ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, face);
  return units;
}

}  // namespace zr
