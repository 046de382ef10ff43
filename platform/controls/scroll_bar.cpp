/*
 * Keeps the range, page, position and visibility of scroll bars in one map keyed by window and
 * bar, and runs the scroll bar control on top of it. Range and position changes go through
 * SetScrollInfo, which clamps them; painting reads the result back through GetScrollInfo. Keys and
 * thumb drags don't move the position: they only notify the parent, which has to set the new
 * position itself. The map's mutex is not recursive, so it is released before any message goes to
 * a parent that may call back in here.
 */
#include "platform/controls/scroll_bar.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/controls/user_actions.h"

namespace zr {
namespace {

struct Bar {
  ScrollInfo info;
  bool shown = false;
};

// The mutex guards the map and also the call counter in PruneGone. Hold it for as long as a
// reference to an entry is in use.
struct Bars {
  std::mutex mutex;
  std::map<std::pair<WindowHandle, int>, Bar> bars;
};

Bars& bars() {
  static Bars* instance = new Bars;
  return *instance;
}

int Key(WindowHandle window, int bar) {
  // A scroll bar control keeps its bar as SB_CTL whatever was asked.
  return GetClassName(window) == kScrollBarClass ? SB_CTL : bar;
}

// The last position is the one that shows the final page: range 0..99 with page 10 stops at 90. A
// page of 0 counts as 1, so the position can reach 99. A page larger than the range pins the
// position to min. The sums are 64-bit because max - page could overflow.
void Clamp(ScrollInfo& info) {
  const int64_t top = std::max<int64_t>(info.min, static_cast<int64_t>(info.max) - std::max<int64_t>(info.page, 1) + 1);
  info.pos = static_cast<int32_t>(std::clamp<int64_t>(info.pos, info.min, top));
}

// The caller must hold the mutex.
void PruneGone() {
  // Bars of destroyed windows go once in a while rather than on every call.
  static int calls = 0;
  // Lets only every 256th call through to the sweep.
  if (++calls % 256)
    return;
  std::erase_if(bars().bars, [](const auto& entry) { return !IsWindow(entry.first.first); });
}

}  // namespace

// Changes only the fields that the mask selects and returns the position after clamping, which may
// differ from the one asked for.
int32_t SetScrollInfo(WindowHandle window, int bar, const ScrollInfo& info, bool redraw) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  int32_t pos = 0;
  {
    std::lock_guard lock(bars().mutex);
    PruneGone();
    // The first call for a bar creates its entry with the defaults of ScrollInfo.
    Bar& kept = bars().bars[{window, Key(window, bar)}];
    if (info.mask & SIF_RANGE) {
      kept.info.min = info.min;
      // A reversed range collapses to its lower limit: min 10 with max 5 is kept as 10..10.
      kept.info.max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE)
      kept.info.page = info.page;
    if (info.mask & SIF_POS)
      kept.info.pos = info.pos;
    // Clamping waits until all fields are stored, so a new position is judged against the new
    // range and page. A change of range or page alone can move the position too.
    Clamp(kept.info);
    // A range of more than one value shows the bar, but shrinking it again doesn't hide it; only
    // ShowScrollBar does that.
    kept.shown = kept.shown || bar == SB_CTL || (kept.info.max > kept.info.min);
    pos = kept.info.pos;
  }
  if (redraw)
    InvalidateRect(window, nullptr, false);
  return pos;
}

// The caller sets the mask beforehand, and fields it doesn't select are left as they were. Fails
// when the bar has no entry yet.
bool GetScrollInfo(WindowHandle window, int bar, ScrollInfo* info) {
  if (!info)
    return false;
  std::lock_guard lock(bars().mutex);
  const auto it = bars().bars.find({window, Key(window, bar)});
  if (it == bars().bars.end()) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return false;
  }
  const uint32_t mask = info->mask;
  const ScrollInfo& kept = it->second.info;
  if (mask & SIF_RANGE) {
    info->min = kept.min;
    info->max = kept.max;
  }
  if (mask & SIF_PAGE)
    info->page = kept.page;
  if (mask & SIF_POS)
    info->pos = kept.pos;
  // Set only by DragThumb, and in full 32 bits, unlike the position carried in the scroll
  // messages.
  if (mask & SIF_TRACKPOS)
    info->track_pos = kept.track_pos;
  return true;
}

