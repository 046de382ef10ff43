// What the dialog manager keeps per dialog window.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dialog/dialog_manager.h"

namespace zr {

struct DialogState {
  DialogProcedure procedure;
  int64_t result = 0;
  bool ended = false;
  bool modal = false;
  int base_x = 0;  // dialog base units of the template's font
  int base_y = 0;
  uint64_t font = 0;
  uint32_t default_id = IDOK;
  WindowHandle saved_focus = 0;
  uint32_t template_id = 0;
};

namespace dialog_state {

// The state of a dialog window (a window being made adopts the pending state).
std::shared_ptr<DialogState> Find(WindowHandle dialog);
void Forget(WindowHandle dialog);
void SetPending(std::shared_ptr<DialogState> state);

}  // namespace dialog_state
}  // namespace zr
