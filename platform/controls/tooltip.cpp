#include "platform/controls/tooltip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"

namespace zr::controls {
namespace {

constexpr size_t kGetTextUnits = 80;  // TTM_GETTEXT's buffer, as callers size it

struct Tool {
  uint32_t flags = 0;
  WindowHandle window = 0;
  uint64_t id = 0;
  Rect rect;
  std::u16string text;
};

struct TooltipState {
  std::vector<Tool> tools;
  bool active = true;
  const Tool* tracked = nullptr;
  std::u16string title;
  uint32_t icon = 0;
  int32_t max_width = -1;
};

StateTable<TooltipState>& states() {
  static StateTable<TooltipState>* table = new StateTable<TooltipState>;
  return *table;
}

Tool* FindTool(TooltipState& state, const ToolInfo* info) {
  if (!info)
    return nullptr;
  for (Tool& tool : state.tools) {
    if (tool.window == info->window && tool.id == info->id)
      return &tool;
  }
  return nullptr;
}

std::u16string TextOf(const ToolInfo* info) {
  const auto pointer = reinterpret_cast<uintptr_t>(info ? info->text : nullptr);
  if (pointer == 0 || pointer == static_cast<uintptr_t>(-1) || pointer < 0x10000)
    return {};  // none, LPSTR_TEXTCALLBACK or a string resource id
  return std::u16string(info->text);
}

void Show(WindowHandle tooltip, bool show) {
  ShowWindow(tooltip, show ? SW_SHOWNA : SW_HIDE);
}

LResult TooltipProcedure(WindowHandle tooltip, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<TooltipState> state = states().Get(tooltip);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(tooltip, message, wparam, lparam);
  const auto* info = reinterpret_cast<const ToolInfo*>(lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(tooltip);
      return DefWindowProc(tooltip, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(tooltip);
      return 0;
    case TTM_ADDTOOL:
      if (!info)
        return 0;
      if (Tool* existing = FindTool(*state, info)) {
        existing->text = TextOf(info);
        return 1;
      }
      state->tools.push_back(Tool{info->flags, info->window, info->id, info->rect, TextOf(info)});
      state->tracked = nullptr;  // the vector may have moved
      return 1;
    case TTM_DELTOOL:
      if (Tool* tool = FindTool(*state, info)) {
        const Tool* gone = tool;
        if (state->tracked == gone)
          Show(tooltip, false);
        state->tools.erase(state->tools.begin() + (tool - state->tools.data()));
        state->tracked = nullptr;
      }
      return 0;
    case TTM_NEWTOOLRECT:
      if (Tool* tool = FindTool(*state, info))
        tool->rect = info->rect;
      return 0;
    case TTM_UPDATETIPTEXT:
      if (Tool* tool = FindTool(*state, info)) {
        tool->text = TextOf(info);
        InvalidateRect(tooltip, nullptr, true);
      }
      return 0;
    case TTM_GETTEXT:
      if (const Tool* tool = FindTool(*state, info); tool && info->text) {
        const size_t units = std::min(tool->text.size(), (wparam ? static_cast<size_t>(wparam) : kGetTextUnits) - 1);
        std::copy_n(tool->text.begin(), units, info->text);
        info->text[units] = 0;
      }
      return 0;
    case TTM_GETTOOLCOUNT:
      return static_cast<LResult>(state->tools.size());
    case TTM_ACTIVATE:
      state->active = wparam != 0;
      if (!state->active)
        Show(tooltip, false);
      return 0;
    case TTM_TRACKACTIVATE: {
      Tool* tool = FindTool(*state, info);
      state->tracked = wparam ? tool : nullptr;
      Show(tooltip, wparam != 0 && tool && state->active);
      return 0;
    }
    case TTM_TRACKPOSITION: {
      Rect rect;
      GetWindowRect(tooltip, &rect);
      SetWindowPos(tooltip, 0, SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam)),
                   std::max(rect.width(), 1), std::max(rect.height(), 1), SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
      const int32_t previous = state->max_width;
      state->max_width = static_cast<int32_t>(lparam);
      return previous;
    }
    case TTM_GETMAXTIPWIDTH:
      return state->max_width;
    case TTM_SETTITLE: {
      const auto* title = reinterpret_cast<const char16_t*>(lparam);
      state->icon = static_cast<uint32_t>(wparam);
      state->title = title ? std::u16string(title) : std::u16string();
      return 1;
    }
    case kTooltipTitle: {
      auto* out = reinterpret_cast<char16_t*>(lparam);
      if (!out || wparam == 0)
        return 0;
      const size_t units = std::min(state->title.size(), static_cast<size_t>(wparam) - 1);
      std::copy_n(state->title.begin(), units, out);
      out[units] = 0;
      return static_cast<LResult>(state->icon);
    }
    case TTM_POP:
      Show(tooltip, false);
      return 0;
    case TTM_POPUP:
      Show(tooltip, state->active && !state->tools.empty());
      return 0;
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT: {
      // The text of the tool on show.
      const std::u16string text = state->tracked ? state->tracked->text : std::u16string();
      if (message == WM_GETTEXTLENGTH)
        return static_cast<LResult>(text.size());
      auto* out = reinterpret_cast<char16_t*>(lparam);
      if (!out || wparam == 0)
        return 0;
      const size_t units = std::min(text.size(), static_cast<size_t>(wparam) - 1);
      std::copy_n(text.begin(), units, out);
      out[units] = 0;
      return static_cast<LResult>(units);
    }
    case WM_PAINT:
      PaintControl(tooltip, 0);
      return 0;
    default:
      return DefWindowProc(tooltip, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kTooltipsClass, TooltipProcedure), true);

}  // namespace
}  // namespace zr::controls