int32_t SetScrollPos(WindowHandle window, int bar, int32_t pos, bool redraw) {
  const int32_t previous = GetScrollPos(window, bar);
  ScrollInfo info;
  info.mask = SIF_POS;
  info.pos = pos;
  SetScrollInfo(window, bar, info, redraw);
  return previous;
}

// Returns 0 both for a bar at position 0 and for one that has no entry.
int32_t GetScrollPos(WindowHandle window, int bar) {
  ScrollInfo info;
  info.mask = SIF_POS;
  return GetScrollInfo(window, bar, &info) ? info.pos : 0;
}

// Keeps the page, and moves the position only if it falls outside the new limits. The result tells
// whether the window exists.
bool SetScrollRange(WindowHandle window, int bar, int32_t min, int32_t max, bool redraw) {
  ScrollInfo info;
  info.mask = SIF_RANGE;
  info.min = min;
  info.max = max;
  SetScrollInfo(window, bar, info, redraw);
  return IsWindow(window);
}

bool ShowScrollBar(WindowHandle window, int bar, bool show) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard lock(bars().mutex);
  // SB_BOTH matches both passes. A bar without an entry gets one here, after which GetScrollInfo
  // succeeds for it with default values.
  for (int one : {SB_HORZ, SB_VERT}) {
    if (bar == one || bar == SB_BOTH)
      bars().bars[{window, one}].shown = show;
  }
  if (bar == SB_CTL)
    bars().bars[{window, SB_CTL}].shown = show;
  return true;
}

bool IsScrollBarShown(WindowHandle window, int bar) {
  std::lock_guard lock(bars().mutex);
  const auto it = bars().bars.find({window, Key(window, bar)});
  return it != bars().bars.end() && it->second.shown;
}

