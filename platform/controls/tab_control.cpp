// Tab controls: the titles measured in the control's font, laid out from the leading edge (the
// right when mirrored); the selected tab stands two pixels higher and opens into the page frame.
#include "platform/controls/tab_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"

namespace zr::controls {
namespace {

constexpr int kTextPadding = 6;  // each side of a title
constexpr int kRaise = 2;        // how much higher the selected tab stands

struct TabEntry {
  std::u16string text;
  LParam lparam = 0;
};

struct TabState {
  std::vector<TabEntry> items;
  int32_t selected = -1;
  uint64_t font = 0;
};

StateTable<TabState>& states() {
  static StateTable<TabState>* table = new StateTable<TabState>;
  return *table;
}

int RowHeight(const TabState& state) {
  return FontTextHeight(FontOrDefault(state.font)) + 2 * kRaise + 4;
}

// The tabs' rectangles, laid out left to right (the painter flips them when mirrored).
std::vector<Rect> TabRects(WindowHandle control, const TabState& state) {
  std::vector<Rect> rects;
  const DcHandle dc = GetDC(control);
  const GdiObject previous = dc ? SelectObject(dc, FontOrDefault(state.font)) : 0;
  int x = kRaise;
  const int height = RowHeight(state);
  for (const TabEntry& item : state.items) {
    Size size{};
    if (dc)
      GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
    const int width = size.cx + 2 * kTextPadding;
    rects.push_back(Rect{x, kRaise, x + width, height});
    x += width;
  }
  if (dc) {
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
  }
  return rects;
}

void PaintTabs(WindowHandle control, const TabState& state) {
  ControlPaint paint(control, WM_CTLCOLORSTATIC, state.font);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  paint.FillBackground();
  const Rect& client = paint.client();
  const int row = RowHeight(state);
  Rect frame{client.left, client.top + row, client.right, client.bottom};
  DrawEdge(dc, &frame, kEdgeRaised, kBfRect);
  const std::vector<Rect> rects = TabRects(control, state);
  for (size_t i = 0; i < rects.size(); ++i) {
    const bool selected = static_cast<int32_t>(i) == state.selected;
    Rect tab = rects[i];
    if (selected)
      tab = Rect{tab.left - kRaise, tab.top - kRaise, tab.right + kRaise, tab.bottom + 1};
    tab = paint.Place(tab);
    FillColor(dc, tab, GetSysColor(kColorBtnFace));
    Rect edge = tab;
    DrawEdge(dc, &edge, kEdgeRaised, kBfLeft | kBfTop | kBfRight);
    const Rect text{tab.left, tab.top, tab.right, tab.bottom - (selected ? 1 : 0)};
    paint.Text(state.items[i].text, text, kDtSingleLine | kDtCenter | kDtVCenter);
  }
}

// The tabs' rectangles where the control shows them: flipped right to left when mirrored.
std::vector<Rect> PlacedTabRects(WindowHandle control, const TabState& state) {
  std::vector<Rect> rects = TabRects(control, state);
  if (IsMirrored(control)) {
    Rect client;
    GetClientRect(control, &client);
    for (Rect& rect : rects) rect = Rect{client.right - rect.right, rect.top, client.right - rect.left, rect.bottom};
  }
  return rects;
}

// A click on another tab: the parent may refuse the change (TCN_SELCHANGING answering nonzero,
// say because its page holds a value it will not give up); otherwise the tab is selected and the
// parent hears TCN_SELCHANGE, on which it shows the tab's page.
void ClickAt(WindowHandle control, Point point) {
  std::shared_ptr<TabState> state = states().Get(control);
  if (!state)
    return;
  const std::vector<Rect> rects = PlacedTabRects(control, *state);
  const auto hit = std::find_if(rects.begin(), rects.end(), [&](const Rect& rect) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
  });
  const int32_t index = static_cast<int32_t>(hit - rects.begin());
  if (hit == rects.end() || index == state->selected)
    return;
  NotifyHeader changing;
  if (NotifyParent(control, TCN_SELCHANGING, &changing) != 0)
    return;
  // The parent ran while it was asked: the tab may have gone since.
  state = states().Get(control);
  if (!state || static_cast<size_t>(index) >= state->items.size())
    return;
  state->selected = index;
  InvalidateRect(control, nullptr, true);
  NotifyHeader changed;
  NotifyParent(control, TCN_SELCHANGE, &changed);
}

bool CopyItem(const TabEntry& entry, TabItem* item) {
  if (item == nullptr)
    return false;
  if ((item->mask & TCIF_TEXT) && item->text != nullptr && item->text_max > 0) {
    const size_t length = std::min(entry.text.size(), static_cast<size_t>(item->text_max - 1));
    entry.text.copy(item->text, length);
    item->text[length] = u'\0';
  }
  if (item->mask & TCIF_PARAM)
    item->lparam = entry.lparam;
  return true;
}

LResult TabProcedure(WindowHandle control, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<TabState> state = states().Get(control);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(control, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(control);
      return DefWindowProc(control, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(control);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      if (lparam)
        InvalidateRect(control, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case TCM_GETITEMCOUNT:
      return static_cast<LResult>(state->items.size());
    case TCM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const TabItem*>(lparam);
      if (item == nullptr)
        return -1;
      TabEntry entry;
      if ((item->mask & TCIF_TEXT) && item->text != nullptr)
        entry.text = item->text;
      if (item->mask & TCIF_PARAM)
        entry.lparam = item->lparam;
      const size_t at = std::min(static_cast<size_t>(wparam), state->items.size());
      state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
      if (state->selected < 0)
        state->selected = 0;
      else if (static_cast<size_t>(state->selected) >= at)
        ++state->selected;
      InvalidateRect(control, nullptr, true);
      return static_cast<LResult>(at);
    }
    case TCM_GETITEMW:
      return wparam < state->items.size() &&
                     CopyItem(state->items[wparam], reinterpret_cast<TabItem*>(lparam))
                 ? 1
                 : 0;
    case TCM_DELETEALLITEMS:
      state->items.clear();
      state->selected = -1;
      InvalidateRect(control, nullptr, true);
      return 1;
    case TCM_GETCURSEL:
      return state->selected;
    case TCM_SETCURSEL: {
      const int32_t previous = state->selected;
      if (wparam >= state->items.size())
        return -1;
      state->selected = static_cast<int32_t>(wparam);
      InvalidateRect(control, nullptr, true);
      return previous;
    }
    case TCM_GETITEMRECT: {
      const std::vector<Rect> rects = PlacedTabRects(control, *state);
      auto* rect = reinterpret_cast<Rect*>(lparam);
      if (wparam >= rects.size() || rect == nullptr)
        return 0;
      *rect = rects[wparam];
      return 1;
    }
    case TCM_ADJUSTRECT: {
      // The page area inside the frame for a window rectangle (wparam 0), or the reverse.
      auto* rect = reinterpret_cast<Rect*>(lparam);
      if (rect == nullptr)
        return 0;
      const int top = RowHeight(*state) + 2;
      const int sign = wparam ? -1 : 1;
      *rect = Rect{rect->left + sign * 2, rect->top + sign * top, rect->right - sign * 2,
                   rect->bottom - sign * 2};
      return 0;
    }
    case WM_LBUTTONDOWN:
      ClickAt(control, Point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))});
      return 0;
    case WM_PAINT:
      PaintTabs(control, *state);
      return 0;
    default:
      return DefWindowProc(control, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kTabControlClass, TabProcedure), true);

}  // namespace
}  // namespace zr::controls
