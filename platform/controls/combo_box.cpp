// Combo boxes, drop-down lists above all: items with data, sorting, the selection, prefix search,
// the drop-down state, and the notifications CBN_SELCHANGE, CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDOK,
// CBN_SETFOCUS, CBN_KILLFOCUS.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/combo_paint.h"
#include "platform/controls/control_support.h"
#include "platform/controls/user_actions.h"
#include "platform/text/text.h"

namespace zr::controls {
namespace {

constexpr uint32_t kSortStyle = 0x0100;  // CBS_SORT
// The limit is 1,048,576 items. Beyond it an insertion answers CB_ERRSPACE instead of growing the
// list further.
constexpr size_t kMaxItems = 1 << 20;

struct Item {
  std::u16string text;
  uint64_t data = 0;
};

// What a combo box remembers between messages. The selection is CB_ERR or a valid index into
// items, so each insertion and deletion must adjust it. The fitting flag marks a size change that
// FitWindow itself makes.
struct ComboState {
  std::vector<Item> items;
  int64_t selection = CB_ERR;
  bool dropped = false;
  uint64_t font = 0;
  int list_height = 0;  // the window's height with the list dropped: the height it was given
  bool fitting = false;
};

StateTable<ComboState>& states() {
  // Never deleted, so a combo box destroyed during process exit still finds the table.
  static StateTable<ComboState>* table = new StateTable<ComboState>;
  return *table;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // The length is checked first, so a text shorter than the prefix fails at once. An empty prefix
  // matches every item.
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The first item after `start` (-1: from the top) that matches, wrapping round; CB_ERR for none.
int64_t Find(const ComboState& state, int64_t start, std::u16string_view wanted, bool exact) {
  const int64_t count = static_cast<int64_t>(state.items.size());
  // Without this the remainder below would divide by zero.
  if (count == 0)
    return CB_ERR;
  // The search begins after start and tests start itself last. With 4 items and start 2 the order
  // is 3, 0, 1, 2; with start 3 it is 0, 1, 2, 3. A start beyond the end counts as the top.
  const int64_t first = start < 0 || start >= count ? 0 : start + 1;
  for (int64_t step = 0; step < count; ++step) {
    const int64_t index = (first + step) % count;
    const std::u16string& text = state.items[static_cast<size_t>(index)].text;
    if (exact ? EqualsNoCase(text, wanted) : StartsWithNoCase(text, wanted))
      return index;
  }
  return CB_ERR;
}

// A drop-down combo box is as high as its field, and grows by its list while dropped; a simple one
// keeps the height it was given.
void FitWindow(WindowHandle combo, ComboState& state) {
  // The flag stops a loop: SetWindowPos below can send WM_SIZE, whose handler calls this method
  // again.
  if ((Style(combo) & CBS_TYPEMASK) == CBS_SIMPLE || state.fitting)
    return;
  const int field = ComboFieldHeight(state.font);
  // A dropped list shows at least one item, however small the height it was given. With a field of
  // 20 and items of 16 the least height is 38, while a given height of 120 is used as it is.
  const int wanted = state.dropped ? std::max(state.list_height, field + ComboItemHeight(state.font) + 2) : field;
  Rect client;
  GetClientRect(combo, &client);
  if (client.height() == wanted)
    return;
  // While this is set, WM_SIZE does not take the new height for one given from outside. Otherwise
  // closing the list would store the field's height as the list's height.
  state.fitting = true;
  SetWindowPos(combo, 0, 0, 0, client.width(), wanted, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  state.fitting = false;
  InvalidateRect(combo, nullptr, false);
}

std::vector<std::u16string> Texts(const ComboState& state) {
  std::vector<std::u16string> texts;
  texts.reserve(state.items.size());
  for (const Item& item : state.items)
    texts.push_back(item.text);
  return texts;
}

void ShowSelection(WindowHandle combo, const ComboState& state) {
  const std::u16string text =
      state.selection >= 0 ? state.items[static_cast<size_t>(state.selection)].text : std::u16string();
  // The window's own text follows the selection, so reading it gives the chosen item, and without
  // a selection it is empty.
  DefWindowProc(combo, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
  InvalidateRect(combo, nullptr, false);
}

// What a user's choice does: select, tell the parent, close the list.
void Choose(WindowHandle combo, ComboState& state, int64_t index) {
  // Callers may pass an index without checking it: -1 from a key press in an empty list, or one
  // past the end, does nothing.
  if (index < 0 || index >= static_cast<int64_t>(state.items.size()))
    return;
  // Compared before the selection is overwritten. Choosing the current item again sends no
  // CBN_SELCHANGE but still closes an open list.
  const bool changed = state.selection != index;
  state.selection = index;
  ShowSelection(combo, state);
  if (changed)
    NotifyCommand(combo, CBN_SELCHANGE);
  // The parent hears of the selection first and of the closing after it. The flag and the window's
  // height are changed before the closing notifications, so a handler that asks sees the list
  // closed.
  if (state.dropped) {
    state.dropped = false;
    FitWindow(combo, state);
    NotifyCommand(combo, CBN_SELENDOK);
    NotifyCommand(combo, CBN_CLOSEUP);
  }
}

// Puts one item in and returns its index. A sorted insertion ignores the position; otherwise a
// negative position means the end.
LResult Insert(WindowHandle combo, ComboState& state, int64_t where, const char16_t* text, bool sorted) {
  if (state.items.size() >= kMaxItems)
    return CB_ERRSPACE;
  Item item{text ? std::u16string(text) : std::u16string(), 0};
  size_t index = state.items.size();
  if (sorted) {
    // The first place after all items that do not compare greater, so equal texts stay in the
    // order they were added. The binary search relies on the list being in this order already.
    index = static_cast<size_t>(std::upper_bound(state.items.begin(), state.items.end(), item,
                                                 [](const Item& a, const Item& b) {
                                                   return CompareNoCase(a.text, b.text) < 0;
                                                 }) -
                                state.items.begin());
  } else if (where >= 0) {
    // A position equal to the count is allowed and appends. Only one beyond it would leave a gap
    // and is refused.
    if (where > static_cast<int64_t>(state.items.size()))
      return CB_ERR;
    index = static_cast<size_t>(where);
  }
  state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  // Keeps the same item selected. With selection 2, an insertion at 1 or 2 moves it to 3, while
  // one at 3 leaves it. CB_ERR is negative and thus below every index.
  if (state.selection >= static_cast<int64_t>(index))
    ++state.selection;
  InvalidateRect(combo, nullptr, false);
  return static_cast<LResult>(index);
}

LResult ComboProcedure(WindowHandle combo, uint32_t message, WParam wparam, LParam lparam) {
  // The shared pointer keeps the state alive for this whole call, even if the parent destroys the
  // combo box from within a notification.
  std::shared_ptr<ComboState> state = states().Get(combo);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(combo, message, wparam, lparam);
  // Taken once, before the message is handled. A case that changes the list must read the size
  // again, as CB_DELETESTRING does for its result.
  const int64_t count = state ? static_cast<int64_t>(state->items.size()) : 0;
  // A program may pass -1 as the index. In 64 bits it turns negative here, and as 0xFFFFFFFF it
  // lies far above the item limit, so both are invalid.
  const auto valid = [&](WParam index) { return static_cast<int64_t>(index) >= 0 && static_cast<int64_t>(index) < count; };
  switch (message) {
    case WM_NCCREATE:
      states().Make(combo);
      return DefWindowProc(combo, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(combo);
      return 0;
    case WM_CREATE:
      // The height given at creation includes the list. It has to be saved before FitWindow
      // shrinks the window to its field.
      if (const auto* create = reinterpret_cast<const CreateStruct*>(lparam))
        state->list_height = create->cy;
      FitWindow(combo, *state);
      return 0;
    case WM_SIZE:
      // A height set from outside is the height with the list dropped, as templates give it.
      if (!state->fitting) {
        state->list_height = static_cast<int>(HighWord(static_cast<uint64_t>(lparam)));
        FitWindow(combo, *state);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case CB_ADDSTRING:
      // The position -1 appends when the combo box is not sorted.
      return Insert(combo, *state, -1, reinterpret_cast<const char16_t*>(lparam), (Style(combo) & kSortStyle) != 0);
    case CB_INSERTSTRING:
      // The narrowing to 32 bits turns 0xFFFFFFFF into -1, so both widths of -1 append. An
      // explicit position is kept even with the sort style.
      return Insert(combo, *state, static_cast<int32_t>(wparam), reinterpret_cast<const char16_t*>(lparam), false);
    case CB_DELETESTRING:
      if (!valid(wparam))
        return CB_ERR;
      state->items.erase(state->items.begin() + static_cast<std::ptrdiff_t>(wparam));
      // Deleting the selected item clears the selection and the shown text. Deleting one before it
      // only shifts the index: selection 3 becomes 2 when item 1 goes, and the text stays right.
      if (state->selection == static_cast<int64_t>(wparam)) {
        state->selection = CB_ERR;
        ShowSelection(combo, *state);
      } else if (state->selection > static_cast<int64_t>(wparam)) {
        --state->selection;
      }
      return static_cast<LResult>(state->items.size());
    case CB_RESETCONTENT:
      state->items.clear();
      state->selection = CB_ERR;
      // Called after the selection is cleared, since it would otherwise look up an item that no
      // longer exists.
      ShowSelection(combo, *state);
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return state->selection;
    case CB_SETCURSEL:
      // No notification: the program chose, not the user.
      state->selection = valid(wparam) ? static_cast<int64_t>(wparam) : CB_ERR;
      // An invalid index, -1 among them, has cleared the selection above, so this then empties the
      // field.
      ShowSelection(combo, *state);
      return valid(wparam) ? static_cast<LResult>(wparam) : CB_ERR;
    case CB_GETLBTEXTLEN:
      return valid(wparam) ? static_cast<LResult>(state->items[wparam].text.size()) : CB_ERR;
    case CB_GETLBTEXT: {
      if (!valid(wparam) || !lparam)
        return CB_ERR;
      const std::u16string& text = state->items[wparam].text;
      auto* out = reinterpret_cast<char16_t*>(lparam);
      std::copy(text.begin(), text.end(), out);  // the caller's buffer holds CB_GETLBTEXTLEN + 1
      out[text.size()] = 0;
      return static_cast<LResult>(text.size());
    }
    case CB_GETITEMDATA:
      return valid(wparam) ? static_cast<LResult>(state->items[wparam].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wparam))
        return CB_ERR;
      state->items[wparam].data = static_cast<uint64_t>(lparam);
      return 1;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      // The narrowing makes -1 of either width negative, which starts the search at the top.
      return text ? Find(*state, static_cast<int32_t>(wparam), text, message == CB_FINDSTRINGEXACT) : CB_ERR;
    }
    case CB_SELECTSTRING: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      const int64_t index = text ? Find(*state, static_cast<int32_t>(wparam), text, false) : CB_ERR;
      // When nothing matches, the earlier selection stays. As with CB_SETCURSEL, the parent gets
      // no notification.
      if (index != CB_ERR) {
        state->selection = index;
        ShowSelection(combo, *state);
      }
      return index;
    }
    case CB_SHOWDROPDOWN:
      // Only a real change resizes the window and notifies the parent, so callers such as the
      // Escape key and the loss of focus can send this without asking whether the list is open.
      if ((wparam != 0) != state->dropped) {
        state->dropped = wparam != 0;
        FitWindow(combo, *state);
        NotifyCommand(combo, state->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return 1;
    case CB_GETDROPPEDSTATE:
      return state->dropped ? 1 : 0;
    case kComboChooseItem:
      // The user's choice of an item by index, with the notifications that CB_SETCURSEL leaves
      // out. Choose checks the range.
      Choose(combo, *state, static_cast<int32_t>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(combo);
      SendMessage(combo, CB_SHOWDROPDOWN, state->dropped ? 0 : 1, 0);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_DOWN || wparam == VK_UP || wparam == VK_HOME || wparam == VK_END) {
        int64_t index = state->selection;
        // The keys stop at the ends and do not wrap. Without a selection, Up and Down both take
        // the first item. In an empty list the index comes out as 0 or -1, and Choose rejects
        // both.
        if (wparam == VK_DOWN)
          index = index < 0 ? 0 : std::min(index + 1, count - 1);
        else if (wparam == VK_UP)
          index = index < 0 ? 0 : std::max<int64_t>(index - 1, 0);
        else
          index = wparam == VK_HOME ? 0 : count - 1;
        Choose(combo, *state, index);
      } else if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
        SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
      }
      return 0;
    case WM_CHAR: {
      // The first item after the selection that starts with the typed character.
      const char16_t typed[2] = {static_cast<char16_t>(wparam), 0};
      // Typing the same letter again moves on through its matches. With apple, avocado and banana
      // and apple selected, the letter a selects avocado, and a second a wraps round to apple.
      const int64_t index = Find(*state, state->selection, typed, false);
      if (index != CB_ERR)
        Choose(combo, *state, index);
      return 0;
    }
    case WM_SETFOCUS:
      InvalidateRect(combo, nullptr, false);
      NotifyCommand(combo, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // The list closes before the parent hears of the lost focus, so CBN_CLOSEUP comes before
      // CBN_KILLFOCUS.
      if (state->dropped)
        SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
      InvalidateRect(combo, nullptr, false);
      NotifyCommand(combo, CBN_KILLFOCUS);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      // The field and item heights come from the font, so the window is fitted again even when no
      // repaint was asked for.
      FitWindow(combo, *state);
      if (lparam)
        InvalidateRect(combo, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case WM_ENABLE:
      InvalidateRect(combo, nullptr, false);
      return 0;
    case WM_PAINT: {
      // The look holds a pointer to this local list, so it must live until PaintCombo returns.
      const std::vector<std::u16string> texts = Texts(*state);
      PaintCombo(combo, ComboLook{&texts, state->selection, state->dropped, state->font});
      return 0;
    }
    default:
      return DefWindowProc(combo, message, wparam, lparam);
  }
}

// The initializer registers the class as the library loads, before a program creates its first
// combo box.
[[maybe_unused]] const bool registered = (RegisterControlClass(kComboBoxClass, ComboProcedure), true);

}  // namespace
}  // namespace zr::controls
