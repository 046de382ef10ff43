#include "platform/controls/tooltip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/window/display.h"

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
  // A tracked balloon: the point its stem shows (TTM_TRACKPOSITION, screen coordinates), and
  // where the stem lies in the window as last placed.
  bool anchored = false;
  Point anchor;
  int stem_x = 0;           // the tip's column
  int stem_base[2] = {};    // the columns where the stem meets the body
  bool stem_below = false;  // the body above the point, the stem under it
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
constexpr int kCorner = 2 * kMargin;  // a balloon's rounded corners: no stem there
constexpr int kStemHeight = 12;        // from a balloon's body to the point it shows
constexpr int kStemWidth = 12;         // where the stem meets the body
constexpr int kStemLead = 16;          // from the body's leading edge to the point

Rect Screen() { return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

bool IsBalloon(WindowHandle tooltip) { return (Style(tooltip) & TTS_BALLOON) != 0; }

// What a tip adds around its text.
int Frame(WindowHandle tooltip) { return IsBalloon(tooltip) ? 4 * kMargin : 2 * kMargin + 2; }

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
  // However wide the owner allows, the text wraps within the screen.
  const int limit = std::max(1, std::min(state.max_width > 0 ? state.max_width : kDefaultWidth,
                                         Screen().width() - Frame(tooltip)));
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

// Whether a balloon reads right to left: its own layout, or that of the window its tool is on.
bool ReadsRightToLeft(WindowHandle tooltip, const TooltipState& state) {
  return IsMirrored(tooltip) || (state.tracked && IsMirrored(state.tracked->window));
}

// A tracked balloon's body lies under the point it shows (over it when the screen has no room
// below), starting a little before the point on the side its text reads from, and moved along so
// that it stays whole on the screen; its stem reaches from the body to the point.
void PlaceBalloon(WindowHandle tooltip, TooltipState& state, Size body) {
  const Rect screen = Screen();
  body.cx = std::min(body.cx, screen.width());
  body.cy = std::min(body.cy, screen.height() - kStemHeight);
  const Point at = state.anchor;
  const bool rtl = ReadsRightToLeft(tooltip, state);
  const int left = std::clamp(rtl ? at.x + kStemLead - body.cx : at.x - kStemLead, screen.left,
                              std::max(screen.left, screen.right - body.cx));
  const int height = body.cy + kStemHeight;
  state.stem_below = at.y + height > screen.bottom && at.y + 1 - height >= screen.top;
  // The tip is the first row below the point, the last above it.
  const int top = std::clamp(state.stem_below ? at.y + 1 - height : at.y, screen.top,
                             std::max(screen.top, screen.bottom - height));
  // The stem's tip on the point (on the body's straight edge when the point lies beyond it),
  // its base beside the tip on the body's reading side, turned back where the edge ends.
  state.stem_x = std::clamp(at.x - left, kCorner, std::max(kCorner, body.cx - kCorner));
  const bool base_before = rtl ? state.stem_x - kStemWidth >= kCorner : state.stem_x + kStemWidth > body.cx - kCorner;
  state.stem_base[0] = base_before ? std::max(kCorner, state.stem_x - kStemWidth) : state.stem_x;
  state.stem_base[1] = base_before ? state.stem_x : std::min(body.cx - kCorner, state.stem_x + kStemWidth);
  SetWindowPos(tooltip, 0, left, top, body.cx, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The tip takes the size of what it shows; a tracked balloon its place by the point it shows.
void Fit(WindowHandle tooltip, TooltipState& state) {
  const Size text = Measure(tooltip, state, state.shown);
  const Size size{text.cx + Frame(tooltip), text.cy + Frame(tooltip)};
  if (IsBalloon(tooltip) && state.anchored)
    PlaceBalloon(tooltip, state, size);
  else
    SetWindowPos(tooltip, 0, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(tooltip, nullptr, true);
}

void Show(WindowHandle tooltip, bool show) {
  if (show) {
    if (const auto state = states().Get(tooltip)) {
      state->shown = state->tracked ? state->tracked->text : state->tools.empty() ? std::u16string() : state->tools[0].text;
      Fit(tooltip, *state);
    }
  }
  ShowWindow(tooltip, show ? SW_SHOWNA : SW_HIDE);
}

// The stem of a placed balloon: filled row by row from the tip to the body, outlined on its two
// slanted sides, and open into the body (the body's outline between its ends is covered).
void PaintStem(DcHandle dc, const TooltipState& state, const Rect& body, ColorRef ink) {
  const int edge = state.stem_below ? body.bottom - 1 : body.top;
  const int tip = state.stem_below ? body.bottom + kStemHeight - 1 : body.top - kStemHeight;
  const ColorRef face = GetSysColor(kColorInfoBk);
  const int step = state.stem_below ? -1 : 1;
  for (int row = 0; row <= kStemHeight; ++row) {
    const int y = tip + step * row;
    const int from = state.stem_x + (state.stem_base[0] - state.stem_x) * row / kStemHeight;
    const int to = state.stem_x + (state.stem_base[1] - state.stem_x) * row / kStemHeight;
    FillSolid(dc, Rect{from, y, to + 1, y + 1}, face);
  }
  const GdiObject pen = CreatePen(kPsSolid, 1, ink);
  const GdiObject old_pen = SelectObject(dc, pen);
  for (const int base : state.stem_base) {
    MoveToEx(dc, state.stem_x, tip, nullptr);
    LineTo(dc, base, edge);
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  FillSolid(dc, Rect{state.stem_base[0] + 1, edge, state.stem_base[1], edge + 1}, face);
}

// A plain tip is a yellow box with a black frame; a balloon a rounded one with its title in bold.
void PaintTooltip(WindowHandle tooltip, const TooltipState& state) {
  ControlPaint paint(tooltip, 0, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  Rect client = paint.client();
  const bool balloon = IsBalloon(tooltip);
  const ColorRef ink = GetSysColor(kColorInfoText);
  if (balloon) {
    FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
    Rect body = client;
    if (state.anchored && state.stem_below)
      body.bottom -= kStemHeight;
    else if (state.anchored)
      body.top += kStemHeight;
    const GdiObject pen = CreatePen(kPsSolid, 1, ink);
    const GdiObject old_pen = SelectObject(dc, pen);
    const GdiObject old_brush = SelectObject(dc, GetSysColorBrush(kColorInfoBk));
    RoundRect(dc, body.left, body.top, body.right, body.bottom, 4 * kMargin, 4 * kMargin);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    if (state.anchored)
      PaintStem(dc, state, body, ink);
    client = body;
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
      if (IsBalloon(tooltip)) {
        // A balloon points at the place: its stem's tip goes there, its body where it fits.
        state->anchored = true;
        state->anchor = Point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))};
        Fit(tooltip, *state);
        return 0;
      }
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
