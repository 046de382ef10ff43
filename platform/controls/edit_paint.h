// How an edit control draws itself: its text (or the password mask), the selection, its frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/window_types.h"

namespace zr::controls {

struct EditLook {
  size_t selection_start = 0;
  size_t selection_end = 0;
  char16_t password_char = u'*';
  uint64_t font = 0;
};

// Paints an edit control (one WM_PAINT).
void PaintEdit(WindowHandle edit, const EditLook& look);

}  // namespace zr::controls
