// Progress bars: a range, a position and a step; with PBS_MARQUEE a block that moves on a timer.
#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/controls/progress_bar.h"

namespace zr::controls {
namespace {

constexpr uint64_t kMarqueeTimer = 1;
constexpr uint32_t kDefaultMarqueeMs = 30;

// The state of one bar, made at WM_NCCREATE and dropped at WM_NCDESTROY. Writes to pos go through
// SetPos, which keeps it inside the range; marquee_offset counts 0 to 99 and is a share of the
// block's travel, not pixels.
struct ProgressState {
  int32_t low = 0;
  int32_t high = 100;
  int32_t pos = 0;
  int32_t step = 10;
  bool marquee = false;
  int32_t marquee_offset = 0;
  uint32_t bar_color = 0xFF000000;  // CLR_DEFAULT
  uint32_t background_color = 0xFF000000;
};

// Allocated once and never deleted, so no destructor at exit can take the table away from a window
// that is still alive.
StateTable<ProgressState>& states() {
  static StateTable<ProgressState>* table = new StateTable<ProgressState>;
  return *table;
}

// Takes 64 bits so that callers can add a step or delta without overflow. A range whose high lies
// below its low collapses to low: 50..10 puts any position at 50. Returns the position before the
// change, which the messages hand back.
int32_t SetPos(WindowHandle bar, ProgressState& state, int64_t pos) {
  const int32_t previous = state.pos;
  state.pos = static_cast<int32_t>(std::clamp<int64_t>(pos, state.low, std::max(state.low, state.high)));
  if (state.pos != previous)
    InvalidateRect(bar, nullptr, false);
  return previous;
}

// Must match the initial colours in ProgressState. It is swapped for the system colour only while
// painting, so a bar without its own colour follows the current system colours.
constexpr uint32_t kDefaultColor = 0xFF000000;  // CLR_DEFAULT

// The bar fills from the low end (the left, the right when mirrored, the bottom when vertical); in
// blocks unless PBS_SMOOTH. A marquee shows one block that travels along.
void PaintProgress(WindowHandle bar, const ProgressState& state) {
  ControlPaint paint(bar, 0, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  const uint32_t style = Style(bar);
  Rect inside = paint.client();
  FillColor(dc, inside, state.background_color == kDefaultColor ? GetSysColor(kColorBtnFace) : state.background_color);
  DrawEdge(dc, &inside, kBdrSunkenOuter, kBfRect | kBfAdjust);
  inside = Rect{inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1};
  const bool vertical = (style & PBS_VERTICAL) != 0;
  const int length = vertical ? inside.height() : inside.width();
  if (length <= 0)
    return;
  int from = 0, to = 0;  // along the bar, from its low end
  // The style alone is enough to draw a marquee. Before the timer has run, the offset is 0 and the
  // block lies wholly before the low end, so nothing shows.
  if (state.marquee || (style & PBS_MARQUEE)) {
    const int block = std::max(1, length / 5);
    // The block travels length + block, so it slides in from outside and out again. With length
    // 100 the block is 20: offset 0 gives from -20, offset 50 gives 40, offset 99 gives 98. The
    // clamps below cut off what sticks out.
    from = std::max(0, state.marquee_offset) * (length + block) / 100 - block;
    to = from + block;
  } else {
    const int64_t range = static_cast<int64_t>(state.high) - state.low;
    // Multiplied in 64 bits before dividing: range 0..100, position 50 and length 200 fill 100
    // pixels. An empty or reversed range fills nothing and avoids dividing by zero.
    to = range > 0 ? static_cast<int>((static_cast<int64_t>(state.pos) - state.low) * length / range) : 0;
  }
  from = std::clamp(from, 0, length);
  to = std::clamp(to, 0, length);
  const ColorRef color = state.bar_color == kDefaultColor ? GetSysColor(kColorHighlight) : state.bar_color;
  const int across = vertical ? inside.width() : inside.height();
  // Blocks are two thirds as long as the bar is thick: 15 across gives 10, then a gap of 2. The
  // minimum of 3 keeps the loop advancing on a very thin bar. A smooth bar's chunk spans the whole
  // length, so one pass draws it all.
  const int chunk = (style & PBS_SMOOTH) ? length : std::max(3, across * 2 / 3);
  const int gap = (style & PBS_SMOOTH) ? 0 : 2;
  for (int at = from; at < to; at += chunk + gap) {
    const int end = std::min(to, at + chunk);
    // Distances run from the low end, so a vertical bar measures up from the bottom, while Place
    // handles mirroring for a horizontal one.
    const Rect piece = vertical ? Rect{inside.left, inside.bottom - end, inside.right, inside.bottom - at}
                                : paint.Place(Rect{inside.left + at, inside.top, inside.left + end, inside.bottom});
    FillColor(dc, piece, color);
  }
}

LResult ProgressProcedure(WindowHandle bar, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<ProgressState> state = states().Get(bar);
  // Past this check state is set for every message but WM_NCCREATE, whose case must therefore not
  // touch it.
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(bar, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(bar);
      return DefWindowProc(bar, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(bar);
      return 0;
    case PBM_SETRANGE: {
      const LResult previous = MakeLong(static_cast<uint32_t>(state->low), static_cast<uint32_t>(state->high));
      // Both limits travel in one value: 0x00640000 sets 0..100. PBM_SETRANGE32 takes a full
      // 32-bit limit in each parameter instead.
      state->low = LowWord(static_cast<uint64_t>(lparam));
      state->high = HighWord(static_cast<uint64_t>(lparam));
      // Setting the position to itself clamps it into the new range: 80 becomes 50 when the range
      // shrinks to 0..50.
      SetPos(bar, *state, state->pos);
      return previous;
    }
    case PBM_SETRANGE32: {
      const LResult previous = MakeLong(static_cast<uint32_t>(state->low), static_cast<uint32_t>(state->high));
      state->low = static_cast<int32_t>(wparam);
      state->high = static_cast<int32_t>(lparam);
      SetPos(bar, *state, state->pos);
      return previous;
    }
    case PBM_GETRANGE: {
      if (lparam) {
        auto* range = reinterpret_cast<int32_t*>(lparam);  // PBRANGE: low, high
        range[0] = state->low;
        range[1] = state->high;
      }
      return wparam ? state->low : state->high;
    }
    case PBM_SETPOS:
      return SetPos(bar, *state, static_cast<int32_t>(wparam));
    case PBM_DELTAPOS:
      // Widened before adding, so the sum can't overflow; the signed cast lets a negative delta
      // move the bar back.
      return SetPos(bar, *state, static_cast<int64_t>(state->pos) + static_cast<int32_t>(wparam));
    case PBM_GETPOS:
      return state->pos;
    case PBM_SETSTEP: {
      const int32_t previous = state->step;
      state->step = static_cast<int32_t>(wparam);
      return previous;
    }
    case PBM_STEPIT: {
      // Past the end it starts again from the low end, as Windows does.
      int64_t next = static_cast<int64_t>(state->pos) + state->step;
      // With range 0..100, position 95 and step 10, next is 105 and becomes 5. A negative step
      // that falls below low doesn't wrap; SetPos stops it at low.
      if (next > state->high)
        next = state->low + (next - state->high);
      const int32_t previous = state->pos;
      SetPos(bar, *state, next);
      return previous;
    }
    case PBM_SETBARCOLOR: {
      const uint32_t previous = state->bar_color;
      state->bar_color = static_cast<uint32_t>(lparam);
      InvalidateRect(bar, nullptr, false);
      return previous;
    }
    case PBM_SETBKCOLOR: {
      const uint32_t previous = state->background_color;
      state->background_color = static_cast<uint32_t>(lparam);
      InvalidateRect(bar, nullptr, false);
      return previous;
    }
    case PBM_SETMARQUEE:
      // Without PBS_MARQUEE the request counts as off and stops the timer. The offset is not
      // reset, so a restarted marquee goes on from where it stopped.
      state->marquee = wparam != 0 && (Style(bar) & PBS_MARQUEE);
      if (state->marquee)
        SetTimer(bar, kMarqueeTimer, lparam ? static_cast<uint32_t>(lparam) : kDefaultMarqueeMs);
      else
        KillTimer(bar, kMarqueeTimer);
      return 1;
    case WM_TIMER:
      // The marquee check ignores a tick that was already queued when the marquee was turned off.
      if (wparam == kMarqueeTimer && state->marquee) {
        state->marquee_offset = (state->marquee_offset + 1) % 100;
        InvalidateRect(bar, nullptr, false);
      }
      return 0;
    case kProgressMarqueeOffset:
      return state->marquee ? state->marquee_offset : -1;
    case WM_PAINT:
      PaintProgress(bar, *state);
      return 0;
    default:
      return DefWindowProc(bar, message, wparam, lparam);
  }
}

// Registers the class as a side effect of static initialisation; the comma expression gives the
// constant its value.
[[maybe_unused]] const bool registered = (RegisterControlClass(kProgressClass, ProgressProcedure), true);

}  // namespace
}  // namespace zr::controls
