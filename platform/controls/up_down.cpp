// Up-down controls: a range and a position, a buddy window that shows the position as a number
// (UDS_SETBUDDYINT), wrapping, UDN_DELTAPOS that the parent may refuse, then WM_VSCROLL/WM_HSCROLL.
#include <algorithm>
#include <string>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/controls/user_actions.h"

namespace zr::controls {
namespace {

// Keeps a range, a position and a buddy for each up-down window, and turns arrow clicks and keys
// into changes of that position. The window procedure looks up the state made at WM_NCCREATE and
// passes clicks and keys to Step, which reads the buddy's text first, asks the parent, limits or
// wraps the result, shows it and then sends the scroll messages. With UDS_SETBUDDYINT the buddy's
// text takes precedence over the stored position whenever it parses as a number. The range may run
// either way, so code that limits a position first sorts its two ends.
struct UpDownState {
  int32_t min = 100;  // Windows' default range runs from 100 down to 0
  int32_t max = 0;
  int32_t pos = 0;
  WindowHandle buddy = 0;
};

// Built on first use and never deleted, so the table is there during static initialisation and
// still there for windows destroyed while the process exits.
StateTable<UpDownState>& states() {
  static StateTable<UpDownState>* table = new StateTable<UpDownState>;
  return *table;
}

std::u16string Number(int32_t value, bool thousands) {
  // Widening before the negation lets INT32_MIN be written, as its magnitude does not fit in 32
  // bits.
  std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : value);
  if (thousands) {
    // Works from the right so that earlier insertions do not move later ones: 1234567 gets a comma
    // at 4, then at 1, giving 1,234,567. Stopping above 0 keeps 123 free of a leading comma.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
      digits.insert(static_cast<size_t>(i), ",");
  }
  // The sign goes on after grouping; counted as a digit, it would turn -123 into -,123.
  if (value < 0)
    digits.insert(digits.begin(), '-');
  return std::u16string(digits.begin(), digits.end());
}

void ShowInBuddy(WindowHandle updown, const UpDownState& state) {
  if (state.buddy && (Style(updown) & UDS_SETBUDDYINT))
    SetWindowText(state.buddy, Number(state.pos, !(Style(updown) & UDS_NOTHOUSANDS)));
}

// The position as the buddy shows it, when it shows a number.
void ReadBuddy(WindowHandle updown, UpDownState& state) {
  if (!state.buddy || !(Style(updown) & UDS_SETBUDDYINT))
    return;
  std::u16string text = GetWindowText(state.buddy);
  // Commas are dropped wherever they stand, which undoes the grouping Number adds.
  std::erase(text, u',');
  int64_t value = 0;
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && text[i] == u'-')
    negative = true, ++i;
  // Empty text or a lone minus sign leaves the stored position as it was.
  if (i == text.size())
    return;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9' || value > INT32_MAX)
      return;
    value = value * 10 + (text[i] - u'0');
  }
  state.pos = static_cast<int32_t>(negative ? -value : value);
}

