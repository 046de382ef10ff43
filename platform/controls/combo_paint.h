// How a combo box draws itself: the field with the chosen item and the drop button, and the list
// of items below it while it is dropped (or always, for a simple combo box).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace zr::controls {

struct ComboLook {
  const std::vector<std::u16string>* items = nullptr;
  int64_t selection = -1;
  bool dropped = false;
  uint64_t font = 0;
};

// The field's height and one list item's height for a font.
int ComboFieldHeight(uint64_t font);
int ComboItemHeight(uint64_t font);
// Paints the combo box (one WM_PAINT).
void PaintCombo(WindowHandle combo, const ComboLook& look);

}  // namespace zr::controls
