// The dialog base units of a template's font: the average width of the letters and the cell height
// of the face at its point size on the screen's DPI.
#pragma once

#include <cstdint>

#include "platform/dialog/dialog_template.h"

namespace zr {

struct TemplateFontUnits {
  int base_x = 0;
  int base_y = 0;
  uint64_t font = 0;  // the font the controls get (WM_SETFONT); 0 without a drawing layer
};

// A template without a face uses the system's message font.
TemplateFontUnits MeasureTemplateFont(const DialogTemplate& dialog, uint32_t dpi);

}  // namespace zr