void Step(WindowHandle updown, UpDownState& state, int32_t delta) {
  ReadBuddy(updown, state);
  // The arrow toward the larger end adds, whichever way the range runs.
  const int32_t low = std::min(state.min, state.max);
  const int32_t high = std::max(state.min, state.max);
  // With the default range of 100 to 0, an up click's 1 becomes -1, so the up arrow moves toward
  // max.
  if (state.min > state.max)
    delta = -delta;
  NmUpDown notice;
  notice.pos = state.pos;
  notice.delta = delta;
  // Sent before anything moves. The delta is read back from the notice afterwards, so a parent may
  // also alter the step; a refusal skips the scroll messages as well.
  if (NotifyParent(updown, UDN_DELTAPOS, &notice.header))
    return;  // the parent refused the change
  // The sum is taken in 64 bits so that a step at the edge of int32_t cannot overflow. In a range
  // of 0 to 10, stepping from 10 to 11 gives 0 with UDS_WRAP and 10 without; any overshoot is
  // discarded.
  int64_t pos = static_cast<int64_t>(state.pos) + notice.delta;
  if (pos > high)
    pos = (Style(updown) & UDS_WRAP) ? low : high;
  if (pos < low)
    pos = (Style(updown) & UDS_WRAP) ? high : low;
  state.pos = static_cast<int32_t>(pos);
  // The buddy is updated before the parent hears of the scroll, so a handler that reads its text
  // finds the new number.
  ShowInBuddy(updown, state);
  const uint32_t scroll = (Style(updown) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  // Only the low 16 bits of the position fit in the high word: 70000 arrives as 4464. UDM_GETPOS32
  // gives the full value.
  SendMessage(GetParent(updown), scroll, MakeLong(SB_THUMBPOSITION, static_cast<uint32_t>(state.pos)),
              static_cast<LParam>(updown));
  SendMessage(GetParent(updown), scroll, MakeLong(SB_ENDSCROLL, static_cast<uint32_t>(state.pos)),
              static_cast<LParam>(updown));
}

// Two arrow buttons: up over down, or left beside right with UDS_HORZ (the larger end's arrow at the
// top or the right).
void PaintUpDown(WindowHandle updown) {
  ControlPaint paint(updown, 0, 0);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  const Rect& c = paint.client();
  const bool enabled = paint.enabled();
  if (Style(updown) & UDS_HORZ) {
    // The halves share this edge, so no gap is left; a client 17 wide starting at 0 splits into 8
    // and 9.
    const int middle = (c.left + c.right) / 2;
    DrawArrowButton(dc, Rect{c.left, c.top, middle, c.bottom}, ArrowDirection::kLeft, false, enabled);
    DrawArrowButton(dc, Rect{middle, c.top, c.right, c.bottom}, ArrowDirection::kRight, false, enabled);
  } else {
    const int middle = (c.top + c.bottom) / 2;
    DrawArrowButton(dc, Rect{c.left, c.top, c.right, middle}, ArrowDirection::kUp, false, enabled);
    DrawArrowButton(dc, Rect{c.left, middle, c.right, c.bottom}, ArrowDirection::kDown, false, enabled);
  }
}

LResult UpDownProcedure(WindowHandle updown, uint32_t message, WParam wparam, LParam lparam) {
  // This shared pointer keeps the state alive through the message, even if a parent called from
  // Step destroys the control.
  std::shared_ptr<UpDownState> state = states().Get(updown);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(updown, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE: {
      const auto created = states().Make(updown);
      if (Style(updown) & UDS_AUTOBUDDY) {
        // The buddy is the control made just before this one.
        const WindowHandle parent = GetParent(updown);
        WindowHandle previous = 0;
        // Walks the siblings up to this window and keeps the last one passed; if there is none,
        // the buddy stays 0.
        for (WindowHandle child = GetWindow(parent, GW_CHILD); child && child != updown;
             child = GetWindow(child, GW_HWNDNEXT))
          previous = child;
        created->buddy = previous;
      }
      return DefWindowProc(updown, message, wparam, lparam);
    }
    case WM_NCDESTROY:
      states().Drop(updown);
      return 0;
    case UDM_SETRANGE:
      // The low word is max and the high word min, each signed 16-bit. The position is not moved
      // into the new range here; the next set or step does that.
      state->max = SignedLowWord(static_cast<uint64_t>(lparam));
      state->min = SignedHighWord(static_cast<uint64_t>(lparam));
      return 0;
    case UDM_SETRANGE32:
      state->min = static_cast<int32_t>(wparam);
      state->max = static_cast<int32_t>(lparam);
      return 0;
    case UDM_GETRANGE:
      return MakeLong(static_cast<uint32_t>(state->max), static_cast<uint32_t>(state->min));
    case UDM_GETRANGE32:
      if (wparam)
        *reinterpret_cast<int32_t*>(wparam) = state->min;
      if (lparam)
        *reinterpret_cast<int32_t*>(lparam) = state->max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int32_t previous = state->pos;
      // std::clamp needs its bounds in order, which min and max are not in a reversed range such
      // as the default.
      const int32_t low = std::min(state->min, state->max);
      const int32_t high = std::max(state->min, state->max);
      state->pos = std::clamp(static_cast<int32_t>(message == UDM_SETPOS ? SignedLowWord(static_cast<uint64_t>(lparam))
                                                                         : static_cast<int32_t>(lparam)),
                              low, high);
      ShowInBuddy(updown, *state);
      return previous;
    }
    case UDM_GETPOS:
      ReadBuddy(updown, *state);
      // The zero high word reports success, so the position is cut to 16 bits: -1 comes back as
      // 65535.
      return MakeLong(static_cast<uint32_t>(state->pos), 0);
    case UDM_GETPOS32:
      ReadBuddy(updown, *state);
      if (lparam)
        *reinterpret_cast<int32_t*>(lparam) = 0;  // no error
      return state->pos;
    case UDM_SETBUDDY: {
      const WindowHandle previous = state->buddy;
      state->buddy = static_cast<WindowHandle>(wparam);
      return static_cast<LResult>(previous);
    }
    case UDM_GETBUDDY:
      return static_cast<LResult>(state->buddy);
    case kUpDownClick:
      Step(updown, *state, wparam ? 1 : -1);
      return 0;
    case WM_KEYDOWN:
      if (Style(updown) & UDS_ARROWKEYS) {
        if (wparam == VK_UP || wparam == VK_RIGHT)
          Step(updown, *state, 1);
        else if (wparam == VK_DOWN || wparam == VK_LEFT)
          Step(updown, *state, -1);
      }
      return 0;
    case WM_PAINT:
      PaintUpDown(updown);
      return 0;
    case WM_ENABLE:
      // The arrows are drawn differently when disabled, so the change needs a repaint.
      InvalidateRect(updown, nullptr, false);
      return 0;
    default:
      return DefWindowProc(updown, message, wparam, lparam);
  }
}

// The comma expression discards the registration's result; initialising this constant is what
// registers the class, before any such window can be made.
[[maybe_unused]] const bool registered = (RegisterControlClass(kUpDownClass, UpDownProcedure), true);

}  // namespace
}  // namespace zr::controls
