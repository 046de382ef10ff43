// The painting every wizard page shares: its white area and its header bitmap, drawn before the
// page's own OnPaint.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/window/window_types.h"

namespace zr::wizard {

// Fills the control `white_area` (when it exists) with the window colour and copies `header`
// to the top-left corner of the control `header_control`, moved right by 77 - width when the
// bitmap is narrower than 77 pixels.
void PaintPageDecor(WindowHandle page, DcHandle dc, uint32_t white_area, GdiObject header, uint32_t header_control);

}  // namespace zr::wizard
