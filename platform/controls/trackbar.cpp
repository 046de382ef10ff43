// Trackbars: a range, a position, line and page sizes; keys and drags move the thumb and tell the
// parent with WM_HSCROLL (WM_VSCROLL when vertical).
#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/controls/user_actions.h"

namespace zr::controls {
namespace {

// Keeps one record per trackbar window and turns window messages into position changes, notices to
// the parent and repaints. TrackbarProcedure fetches the record for each message: WM_NCCREATE
// makes it, WM_NCDESTROY drops it, and other messages that find none go to DefWindowProc. Keys
// pass through Move, which clamps, stores and then notifies by Tell, while kTrackbarDragTo does
// these steps itself. The TBM_ setters change the record without telling the parent. PaintTrackbar
// works out all geometry afresh from the record and the client size, so a change needs no more
// than an InvalidateRect.
struct TrackbarState {
  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
  // Arrow keys move by line, Page Up and Page Down by page, both in units of the position.
  int32_t line = 1;
  int32_t page = 20;
  int32_t tic_frequency = 1;
};

// Built at the first call and never deleted, so no destructor at exit can take the table from a
// window still alive.
StateTable<TrackbarState>& states() {
  static StateTable<TrackbarState>* table = new StateTable<TrackbarState>;
  return *table;
}

// Only the two thumb codes carry the position, in wParam's high word. For other codes that half is
// 0 and the parent has to ask with TBM_GETPOS, so callers must store the new position before they
// call this.
void Tell(WindowHandle trackbar, uint32_t code, int32_t pos) {
  const WindowHandle parent = GetParent(trackbar);
  const uint32_t message = (Style(trackbar) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  const bool with_pos = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  SendMessage(parent, message, MakeLong(code, with_pos ? static_cast<uint32_t>(pos) : 0), static_cast<LParam>(trackbar));
}

// A user's move: the position changes, the parent hears the code and TB_ENDTRACK.
void Move(WindowHandle trackbar, TrackbarState& state, uint32_t code, int32_t pos) {
  // A page of 20 from 95 asks for 115 and ends at 100 in the default range.
  pos = std::clamp(pos, state.min, state.max);
  // At the end of the range nothing is repainted, yet the parent still hears the key.
  if (pos != state.pos) {
    state.pos = pos;
    InvalidateRect(trackbar, nullptr, false);
  }
  Tell(trackbar, code, state.pos);
  Tell(trackbar, TB_ENDTRACK, state.pos);
}

// The channel, the tics below it (right of it when vertical) and the thumb at the position; the
// minimum is at the left (the right when mirrored) or at the top.
void PaintTrackbar(WindowHandle trackbar, const TrackbarState& state) {
  ControlPaint paint(trackbar, WM_CTLCOLORSTATIC, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  paint.FillBackground();
  const uint32_t style = Style(trackbar);
  const bool vertical = (style & TBS_VERT) != 0;
  const Rect& client = paint.client();
  const int length = vertical ? client.height() : client.width();
  const int across = vertical ? client.width() : client.height();
  // A horizontal client of 200 by 30 gives a thumb 20 across and 10 along, a margin of 7, the
  // channel at 14 and a travel of 186.
  const int thumb_long = std::clamp(across * 2 / 3, 6, 24);  // across the channel
  const int thumb_short = std::max(5, thumb_long / 2);       // along it
  const int margin = thumb_short / 2 + 2;
  const int channel_at = std::min(across / 2, 4 + thumb_long / 2);
  const int travel = std::max(1, length - 2 * margin);
  // 64 bits, because the distance between two 32-bit limits can exceed 32 bits, as can the product
  // in place.
  const int64_t range = static_cast<int64_t>(state.max) - state.min;
  // Maps a value to a pixel along the channel: with margin 7, travel 186 and range 0 to 100, 50
  // lands at 7 + 93 = 100. An empty or inverted range puts everything at the margin and avoids a
  // division by zero.
  const auto place = [&](int64_t value) {
    return margin + (range > 0 ? static_cast<int>((value - state.min) * travel / range) : 0);
  };
  // Lets the drawing below think in "along" and "across" for both directions; only the horizontal
  // case goes through paint.Place, as mirroring swaps left and right.
  const auto along = [&](int from, int to, int cross_from, int cross_to) {
    return vertical ? Rect{client.left + cross_from, client.top + from, client.left + cross_to, client.top + to}
                    : paint.Place(Rect{client.left + from, client.top + cross_from, client.left + to, client.top + cross_to});
  };
  Rect channel = along(margin - 2, length - margin + 2, channel_at - 2, channel_at + 2);
  DrawEdge(dc, &channel, kEdgeSunken, kBfRect);
  const ColorRef tic_color = GetSysColor(kColorWindowText);
  if (!(style & TBS_NOTICKS) && range > 0) {
    // Widens the step so that tics do not crowd: a travel of 186 allows about 62 steps, so a range
    // of 10000 uses 161 even at frequency 1. The inner minimum of 1 also keeps the loop moving
    // when the frequency is 0 or negative.
    const int64_t step = std::max<int64_t>(state.tic_frequency, std::max<int64_t>(1, range / std::max(1, travel / 3)));
    const int tic_at = channel_at + thumb_long / 2 + 3;
    for (int64_t value = state.min; value <= state.max; value += step)
      FillColor(dc, along(place(value), place(value) + 1, tic_at, tic_at + 3), tic_color);
    // The step may jump over the maximum, so it gets its own tic, one pixel longer.
    FillColor(dc, along(place(state.max), place(state.max) + 1, tic_at, tic_at + 4), tic_color);
  }
  // std::clamp needs its bounds in order, and TBM_SETRANGEMIN can leave the minimum above the
  // maximum.
  const int at = place(std::clamp(state.pos, std::min(state.min, state.max), std::max(state.min, state.max)));
  const Rect thumb = along(at - thumb_short / 2, at - thumb_short / 2 + thumb_short, channel_at - thumb_long / 2,
                           channel_at - thumb_long / 2 + thumb_long);
  DrawFace(dc, thumb, false);
  if (GetFocus() == trackbar)
    DrawFocusRect(dc, client);
}

LResult TrackbarProcedure(WindowHandle trackbar, uint32_t message, WParam wparam, LParam lparam) {
  // This shared pointer keeps the record alive to the end of the call, even if the parent destroys
  // the trackbar while it handles a notice.
  std::shared_ptr<TrackbarState> state = states().Get(trackbar);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(trackbar, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(trackbar);
      return DefWindowProc(trackbar, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(trackbar);
      return 0;
    case WM_GETDLGCODE:
      // Makes a dialog leave the arrow keys to the trackbar instead of moving the focus with them.
      return DLGC_WANTARROWS;
    case TBM_GETPOS:
      return state->pos;
    case TBM_GETRANGEMIN:
      return state->min;
    case TBM_GETRANGEMAX:
      return state->max;
    case TBM_SETPOS:
      state->pos = std::clamp(static_cast<int32_t>(lparam), state->min, state->max);
      if (wparam)
        InvalidateRect(trackbar, nullptr, false);
      return 0;
    case TBM_SETRANGE:
      // Both limits are signed 16-bit halves: 0x0064FFF6 means -10 to 100. Wider ranges need
      // TBM_SETRANGEMIN and TBM_SETRANGEMAX, which take 32 bits.
      state->min = SignedLowWord(static_cast<uint64_t>(lparam));
      state->max = SignedHighWord(static_cast<uint64_t>(lparam));
      // With an inverted range the upper bound becomes the minimum, so the position settles there.
      state->pos = std::clamp(state->pos, state->min, std::max(state->min, state->max));
      InvalidateRect(trackbar, nullptr, false);
      return 0;
    case TBM_SETRANGEMIN:
      state->min = static_cast<int32_t>(lparam);
      state->pos = std::max(state->pos, state->min);
      InvalidateRect(trackbar, nullptr, false);
      return 0;
    case TBM_SETRANGEMAX:
      state->max = static_cast<int32_t>(lparam);
      state->pos = std::min(state->pos, state->max);
      InvalidateRect(trackbar, nullptr, false);
      return 0;
    case TBM_SETPAGESIZE: {
      const int32_t previous = state->page;
      state->page = static_cast<int32_t>(lparam);
      return previous;
    }
    case TBM_GETPAGESIZE:
      return state->page;
    case TBM_SETLINESIZE: {
      const int32_t previous = state->line;
      state->line = static_cast<int32_t>(lparam);
      return previous;
    }
    case TBM_GETLINESIZE:
      return state->line;
    case TBM_SETTICFREQ:
      state->tic_frequency = static_cast<int32_t>(wparam);
      InvalidateRect(trackbar, nullptr, false);
      return 0;
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_LEFT:
        case VK_UP:
          Move(trackbar, *state, TB_LINEUP, state->pos - state->line);
          break;
        case VK_RIGHT:
        case VK_DOWN:
          Move(trackbar, *state, TB_LINEDOWN, state->pos + state->line);
          break;
        case VK_PRIOR:
          Move(trackbar, *state, TB_PAGEUP, state->pos - state->page);
          break;
        case VK_NEXT:
          Move(trackbar, *state, TB_PAGEDOWN, state->pos + state->page);
          break;
        case VK_HOME:
          Move(trackbar, *state, TB_TOP, state->min);
          break;
        case VK_END:
          Move(trackbar, *state, TB_BOTTOM, state->max);
          break;
        default:
          break;
      }
      return 0;
    // A whole drag in one message, with the final position in wParam. It is stored before the
    // parent is told, so TBM_GETPOS agrees, and the local copy keeps all three notices on the same
    // value.
    case kTrackbarDragTo: {
      SetFocus(trackbar);
      const int32_t pos = std::clamp(static_cast<int32_t>(wparam), state->min, state->max);
      state->pos = pos;
      InvalidateRect(trackbar, nullptr, false);
      Tell(trackbar, TB_THUMBTRACK, pos);
      Tell(trackbar, TB_THUMBPOSITION, pos);
      Tell(trackbar, TB_ENDTRACK, pos);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(trackbar);
      return 0;
    case WM_PAINT:
      PaintTrackbar(trackbar, *state);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(trackbar, nullptr, false);
      return 0;
    default:
      return DefWindowProc(trackbar, message, wparam, lparam);
  }
}

// The comma expression registers the class during static initialization, whatever the call
// returns.
[[maybe_unused]] const bool registered = (RegisterControlClass(kTrackbarClass, TrackbarProcedure), true);

}  // namespace
}  // namespace zr::controls
