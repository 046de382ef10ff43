// What the controls share: per-window state kept beside the window, telling the parent, and
// registering the classes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/controls/control_messages.h"
#include "platform/window/window_manager.h"

namespace zr::controls {

// The state of every control of one kind, by window. A control's state is made on WM_NCCREATE and
// goes with WM_NCDESTROY; procedures run on the control's own thread.
template <typename State>
class StateTable {
 public:
  std::shared_ptr<State> Get(WindowHandle window) {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(window);
    return it == states_.end() ? nullptr : it->second;
  }
  std::shared_ptr<State> Make(WindowHandle window) {
    std::lock_guard lock(mutex_);
    auto state = std::make_shared<State>();
    states_[window] = state;
    return state;
  }
  void Drop(WindowHandle window) {
    std::lock_guard lock(mutex_);
    states_.erase(window);
  }

 private:
  std::mutex mutex_;
  std::map<WindowHandle, std::shared_ptr<State>> states_;
};

uint32_t ControlId(WindowHandle control);
uint32_t Style(WindowHandle control);
// WM_COMMAND to the parent: MAKELONG(id, code), the control.
LResult NotifyCommand(WindowHandle control, uint32_t code);
// WM_NOTIFY to the parent with a header filled from the control; `header` starts the record.
LResult NotifyParent(WindowHandle control, uint32_t code, NotifyHeader* header);
// Registers a control class once per process.
void RegisterControlClass(const char16_t* name, WindowProcedure procedure);

// The font a control draws with: the one WM_SETFONT gave it, else the default GUI font.
uint64_t FontOrDefault(uint64_t font);
// The character height of a font (13 when it cannot be measured).
int FontTextHeight(uint64_t font);
// Fills a rectangle with a solid colour.
void FillSolid(uint64_t dc, const Rect& rect, uint32_t color);

// Painting through the drawing seam: validates, lets the parent colour the control (message is a
// WM_CTLCOLOR*), and returns the brush it chose.
uint64_t PaintControl(WindowHandle control, uint32_t color_message);

}  // namespace zr::controls
