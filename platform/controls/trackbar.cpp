// Trackbars: a range, a position, line and page sizes; keys and drags move the thumb and tell the
// parent with WM_HSCROLL (WM_VSCROLL when vertical).
#include <algorithm>

#include "platform/controls/control_support.h"
#include "platform/controls/user_actions.h"

namespace zr::controls {
namespace {

struct TrackbarState {
  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
  int32_t line = 1;
  int32_t page = 20;
  int32_t tic_frequency = 1;
};

StateTable<TrackbarState>& states() {
  static StateTable<TrackbarState>* table = new StateTable<TrackbarState>;
  return *table;
}

void Tell(WindowHandle trackbar, uint32_t code, int32_t pos) {
  const WindowHandle parent = GetParent(trackbar);
  const uint32_t message = (Style(trackbar) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  const bool with_pos = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  SendMessage(parent, message, MakeLong(code, with_pos ? static_cast<uint32_t>(pos) : 0), static_cast<LParam>(trackbar));
}

// A user's move: the position changes, the parent hears the code and TB_ENDTRACK.
void Move(WindowHandle trackbar, TrackbarState& state, uint32_t code, int32_t pos) {
  pos = std::clamp(pos, state.min, state.max);
  if (pos != state.pos) {
    state.pos = pos;
    InvalidateRect(trackbar, nullptr, false);
  }
  Tell(trackbar, code, state.pos);
  Tell(trackbar, TB_ENDTRACK, state.pos);
}

LResult TrackbarProcedure(WindowHandle trackbar, uint32_t message, WParam wparam, LParam lparam) {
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
      state->min = SignedLowWord(static_cast<uint64_t>(lparam));
      state->max = SignedHighWord(static_cast<uint64_t>(lparam));
      state->pos = std::clamp(state->pos, state->min, std::max(state->min, state->max));
      return 0;
    case TBM_SETRANGEMIN:
      state->min = static_cast<int32_t>(lparam);
      state->pos = std::max(state->pos, state->min);
      return 0;
    case TBM_SETRANGEMAX:
      state->max = static_cast<int32_t>(lparam);
      state->pos = std::min(state->pos, state->max);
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
      PaintControl(trackbar, WM_CTLCOLORSTATIC);
      return 0;
    default:
      return DefWindowProc(trackbar, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kTrackbarClass, TrackbarProcedure), true);

}  // namespace
}  // namespace zr::controls