namespace controls {
namespace {

// The message a scroll bar control sends its parent.
uint32_t ScrollMessageOf(WindowHandle bar) { return (Style(bar) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL; }

// A thumb drag: the parent follows the track position, then hears where the thumb was let go.
void DragThumb(WindowHandle bar, int64_t wanted) {
  ScrollInfo info;
  {
    std::lock_guard lock(bars().mutex);
    Bar& kept = bars().bars[{bar, SB_CTL}];
    // Clamps a copy, so the drag records only the track position and the kept position waits for
    // the parent to set it.
    ScrollInfo target = kept.info;
    target.pos = static_cast<int32_t>(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX));
    Clamp(target);
    kept.info.track_pos = target.pos;
    info = kept.info;
  }
  const uint32_t scroll = ScrollMessageOf(bar);
  const WindowHandle parent = GetParent(bar);
  // The scroll code takes the low word and the position the high word: 300 becomes 0x012C0000.
  // Only 16 bits fit, so a parent with larger positions should read SIF_TRACKPOS.
  const WParam position = static_cast<WParam>(static_cast<uint16_t>(info.track_pos)) << 16;
  SendMessage(parent, scroll, SB_THUMBTRACK | position, static_cast<LParam>(bar));
  SendMessage(parent, scroll, SB_THUMBPOSITION | position, static_cast<LParam>(bar));
  SendMessage(parent, scroll, SB_ENDSCROLL, static_cast<LParam>(bar));
}

// Arrows at both ends (up and down for SBS_VERT, left and right otherwise), the track between them
// and the thumb at the position, as long as the page is against the range.
void PaintScrollBar(WindowHandle bar) {
  ControlPaint paint(bar, WM_CTLCOLORSCROLLBAR, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  ScrollInfo info;
  info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (!GetScrollInfo(bar, SB_CTL, &info))
    info = ScrollInfo{};
  const Rect& client = paint.client();
  const bool vertical = (Style(bar) & SBS_VERT) != 0;
  const bool enabled = paint.enabled();
  const int length = vertical ? client.height() : client.width();
  const int across = vertical ? client.width() : client.height();
  // On a short bar the arrows share the length and leave no track: 16 across and 20 long gives two
  // arrows of 10.
  const int arrow = std::min(across, length / 2);
  FillColor(dc, client, GetSysColor(kColorScrollbar));
  if (vertical) {
    DrawArrowButton(dc, Rect{client.left, client.top, client.right, client.top + arrow}, ArrowDirection::kUp, false,
                    enabled);
    DrawArrowButton(dc, Rect{client.left, client.bottom - arrow, client.right, client.bottom}, ArrowDirection::kDown,
                    false, enabled);
  } else {
    // Mirrored, the arrows look the same (each points outwards); only the thumb runs from the right.
    DrawArrowButton(dc, Rect{client.left, client.top, client.left + arrow, client.bottom}, ArrowDirection::kLeft, false,
                    enabled);
    DrawArrowButton(dc, Rect{client.right - arrow, client.top, client.right, client.bottom}, ArrowDirection::kRight,
                    false, enabled);
  }
  const int track = length - 2 * arrow;
  // Both limits count, so 0..99 is 100 positions.
  const int64_t range = static_cast<int64_t>(info.max) - info.min + 1;
  if (!enabled || track < 8 || range <= 0)
    return;
  const int64_t page = info.page > 0 ? std::min<int64_t>(info.page, range) : 0;
  // Range 100, page 10 and track 200 give a thumb of 20 pixels. Without a page it is as long as
  // the bar is thick; it is never under 8 pixels, so it stays visible on huge ranges.
  const int thumb = std::clamp(static_cast<int>(page > 0 ? page * track / range : across), std::min(8, track), track);
  const int64_t span = range - std::max<int64_t>(page, 1);
  // Maps the reachable positions onto the free track. In the same example span is 90 and the thumb
  // can move 180 pixels, so position 45 lands at 90 and position 90 touches the far arrow. A page
  // that covers the range leaves span 0 and the thumb at the start.
  const int offset = span > 0 ? static_cast<int>((static_cast<int64_t>(info.pos) - info.min) * (track - thumb) / span) : 0;
  const int start = arrow + std::clamp(offset, 0, track - thumb);
  const Rect face = vertical ? Rect{client.left, client.top + start, client.right, client.top + start + thumb}
                             : paint.Place(Rect{client.left + start, client.top, client.left + start + thumb, client.bottom});
  DrawFace(dc, face, false);
}

LResult ScrollBarProcedure(WindowHandle bar, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case kScrollBarDragTo:
      DragThumb(bar, static_cast<int64_t>(wparam));
      return 0;
    case SBM_SETPOS:
      return SetScrollPos(bar, SB_CTL, static_cast<int32_t>(wparam), lparam != 0);
    case SBM_GETPOS:
      return GetScrollPos(bar, SB_CTL);
    case SBM_SETRANGE:
      SetScrollRange(bar, SB_CTL, static_cast<int32_t>(wparam), static_cast<int32_t>(lparam), false);
      return 0;
    case SBM_SETSCROLLINFO:
      return lparam ? SetScrollInfo(bar, SB_CTL, *reinterpret_cast<const ScrollInfo*>(lparam), wparam != 0) : 0;
    case SBM_GETSCROLLINFO:
      return lparam && GetScrollInfo(bar, SB_CTL, reinterpret_cast<ScrollInfo*>(lparam)) ? 1 : 0;
    case WM_KEYDOWN: {
      // SB_ENDSCROLL stands here for a key that doesn't scroll, and sends nothing. Up and left
      // mean the same whatever the bar's direction.
      const uint32_t code = wparam == VK_UP || wparam == VK_LEFT ? SB_LINEUP
                            : wparam == VK_DOWN || wparam == VK_RIGHT ? SB_LINEDOWN
                            : wparam == VK_PRIOR                      ? SB_PAGEUP
                            : wparam == VK_NEXT                       ? SB_PAGEDOWN
                                                                      : SB_ENDSCROLL;
      if (code != SB_ENDSCROLL) {
        const uint32_t scroll = ScrollMessageOf(bar);
        SendMessage(GetParent(bar), scroll, code, static_cast<LParam>(bar));
        SendMessage(GetParent(bar), scroll, SB_ENDSCROLL, static_cast<LParam>(bar));
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // Asks a dialog to pass the arrow keys on to the bar instead of moving the focus with them.
      return DLGC_WANTARROWS;
    case WM_PAINT:
      PaintScrollBar(bar);
      return 0;
    case WM_ENABLE:
      // A disabled bar is painted without its thumb, so a change of state needs a full repaint.
      InvalidateRect(bar, nullptr, false);
      return 0;
    default:
      return DefWindowProc(bar, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kScrollBarClass, ScrollBarProcedure), true);

}  // namespace
}  // namespace controls
}  // namespace zr
