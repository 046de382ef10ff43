// How a button draws itself: push buttons, check boxes, radio buttons and group boxes.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

namespace zr::controls {

struct ButtonLook {
  uint32_t check = 0;  // BST_*
  bool pushed = false;
  bool focused = false;
  uint64_t font = 0;
  uint64_t image[2] = {0, 0};  // IMAGE_BITMAP, IMAGE_ICON
};

// Paints a button that is not owner-drawn (one WM_PAINT).
void PaintButton(WindowHandle button, const ButtonLook& look);

}  // namespace zr::controls
