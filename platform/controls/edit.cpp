// Edit controls: text with a limit, digits only (ES_NUMBER), case conversion, a selection and a
// caret, read-only, and the notifications EN_CHANGE, EN_UPDATE, EN_MAXTEXT, EN_SETFOCUS, EN_KILLFOCUS.
#include <algorithm>
#include <string>

#include "platform/controls/control_support.h"
#include "platform/controls/edit_paint.h"

namespace zr::controls {
namespace {

constexpr size_t kDefaultLimit = 30000;
// Serves both as the limit that EM_LIMITTEXT sets for 0 and as the ceiling for larger requests.
constexpr size_t kLargestLimit = 0x7FFFFFFE;

// Per-window state; the text itself stays with the window and is read through TextOf. The
// selection fields are char16_t indexes: selection_start is the anchor and selection_end the
// caret, so start may be greater than end. Code that needs a range must order the two and clamp
// them to the text.
struct EditState {
  size_t limit = kDefaultLimit;
  size_t selection_start = 0;
  size_t selection_end = 0;  // the caret
  bool modified = false;
  char16_t password_char = u'*';
  uint64_t font = 0;
};

// The table is made on first use and is never deleted, so lookups during process exit still find
// it whatever the order of static destruction.
StateTable<EditState>& states() {
  static StateTable<EditState>* table = new StateTable<EditState>;
  return *table;
}

std::u16string TextOf(WindowHandle edit) {
  return InternalGetWindowText(edit);
}

// Goes straight to DefWindowProc because sending WM_SETTEXT to the control would re-enter
// EditProcedure, which resets the selection and the modified flag and notifies the parent.
void StoreText(WindowHandle edit, const std::u16string& text) {
  DefWindowProc(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
  InvalidateRect(edit, nullptr, true);
}

// Converts just the letters a to z and A to Z, whose two cases lie 32 apart: with ES_UPPERCASE,
// u'b' (98) becomes u'B' (66). Other characters pass unchanged.
char16_t Converted(WindowHandle edit, char16_t c) {
  const uint32_t style = Style(edit);
  if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z')
    return static_cast<char16_t>(c - 32);
  if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z')
    return static_cast<char16_t>(c + 32);
  return c;
}

// Replaces the selection with `insert` as typing does: refused past the limit (EN_MAXTEXT).
bool ReplaceSelection(WindowHandle edit, EditState& state, std::u16string insert, bool typed) {
  // Works on a copy of the text, so a refused insertion leaves text, selection and modified flag
  // as they were.
  std::u16string text = TextOf(edit);
  const size_t start = std::min({state.selection_start, state.selection_end, text.size()});
  const size_t end = std::min(std::max(state.selection_start, state.selection_end), text.size());
  for (char16_t& c : insert)
    c = Converted(edit, c);
  // Room is what the limit leaves once the selected part is gone: with limit 10, 9 characters and
  // 2 of them selected, it is 10 - 7 = 3. The inner min keeps the unsigned subtraction from
  // wrapping when WM_SETTEXT has stored more than the limit. An empty insert always fits, so
  // deleting works even then.
  const size_t room = state.limit - std::min(state.limit, text.size() - (end - start));
  if (insert.size() > room) {
    NotifyCommand(edit, EN_MAXTEXT);
    // Typed input is refused whole, while EM_REPLACESEL keeps as much as fits: 5 characters into a
    // room of 3 insert the first 3, after EN_MAXTEXT has been sent.
    if (typed || room == 0)
      return false;
    insert.resize(room);
  }
  text.replace(start, end - start, insert);
  StoreText(edit, text);
  // Selection and flag are updated before the notifications, so a parent that queries the control
  // from its handler sees the finished edit.
  state.selection_start = state.selection_end = start + insert.size();
  state.modified = true;
  NotifyCommand(edit, EN_UPDATE);
  NotifyCommand(edit, EN_CHANGE);
  return true;
}

void Type(WindowHandle edit, EditState& state, char16_t c) {
  if (Style(edit) & ES_READONLY)
    return;
  if (c == VK_BACK) {
    // Backspace without a selection first selects the character before the caret, then shares the
    // deletion path. At position 0 nothing gets selected, so no edit or notification follows.
    if (state.selection_start == state.selection_end && state.selection_end > 0)
      state.selection_start = state.selection_end - 1;
    if (state.selection_start != state.selection_end)
      ReplaceSelection(edit, state, u"", true);
    return;
  }
  // Control characters are dropped, except Enter in a multi-line control, which is stored below as
  // a single u'\n'.
  if (c < 0x20 && !(c == u'\r' && (Style(edit) & ES_MULTILINE)))
    return;
  if ((Style(edit) & ES_NUMBER) && (c < u'0' || c > u'9'))
    return;  // digits only: anything else is refused
  ReplaceSelection(edit, state, std::u16string(1, c == u'\r' ? u'\n' : c), true);
}

// Moves the caret end of the selection. With Shift the anchor stays: caret 3 and Shift+Left give
// start 3, end 2. Without Shift the anchor follows and the selection collapses. Keys not handled
// here return early, so they leave the selection alone.
void MoveCaret(WindowHandle edit, EditState& state, WParam key) {
  const size_t length = TextOf(edit).size();
  const bool extend = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  size_t caret = std::min(state.selection_end, length);
  switch (key) {
    case VK_LEFT:
      caret = caret ? caret - 1 : 0;
      break;
    case VK_RIGHT:
      caret = std::min(caret + 1, length);
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = length;
      break;
    case VK_DELETE:
      if (Style(edit) & ES_READONLY)
        return;
      // Delete without a selection marks the character after the caret and removes it; at the end
      // of the text there is none, so nothing happens.
      if (state.selection_start == state.selection_end && caret < length)
        state.selection_end = caret + 1;
      if (state.selection_start != state.selection_end)
        ReplaceSelection(edit, state, u"", true);
      return;
    default:
      return;
  }
  state.selection_end = caret;
  if (!extend)
    state.selection_start = caret;
}

LResult EditProcedure(WindowHandle edit, uint32_t message, WParam wparam, LParam lparam) {
  // The local shared_ptr keeps the state alive for the whole message, even if a notified parent
  // destroys the control and WM_NCDESTROY drops the table entry meanwhile. Messages that arrive
  // before WM_NCCREATE find no state and get default handling.
  std::shared_ptr<EditState> state = states().Get(edit);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(edit, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(edit);
      return DefWindowProc(edit, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(edit);
      return 0;
    case WM_GETDLGCODE: {
      LResult code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const auto* msg = reinterpret_cast<const Message*>(lparam);
      // Enter is claimed from the dialog only when both ES_MULTILINE and ES_WANTRETURN are set;
      // with just one of them the dialog keeps it.
      if (msg && msg->message == WM_KEYDOWN && msg->wparam == VK_RETURN &&
          (Style(edit) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      std::u16string value = text ? std::u16string(text) : std::u16string();
      // Text set this way is neither cut to the limit nor case-converted; ReplaceSelection copes
      // with an overlong result.
      StoreText(edit, value);
      state->selection_start = state->selection_end = 0;
      state->modified = false;
      NotifyCommand(edit, EN_UPDATE);
      NotifyCommand(edit, EN_CHANGE);
      return 1;
    }
    case WM_CHAR:
      Type(edit, *state, static_cast<char16_t>(wparam));
      return 0;
    case WM_KEYDOWN:
      MoveCaret(edit, *state, wparam);
      return 0;
    case WM_CLEAR:
    case WM_CUT:
      if (!(Style(edit) & ES_READONLY) && state->selection_start != state->selection_end)
        ReplaceSelection(edit, *state, u"", false);
      return 0;
    case EM_GETSEL: {
      const size_t start = std::min(state->selection_start, state->selection_end);
      const size_t end = std::max(state->selection_start, state->selection_end);
      if (wparam)
        *reinterpret_cast<uint32_t*>(wparam) = static_cast<uint32_t>(start);
      if (lparam)
        *reinterpret_cast<uint32_t*>(lparam) = static_cast<uint32_t>(end);
      // The packed result has 16 bits for each end, so larger positions are held at 0xFFFF instead
      // of wrapping: 70000 comes back as 65535, while the pointers above receive the full value.
      return MakeLong(static_cast<uint32_t>(std::min<size_t>(start, 0xFFFF)),
                      static_cast<uint32_t>(std::min<size_t>(end, 0xFFFF)));
    }
    case EM_SETSEL: {
      const size_t length = TextOf(edit).size();
      // Going through int32_t makes -1 negative again after its trip through an unsigned WParam. A
      // start of 0 with end -1 selects everything: 0 to 12 in a text of 12 characters.
      const int64_t start = static_cast<int32_t>(wparam);
      const int64_t end = static_cast<int32_t>(lparam);
      if (start < 0) {
        state->selection_start = state->selection_end;  // -1: no selection, the caret stays
      } else {
        state->selection_start = std::min<size_t>(static_cast<size_t>(start), length);
        state->selection_end = end < 0 ? length : std::min<size_t>(static_cast<size_t>(end), length);
      }
      InvalidateRect(edit, nullptr, false);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      ReplaceSelection(edit, *state, text ? std::u16string(text) : std::u16string(), false);
      return 0;
    }
    case EM_LIMITTEXT:
      state->limit = wparam == 0 ? kLargestLimit : std::min<size_t>(wparam, kLargestLimit);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LResult>(state->limit);
    case EM_GETMODIFY:
      return state->modified ? 1 : 0;
    case EM_SETMODIFY:
      state->modified = wparam != 0;
      return 0;
    case EM_SETREADONLY: {
      const uint32_t style = Style(edit);
      // Read-only lives in the window style, not in EditState, because the editing and painting
      // code tests it through Style().
      SetWindowLongPtr(edit, GWL_STYLE, wparam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      return 1;
    }
    case WM_LBUTTONDOWN:
      SetFocus(edit);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(edit, nullptr, false);
      NotifyCommand(edit, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(edit, nullptr, false);
      NotifyCommand(edit, EN_KILLFOCUS);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      if (lparam)
        InvalidateRect(edit, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case EM_SETPASSWORDCHAR: {
      // 0 shows the text as it is: the control drops ES_PASSWORD.
      const uint32_t style = Style(edit);
      state->password_char = static_cast<char16_t>(wparam);
      SetWindowLongPtr(edit, GWL_STYLE, wparam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
      InvalidateRect(edit, nullptr, true);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return (Style(edit) & ES_PASSWORD) ? state->password_char : 0;
    case WM_ENABLE:
      InvalidateRect(edit, nullptr, true);
      return 0;
    case WM_PAINT:
      PaintEdit(edit, EditLook{state->selection_start, state->selection_end, state->password_char, state->font});
      return 0;
    default:
      return DefWindowProc(edit, message, wparam, lparam);
  }
}

// The comma expression registers the class during static initialisation and yields true merely to
// give the constant a value.
[[maybe_unused]] const bool registered = (RegisterControlClass(kEditClass, EditProcedure), true);

}  // namespace
}  // namespace zr::controls
