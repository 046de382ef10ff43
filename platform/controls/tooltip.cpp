#include "platform/controls/tooltip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_drawing.h"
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
  std::u16string shown;  // the text on show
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

constexpr int kMargin = 4;
constexpr int kDefaultWidth = 400;

uint64_t IconOfTitle(uint32_t icon) {
  switch (icon) {
    case 1:  // TTI_INFO
      return IDI_ASTERISK;
    case 2:  // TTI_WARNING
      return IDI_EXCLAMATION;
    case 3:  // TTI_ERROR
      return IDI_HAND;
    default:
      return 0;
  }
}

uint32_t TextFormat(WindowHandle tooltip) {
  return kDtWordBreak | kDtExpandTabs | ((Style(tooltip) & TTS_NOPREFIX) ? kDtNoPrefix : 0);
}

// The size of `text` (and a bold title line) at the tip's width limit.
Size Measure(WindowHandle tooltip, const TooltipState& state, const std::u16string& text) {
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiObject previous = SelectObject(dc, FontOrDefault(0));
  const int limit = state.max_width > 0 ? state.max_width : kDefaultWidth;
  Rect box{0, 0, limit, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, TextFormat(tooltip) | kDtCalcRect);
  Size size{box.width(), box.height()};
  if (!state.title.empty()) {
    const int line = FontTextHeight(0);
    Rect title{0, 0, limit, 0};
    DrawTextW(dc, state.title.c_str(), static_cast<int>(state.title.size()), &title, kDtSingleLine | kDtCalcRect);
    size.cx = std::max(size.cx, title.width() + (state.icon ? line + kMargin : 0) + line / 2);
    size.cy += line + kMargin;
  }
  SelectObject(dc, previous);
  DeleteDC(dc);
  return size;
}

void Show(WindowHandle tooltip, bool show) {
  if (show) {
    // The tip takes the size of what it shows.
    if (const auto state = states().Get(tooltip)) {
      state->shown = state->tracked ? state->tracked->text : state->tools.empty() ? std::u16string() : state->tools[0].text;
      const Size size = Measure(tooltip, *state, state->shown);
      const int extra = (Style(tooltip) & TTS_BALLOON) ? 4 * kMargin : 2 * kMargin + 2;
      SetWindowPos(tooltip, 0, 0, 0, size.cx + extra, size.cy + extra, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(tooltip, nullptr, true);
    }
  }
  ShowWindow(tooltip, show ? SW_SHOWNA : SW_HIDE);
}

// A plain tip is a yellow box with a black frame; a balloon a rounded one with its title in bold.
void PaintTooltip(WindowHandle tooltip, const TooltipState& state) {
  ControlPaint paint(tooltip, 0, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  const Rect& client = paint.client();
  const bool balloon = (Style(tooltip) & TTS_BALLOON) != 0;
  const ColorRef ink = GetSysColor(kColorInfoText);
  if (balloon) {
    FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
    const GdiObject pen = CreatePen(kPsSolid, 1, ink);
    const GdiObject old_pen = SelectObject(dc, pen);
    const GdiObject old_brush = SelectObject(dc, GetSysColorBrush(kColorInfoBk));
    RoundRect(dc, client.left, client.top, client.right, client.bottom, 4 * kMargin, 4 * kMargin);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  } else {
    FillRect(dc, client, GetSysColorBrush(kColorInfoBk));
    FrameRect(dc, client, GetStockObject(kBlackBrush));
  }
  const int inset = balloon ? 2 * kMargin : kMargin + 1;
  Rect text{client.left + inset, client.top + inset, client.right - inset, client.bottom - inset};
  if (!state.title.empty()) {
    const int line = FontTextHeight(0);
    Rect title{text.left, text.top, text.right, text.top + line};
    if (const uint64_t icon = IconOfTitle(state.icon)) {
      DrawSystemIcon(dc, paint.Place(Rect{title.left, title.top, title.left + line, title.bottom}), icon);
      title.left += line + kMargin;
    }
    LogFont bold;
    GetObjectW(FontOrDefault(0), sizeof(bold), &bold);
    bold.weight = 700;
    const GdiObject font = CreateFontIndirectW(bold);
    const GdiObject previous = SelectObject(dc, font);
    paint.Text(state.title, paint.Place(title), kDtSingleLine | kDtNoPrefix | kDtEndEllipsis, ink);
    SelectObject(dc, previous);
    DeleteObject(font);
    text.top += line + kMargin;
  }
  paint.Text(state.shown, text, TextFormat(tooltip), ink);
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
        if (state->tracked == tool)
          state->shown = tool->text;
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
      PaintTooltip(tooltip, *state);
      return 0;
    default:
      return DefWindowProc(tooltip, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kTooltipsClass, TooltipProcedure), true);

}  // namespace
}  // namespace zr::controls
