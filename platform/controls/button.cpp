// Buttons: push (and default push), check boxes with two or three states, radio buttons, group
// boxes, owner-drawn buttons and buttons with an icon or bitmap.
#include <vector>

#include "platform/controls/button_paint.h"
#include "platform/controls/control_support.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

// What a button remembers between messages. Its type is not here: it is read from the window style
// each time, so BM_SETSTYLE takes effect at once.
struct ButtonState {
  uint32_t check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  uint64_t font = 0;
  uint64_t image[2] = {0, 0};  // IMAGE_BITMAP, IMAGE_ICON
};

StateTable<ButtonState>& states() {
  // Never deleted, so a button destroyed during process exit still finds the table.
  static StateTable<ButtonState>* table = new StateTable<ButtonState>;
  return *table;
}

uint32_t TypeOf(WindowHandle button) {
  return Style(button) & BS_TYPEMASK;
}

// Covers the types that carry a check mark. The others report BST_UNCHECKED and ignore
// BM_SETCHECK.
bool IsCheckType(uint32_t type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// An automatic radio button checks itself and clears the others of its group.
void CheckInGroup(WindowHandle button) {
  const WindowHandle parent = GetParent(button);
  std::vector<WindowHandle> siblings;
  // The siblings are collected before any message is sent, so a handler that reorders the windows
  // cannot disturb the walk.
  for (WindowHandle child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    siblings.push_back(child);
  size_t index = 0;
  while (index < siblings.size() && siblings[index] != button)
    ++index;
  size_t start = index;
  // A group starts at the nearest sibling at or before the button that has WS_GROUP, or at the
  // first child if none has. With A and D marked among A, B, C, D, a click on C walks back to A.
  while (start > 0 && !(Style(siblings[start]) & WS_GROUP))
    --start;
  for (size_t i = start; i < siblings.size(); ++i) {
    // The next WS_GROUP after the start opens another group. In the example the loop visits A, B
    // and C and stops at D.
    if (i > start && (Style(siblings[i]) & WS_GROUP))
      break;
    // Only automatic radio buttons are cleared, so check boxes or plain buttons within the group
    // keep their state.
    if (siblings[i] != button && (Style(siblings[i]) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      SendMessage(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
  }
  SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
}

// Carries out a completed click from mouse or keyboard. The automatic types change their check
// first and the parent is told last, so a BN_CLICKED handler that asks for the check gets the new
// value.
void Click(WindowHandle button) {
  const uint32_t type = TypeOf(button);
  if (type == BS_AUTOCHECKBOX) {
    const auto state = states().Get(button);
    // An automatic check box flips between two states, and anything other than checked becomes
    // checked.
    SendMessage(button, BM_SETCHECK, state && state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTO3STATE) {
    const auto state = states().Get(button);
    // Goes round unchecked 0, checked 1, indeterminate 2 and back: from 2, (2 + 1) % 3 gives 0.
    const uint32_t next = state ? (state->check + 1) % 3 : BST_CHECKED;
    SendMessage(button, BM_SETCHECK, next, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    CheckInGroup(button);
  }
  NotifyCommand(button, BN_CLICKED);
}

// Lets the parent draw the button. The item lives on this stack frame and its dc belongs to this
// paint, so the parent may use both only while it handles WM_DRAWITEM.
void DrawOwnerButton(WindowHandle button, const ButtonState& state, uint32_t action) {
  PaintStruct paint;
  BeginPaint(button, &paint);
  Rect client;
  GetClientRect(button, &client);
  DrawItemStruct item;
  item.control_type = ODT_BUTTON;
  item.control_id = ControlId(button);
  item.item_action = action;
  item.item_state = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(button) ? 0 : ODS_DISABLED);
  // The cue flags say whether focus rectangles and accelerator underlines are hidden at present.
  // They are passed on so that the parent can follow them.
  const uint32_t cues = static_cast<uint32_t>(SendMessage(button, WM_QUERYUISTATE, 0, 0));
  item.item_state |= (cues & UISF_HIDEFOCUS ? ODS_NOFOCUSRECT : 0) | (cues & UISF_HIDEACCEL ? ODS_NOACCEL : 0);
  item.item_window = button;
  item.dc = paint.dc;
  item.left = client.left;
  item.top = client.top;
  item.right = client.right;
  item.bottom = client.bottom;
  SendMessage(GetParent(button), WM_DRAWITEM, item.control_id, reinterpret_cast<LParam>(&item));
  EndPaint(button, &paint);
}

LResult ButtonProcedure(WindowHandle button, uint32_t message, WParam wparam, LParam lparam) {
  // The shared pointer keeps the state alive for this whole call, even if a handler reached from
  // here destroys the button and WM_NCDESTROY drops the table's entry.
  std::shared_ptr<ButtonState> state = states().Get(button);
  // Messages can arrive before WM_NCCREATE has made the state or after WM_NCDESTROY has dropped
  // it. They get the default handling, so the cases below can use the state without a check.
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(button, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(button);
      return DefWindowProc(button, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(button);
      return 0;
    // Tells the dialog code what kind of button this is. The default and plain push buttons answer
    // differently, which lets a dialog move the default mark between them.
    case WM_GETDLGCODE: {
      const uint32_t type = TypeOf(button);
      if (type == BS_GROUPBOX)
        return DLGC_STATIC;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK:
      return IsCheckType(TypeOf(button)) ? state->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      const uint32_t type = TypeOf(button);
      if (!IsCheckType(type))
        return 0;
      uint32_t check = static_cast<uint32_t>(wparam);
      // Two-state types have no indeterminate look, so 2 becomes checked for them, while any value
      // above 2 becomes unchecked for every type.
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
        check = BST_CHECKED;
      if (check > BST_INDETERMINATE)
        check = BST_UNCHECKED;
      // Repaints only on a real change. CheckInGroup sends BM_SETCHECK to the whole group, mostly
      // to buttons that are already clear.
      if (state->check != check) {
        state->check = check;
        InvalidateRect(button, nullptr, false);
      }
      return 0;
    }
    case BM_GETSTATE:
      return (IsCheckType(TypeOf(button)) ? state->check : 0) | (state->pushed ? BST_PUSHED : 0) |
             (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      if (state->pushed != (wparam != 0)) {
        state->pushed = wparam != 0;
        InvalidateRect(button, nullptr, false);
      }
      return 0;
    case BM_SETSTYLE:
      // The low 16 bits hold the button's own styles and the high 16 the general window styles,
      // which must survive. Style 0x50010009 with wparam 1 becomes 0x50010001.
      SetWindowLongPtr(button, GWL_STYLE, static_cast<int64_t>((Style(button) & 0xFFFF0000) | (wparam & 0xFFFF)));
      if (lparam)
        InvalidateRect(button, nullptr, false);
      return 0;
    case BM_CLICK:
      if (!IsWindowEnabled(button))
        return 0;
      // A click from the program takes the same path as the mouse: the down message sets the
      // pushed state, and the up message finds it and calls Click.
      SendMessage(button, WM_LBUTTONDOWN, 0, 0);
      SendMessage(button, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_SETIMAGE: {
      const size_t kind = wparam == IMAGE_ICON ? 1 : 0;
      // The old handle goes back to the caller, and the button frees neither the old nor the new
      // picture. Bitmap and icon have separate slots, so setting one leaves the other.
      const uint64_t previous = state->image[kind];
      state->image[kind] = static_cast<uint64_t>(lparam);
      InvalidateRect(button, nullptr, false);
      return static_cast<LResult>(previous);
    }
    case BM_GETIMAGE:
      return static_cast<LResult>(state->image[wparam == IMAGE_ICON ? 1 : 0]);
    case WM_LBUTTONDOWN:
      // A group box never becomes pushed by the mouse, so the matching button-up does not click
      // either.
      if (TypeOf(button) == BS_GROUPBOX)
        return 0;
      SetFocus(button);
      // With the capture, the button-up arrives here even if the pointer has left the button.
      // Without it the button could stay pushed.
      SetCapture(button);
      SendMessage(button, BM_SETSTATE, 1, 0);
      return 0;
    case WM_LBUTTONUP: {
      // Read before BM_SETSTATE clears it below. A button-up without an earlier press on this
      // button must not count as a click.
      const bool was_pushed = state->pushed;
      if (GetCapture() == button)
        ReleaseCapture();
      SendMessage(button, BM_SETSTATE, 0, 0);
      if (was_pushed)
        Click(button);
      return 0;
    }
    case WM_KEYDOWN:
      // Key repeat sends more key-downs while space is held. They are ignored once the button is
      // pushed, and the click waits for the key-up.
      if (wparam == VK_SPACE && !state->pushed)
        SendMessage(button, BM_SETSTATE, 1, 0);
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && state->pushed) {
        // The pushed look is cleared before Click, because the parent's handler may run for long
        // or destroy the button.
        SendMessage(button, BM_SETSTATE, 0, 0);
        Click(button);
      }
      return 0;
    case WM_SETFOCUS:
      state->focused = true;
      InvalidateRect(button, nullptr, false);
      if (Style(button) & BS_NOTIFY)
        NotifyCommand(button, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      // Losing the focus cancels a press in progress: the later key-up finds the button not pushed
      // and does not click.
      if (state->pushed)
        SendMessage(button, BM_SETSTATE, 0, 0);
      InvalidateRect(button, nullptr, false);
      if (Style(button) & BS_NOTIFY)
        NotifyCommand(button, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(button, nullptr, false);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the text, so it must run before the repaint is asked for.
      const LResult result = DefWindowProc(button, message, wparam, lparam);
      InvalidateRect(button, nullptr, true);
      return result;
    }
    case WM_SETFONT:
      state->font = wparam;
      if (lparam)
        InvalidateRect(button, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case WM_UPDATEUISTATE:
      DefWindowProc(button, message, wparam, lparam);
      InvalidateRect(button, nullptr, false);
      return 0;
    case WM_PAINT:
      // The look is copied into a ButtonLook for the painter, which thus needs no access to the
      // state table. An owner-drawn button is drawn by its parent instead.
      if (TypeOf(button) == BS_OWNERDRAW)
        DrawOwnerButton(button, *state, ODA_DRAWENTIRE);
      else
        PaintButton(button, ButtonLook{state->check, state->pushed, state->focused, state->font,
                                       {state->image[0], state->image[1]}});
      return 0;
    default:
      return DefWindowProc(button, message, wparam, lparam);
  }
}

// The initializer registers the class as the library loads, before a program creates its first
// button.
[[maybe_unused]] const bool registered = (RegisterControlClass(kButtonClass, ButtonProcedure), true);

}  // namespace
}  // namespace zr::controls
