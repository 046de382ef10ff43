// List views in report style: rows of texts under columns, with state, item data and colours; the
// parent hears every state change (LVN_ITEMCHANGING may refuse it), clicks, keys and, while the list
// paints, custom-draw stages for the whole list, each item and each sub-item.
//
// Notifications are sent with no reference into the rows held: a parent may change the list while
// it handles one (refill it, delete rows), so every index is checked again afterwards.
#include "platform/controls/list_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/control_drawing.h"
#include "platform/controls/header_control.h"
#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

// Implements the list view window class: ListProcedure turns messages into changes of a per-window
// ListState, and Paint draws that state row by row. State changes run from Choose or SetState into
// ChangeState, which asks the parent, stores the bits and reports them. Columns are mirrored into
// a child header control under the same indexes, so both have to change together. Parent
// notifications can re-enter the control, so functions hold the state by shared pointer and look
// up rows again by index. Layout is computed afresh from the font, image size and column widths
// whenever it is needed.
constexpr size_t kMaxText = 4096;

// `sub_item` names the row text a column shows; it is separate from the column's position, so code
// that has a position has to translate it.
struct Column {
  std::u16string text;
  int32_t width = 0;
  int32_t format = LVCFMT_LEFT;
  int32_t sub_item = 0;
};

// `texts` grows on demand and may be shorter than the column count, so readers check its size and
// take a missing entry as empty. An image of -1 means none.
struct Row {
  std::vector<std::u16string> texts;  // by sub-item
  LParam lparam = 0;
  int32_t image = -1;
  uint32_t state = 0;
};

struct ListState {
  std::vector<Column> columns;
  std::vector<Row> rows;
  uint32_t ex_style = 0;
  ColorRef background = 0;
  ColorRef text_color = 0;
  ColorRef text_background = 0;
  // Indexed by the LVSIL_ number; row height and painting use the LVSIL_SMALL slot.
  ImageListHandle images[3] = {};
  uint64_t font = 0;
  // Stays 0 with LVS_NOCOLUMNHEADER, which also makes HeaderHeight 0.
  WindowHandle header = 0;
  // Set by a button press and cleared by the release, so that a release without a press reports no
  // click.
  bool click_pending = false;
  ListViewHitTest click;
};

StateTable<ListState>& states() {
  static StateTable<ListState>* table = new StateTable<ListState>;
  return *table;
}

// A null pointer gives an empty string; longer texts are cut at kMaxText characters.
std::u16string TextOf(const char16_t* text) {
  return text ? std::u16string(text, BoundedLength(text, kMaxText)) : std::u16string();
}

int TextHeight(const ListState& state) { return FontTextHeight(state.font); }

// The taller of text plus 4 and image plus 1: a text height of 15 gives 19 with a 16-pixel image
// but 33 with a 32-pixel one. Without an image list cy stays 0, so the result is still at least 1
// and HitTest can divide by it.
int RowHeight(const ListState& state) {
  int cx = 0, cy = 0;
  ImageList_GetIconSize(state.images[LVSIL_SMALL], &cx, &cy);
  return std::max(TextHeight(state) + 4, cy + 1);
}

int HeaderHeight(const ListState& state) { return state.header ? TextHeight(state) + 8 : 0; }

// Rows stack directly below the header with no scroll offset: a header of 23 and rows of 19 put
// row 2 at top 61. The width covers the columns or the client area, whichever is wider.
Rect RowRect(WindowHandle list, const ListState& state, int index) {
  Rect client;
  GetClientRect(list, &client);
  int width = 0;
  for (const Column& column : state.columns) width += column.width;
  const int top = HeaderHeight(state) + index * RowHeight(state);
  return Rect{0, top, std::max(width, client.width()), top + RowHeight(state)};
}

// The rectangle of column `column` in row `index`.
Rect CellRect(WindowHandle list, const ListState& state, int index, size_t column) {
  Rect row = RowRect(list, state, index);
  int left = 0;
  // Sums the widths to the left: widths 100 and 50 put column 1 at 100 to 150. A column past the
  // end gets an empty rectangle at the right edge.
  for (size_t c = 0; c < column && c < state.columns.size(); ++c) left += state.columns[c].width;
  const int width = column < state.columns.size() ? state.columns[column].width : 0;
  return Rect{left, row.top, left + width, row.bottom};
}

bool ValidRow(const ListState& state, int index) { return index >= 0 && index < static_cast<int>(state.rows.size()); }

// Fills in a miss first (item -1), so each early return leaves a complete answer.
void HitTest(WindowHandle, const ListState& state, ListViewHitTest* hit) {
  hit->item = -1;
  hit->sub_item = 0;
  hit->flags = LVHT_NOWHERE;
  const int top = HeaderHeight(state);
  // Needed before the division, which rounds towards zero: a point just above the first row would
  // otherwise count as row 0.
  if (hit->point.y < top || hit->point.x < 0)
    return;
  // With a header of 23 and rows of 19, y = 65 gives (65 - 23) / 19 = row 2.
  const int index = (hit->point.y - top) / RowHeight(state);
  if (!ValidRow(state, index))
    return;
  int left = 0;
  for (size_t c = 0; c < state.columns.size(); ++c) {
    if (hit->point.x >= left && hit->point.x < left + state.columns[c].width) {
      hit->item = index;
      // Reports the column's sub-item, not its position, as callers use it to pick a row text.
      hit->sub_item = state.columns[c].sub_item;
      hit->flags = LVHT_ONITEMLABEL;
      return;
    }
    left += state.columns[c].width;
  }
  // Right of the last column the row is hit only with full-row selection, or when there are no
  // columns at all; sub_item then stays 0.
  if (state.columns.empty() || (state.ex_style & LVS_EX_FULLROWSELECT)) {
    hit->item = index;
    hit->flags = LVHT_ONITEMLABEL;
  }
}

LResult Notify(WindowHandle list, uint32_t code, NmListView* notify) { return NotifyParent(list, code, &notify->header); }

// Changes the bits of `mask` of one row's state to those of `value`, with LVN_ITEMCHANGING (which may
// refuse) and LVN_ITEMCHANGED. False when refused or the row is gone.
bool ChangeState(WindowHandle list, int index, uint32_t mask, uint32_t value) {
  // The shared pointer keeps the state usable even if the parent destroys the window during a
  // notification.
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state || !ValidRow(*state, index))
    return false;
  const uint32_t old_state = state->rows[static_cast<size_t>(index)].state;
  // Bits outside the mask survive: old 0b0011 with mask 0b0010 and value 0 gives 0b0001. An
  // unchanged result succeeds without telling the parent.
  const uint32_t new_state = (old_state & ~mask) | (value & mask);
  if (new_state == old_state)
    return true;
  NmListView notify;
  notify.item = index;
  notify.changed = LVIF_STATE;
  notify.old_state = old_state;
  notify.new_state = new_state;
  notify.lparam = state->rows[static_cast<size_t>(index)].lparam;
  if (Notify(list, LVN_ITEMCHANGING, &notify) != 0)
    return false;
  // The parent may have deleted rows while answering, so the index is checked before it is used
  // again.
  if (!ValidRow(*state, index))
    return false;
  state->rows[static_cast<size_t>(index)].state = new_state;
  InvalidateRect(list, nullptr, true);
  // Built afresh because the parent had access to the first record and may have written to it.
  notify = NmListView{};
  notify.item = index;
  notify.changed = LVIF_STATE;
  notify.old_state = old_state;
  notify.new_state = new_state;
  notify.lparam = state->rows[static_cast<size_t>(index)].lparam;
  Notify(list, LVN_ITEMCHANGED, &notify);
  return true;
}

// Applies a state change as Windows does: one focused row at most, and one selected row in a
// single-selection list; the rows that lose the bit hear about it first.
bool SetState(WindowHandle list, int index, uint32_t mask, uint32_t value) {
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state || !ValidRow(*state, index))
    return false;
  // Only bits being switched on are exclusive; clearing a bit leaves the other rows alone.
  uint32_t exclusive = mask & value & LVIS_FOCUSED;
  if (Style(list) & LVS_SINGLESEL)
    exclusive |= mask & value & LVIS_SELECTED;
  // The row count is read again on each round, since ChangeState notifies the parent, which may
  // remove rows.
  if (exclusive)
    for (int other = 0; other < static_cast<int>(state->rows.size()); ++other)
      if (other != index && (state->rows[static_cast<size_t>(other)].state & exclusive))
        ChangeState(list, other, exclusive, 0);
  return ChangeState(list, index, mask, value);
}

// A user's choice of one row: it alone is selected, and it takes the focus.
void Choose(WindowHandle list, int index) {
  // An index of -1, as from a click on empty space, clears the selection and leaves the focus
  // where it was. Other rows are deselected even in a multiple-selection list.
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state)
    return;
  for (int other = 0; other < static_cast<int>(state->rows.size()); ++other)
    if (other != index && (state->rows[static_cast<size_t>(other)].state & LVIS_SELECTED))
      ChangeState(list, other, LVIS_SELECTED, 0);
  if (ValidRow(*state, index))
    SetState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Finds the first row after `start` that has all the wanted bits, or -1. A start of -1 begins at
// row 0, and with neither LVNI_SELECTED nor LVNI_FOCUSED the very next row matches.
int Next(const ListState& state, int start, uint32_t flags) {
  for (int i = std::max(start + 1, 0); i < static_cast<int>(state.rows.size()); ++i) {
    const uint32_t wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    if ((state.rows[static_cast<size_t>(i)].state & wanted) == wanted)
      return i;
  }
  return -1;
}

void DeleteRow(WindowHandle list, int index) {
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state || !ValidRow(*state, index))
    return;
  // The notification goes out while the row still exists, so the parent can still query it and
  // release what its lparam refers to.
  NmListView notify;
  notify.item = index;
  notify.lparam = state->rows[static_cast<size_t>(index)].lparam;
  Notify(list, LVN_DELETEITEM, &notify);
  // The parent may have changed the rows meanwhile; erasing past the end would be undefined.
  if (ValidRow(*state, index))
    state->rows.erase(state->rows.begin() + index);
  InvalidateRect(list, nullptr, true);
}

// The header spans the client width at exactly the height that RowRect leaves free, so this has to
// run again when the size or the font changes.
void LayOutHeader(WindowHandle list, const ListState& state) {
  if (!state.header)
    return;
  Rect client;
  GetClientRect(list, &client);
  MoveWindow(state.header, 0, 0, client.width(), HeaderHeight(state), true);
}

void InsertColumn(WindowHandle list, ListState& state, size_t at, const ListViewColumn& column) {
  Column made;
  made.text = (column.mask & LVCF_TEXT) ? TextOf(column.text) : std::u16string();
  made.width = (column.mask & LVCF_WIDTH) ? std::max(0, column.cx) : 0;
  made.format = (column.mask & LVCF_FMT) ? column.format : LVCFMT_LEFT;
  // Without LVCF_SUBITEM the insert position becomes the sub-item; the column keeps that number
  // when later inserts shift it.
  made.sub_item = (column.mask & LVCF_SUBITEM) ? column.sub_item : static_cast<int32_t>(at);
  state.columns.insert(state.columns.begin() + static_cast<std::ptrdiff_t>(at), made);
  if (state.header) {
    HeaderItem item;
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    // Points into the local `made`, which outlives the synchronous SendMessage below.
    item.text = made.text.data();
    item.cxy = made.width;
    // The low two bits hold the alignment, with the same numbers in LVCFMT_ and HDF_ (0 left, 1
    // right, 2 centre), so they carry over directly.
    item.format = (made.format & 3) | HDF_STRING;
    SendMessage(state.header, HDM_INSERTITEMW, at, reinterpret_cast<LParam>(&item));
  }
  InvalidateRect(list, nullptr, true);
}

void SyncHeaderItem(const ListState& state, size_t index) {
  if (!state.header || index >= state.columns.size())
    return;
  // A copy, because HeaderItem takes a writable pointer and the column is const here.
  std::u16string text = state.columns[index].text;
  HeaderItem item;
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  item.text = text.data();
  item.cxy = state.columns[index].width;
  item.format = (state.columns[index].format & 3) | HDF_STRING;
  SendMessage(state.header, HDM_SETITEMW, index, reinterpret_cast<LParam>(&item));
}

// Expects a valid column index, which the caller checks. Texts are measured in a memory context
// with the list's own font.
int AutoWidth(const ListState& state, size_t column, bool with_header) {
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiObject previous = SelectObject(dc, FontOrDefault(state.font));
  const auto width_of = [dc](const std::u16string& text) {
    Size size;
    return GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) ? size.cx : 0;
  };
  int width = with_header ? width_of(state.columns[column].text) : 0;
  const size_t sub = static_cast<size_t>(std::max(0, state.columns[column].sub_item));
  for (const Row& row : state.rows)
    if (sub < row.texts.size())
      width = std::max(width, width_of(row.texts[sub]));
  SelectObject(dc, previous);
  DeleteDC(dc);
  // Makes up for the 6 pixels Paint takes off each side of the text: a widest text of 80 gives 92.
  return width + 12;
}

// Sub-items outside 0 to 255 are ignored, which bounds the growth of a row. Setting sub-item 3 in
// a row with one text makes four entries, with 1 and 2 empty.
void SetRowText(Row& row, int32_t sub_item, std::u16string text) {
  if (sub_item < 0 || sub_item > 255)
    return;
  if (row.texts.size() <= static_cast<size_t>(sub_item))
    row.texts.resize(static_cast<size_t>(sub_item) + 1);
  row.texts[static_cast<size_t>(sub_item)] = std::move(text);
}

// Runs the custom-draw stages around the default drawing: the whole list, then each row, then each
// cell. BeginPaint and EndPaint have to stay paired, so nothing returns early in between.
void Paint(WindowHandle list) {
  std::shared_ptr<ListState> state = states().Get(list);
  PaintStruct paint;
  const DcHandle dc = BeginPaint(list, &paint);
  Rect client;
  GetClientRect(list, &client);
  FillSolid(dc, client, state->background);
  const GdiObject previous_font = SelectObject(dc, FontOrDefault(state->font));
  const bool has_focus = GetFocus() == list;

  NmListViewCustomDraw draw;
  draw.base.draw_stage = CDDS_PREPAINT;
  draw.base.dc = dc;
  draw.base.rect = client;
  // This answer governs the whole pass: whether rows are drawn, whether each row is announced, and
  // whether a closing stage follows.
  const int64_t whole = NotifyParent(list, NM_CUSTOMDRAW, &draw.base.header);
  // The index is checked on each round, as the parent may delete rows between them.
  for (int index = 0; !(whole & CDRF_SKIPDEFAULT) && ValidRow(*state, index); ++index) {
    const Rect row_rect = RowRect(list, *state, index);
    if (row_rect.top >= client.bottom)
      break;
    // A copy, so that its texts stay valid when the parent changes the rows during a notification.
    const Row row = state->rows[static_cast<size_t>(index)];
    // Without focus a selected row looks unselected unless LVS_SHOWSELALWAYS is set; item_state
    // below still reports the real selection.
    const bool selected = (row.state & LVIS_SELECTED) && (has_focus || (Style(list) & LVS_SHOWSELALWAYS));
    NmListViewCustomDraw item;
    item.base.draw_stage = CDDS_ITEMPREPAINT;
    item.base.dc = dc;
    item.base.rect = row_rect;
    item.base.item_spec = static_cast<uint64_t>(index);
    item.base.item_state = ((row.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((row.state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    item.base.item_lparam = row.lparam;
    // Default colours that the parent may replace in its answer; each cell then starts from the
    // replaced values.
    item.text_color = selected ? GetSysColor(kColorHighlightText) : state->text_color;
    item.text_background = selected ? GetSysColor(kColorHighlight) : state->text_background;
    const int64_t item_answer = (whole & CDRF_NOTIFYITEMDRAW) ? NotifyParent(list, NM_CUSTOMDRAW, &item.base.header) : 0;
    // Skipping a row also skips its post-paint stage, focus rectangle and grid lines.
    if (item_answer & CDRF_SKIPDEFAULT)
      continue;
    for (size_t c = 0; c < state->columns.size(); ++c) {
      // A fresh copy per cell, so colours the parent sets for one sub-item do not spread to the
      // next.
      NmListViewCustomDraw cell = item;
      cell.base.rect = CellRect(list, *state, index, c);
      cell.sub_item = state->columns[c].sub_item;
      if (item_answer & CDRF_NOTIFYSUBITEMDRAW) {
        cell.base.draw_stage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        if (NotifyParent(list, NM_CUSTOMDRAW, &cell.base.header) & CDRF_SKIPDEFAULT)
          continue;
      }
      // The sub-item notification may have removed this row or column, and columns[c] is read
      // further down.
      if (!ValidRow(*state, index) || c >= state->columns.size())
        break;
      // The client area already has the background colour, so a fill is needed only for a
      // selection or a different colour; CLR_NONE lets what lies beneath show.
      if (cell.text_background != CLR_NONE && (selected || cell.text_background != state->background)) {
        FillSolid(dc, cell.base.rect, cell.text_background);
      }
      Rect text = Rect{cell.base.rect.left + 6, cell.base.rect.top, cell.base.rect.right - 6, cell.base.rect.bottom};
      const size_t sub = static_cast<size_t>(std::max(0, cell.sub_item));
      if (c == 0 && (state->ex_style & LVS_EX_CHECKBOXES)) {
        const int side = std::min(GlyphSize(state->font), text.height());
        // Centres the box: a height of 20 and a side of 13 give an offset of 3.
        const int top = text.top + (text.height() - side) / 2;
        // The check state lives in the state-image bits: index 2 means checked, and any other
        // index, 0 included, draws an empty box.
        DrawCheckBox(dc, Rect{text.left - 4, top, text.left - 4 + side, top + side},
                     (row.state & LVIS_STATEIMAGEMASK) == (2u << 12) ? BST_CHECKED : BST_UNCHECKED, IsWindowEnabled(list));
        // The box starts 4 to the left of the text edge, so with side 13 it ends at +9 and the
        // text moves to +15, a gap of 6.
        text.left += side + 2;
      }
      int cx = 0, cy = 0;
      // Asks for the size first: a missing image list fails here and the text keeps its place.
      if (c == 0 && row.image >= 0 && ImageList_GetIconSize(state->images[LVSIL_SMALL], &cx, &cy)) {
        ImageList_Draw(state->images[LVSIL_SMALL], row.image, dc, text.left - 4, text.top + (text.height() - cy) / 2,
                       ILD_TRANSPARENT);
        text.left += cx;
      }
      const int32_t align = state->columns[c].format & 3;
      SetBkMode(dc, kTransparent);
      SetTextColor(dc, cell.text_color);
      if (sub < row.texts.size())
        DrawTextW(dc, row.texts[sub].c_str(), -1, &text,
                  kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix |
                      (align == LVCFMT_RIGHT ? kDtRight : align == LVCFMT_CENTER ? kDtCenter : 0));
    }
    if (item_answer & CDRF_NOTIFYPOSTPAINT) {
      // Reuses the record from the pre-paint stage, so the parent finds the values it set there.
      item.base.draw_stage = CDDS_ITEMPOSTPAINT;
      NotifyParent(list, NM_CUSTOMDRAW, &item.base.header);
    }
    // Drawn after the cells, whose fills would otherwise cover it.
    if ((row.state & LVIS_FOCUSED) && has_focus)
      DrawFocusRect(dc, row_rect);
    if (state->ex_style & LVS_EX_GRIDLINES) {
      const ColorRef grid = GetSysColor(kColorBtnFace);
      // The lines take the last pixel row and column inside each cell, so they need no extra space
      // in the layout.
      FillSolid(dc, Rect{row_rect.left, row_rect.bottom - 1, row_rect.right, row_rect.bottom}, grid);
      for (size_t c = 0; c < state->columns.size(); ++c) {
        const Rect cell = CellRect(list, *state, index, c);
        FillSolid(dc, Rect{cell.right - 1, row_rect.top, cell.right, row_rect.bottom}, grid);
      }
    }
  }
  if (whole & CDRF_NOTIFYPOSTPAINT) {
    draw.base.draw_stage = CDDS_POSTPAINT;
    NotifyParent(list, NM_CUSTOMDRAW, &draw.base.header);
  }
  // The original font goes back before EndPaint gives up the context.
  SelectObject(dc, previous_font);
  EndPaint(list, &paint);
}

void KeyDown(WindowHandle list, uint32_t key) {
  NmListViewKeyDown notify;
  notify.virtual_key = static_cast<uint16_t>(key);
  // Sent for every key before the list acts on it; the state is fetched afterwards because the
  // parent may have changed or destroyed the list.
  NotifyParent(list, LVN_KEYDOWN, &notify.header);
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state || state->rows.empty())
    return;
  const int count = static_cast<int>(state->rows.size());
  const int focused = Next(*state, -1, LVNI_FOCUSED);
  int target = -1;
  switch (key) {
    case VK_UP:
      // Movement stops at the ends instead of wrapping, and without a focused row it begins at the
      // first one.
      target = focused < 0 ? 0 : std::max(0, focused - 1);
      break;
    case VK_DOWN:
      target = focused < 0 ? 0 : std::min(count - 1, focused + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_SPACE:
      target = focused < 0 ? 0 : focused;
      break;
    default:
      return;
  }
  // The list is not empty here and each case keeps the target between 0 and count - 1, so it names
  // an existing row.
  Choose(list, target);
}

LResult ListProcedure(WindowHandle list, uint32_t message, WParam wparam, LParam lparam) {
  // Without state, before WM_NCCREATE or after WM_NCDESTROY, messages get default handling; the
  // other cases can therefore use `state` unchecked.
  std::shared_ptr<ListState> state = states().Get(list);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(list, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE: {
      auto made = states().Make(list);
      made->background = GetSysColor(kColorWindow);
      made->text_color = GetSysColor(kColorWindowText);
      // Equal to the background, so Paint does not have to fill unselected cells by default.
      made->text_background = made->background;
      return DefWindowProc(list, message, wparam, lparam);
    }
    case WM_CREATE:
      if (!(Style(list) & LVS_NOCOLUMNHEADER)) {
        CreateWindowArgs args;
        args.class_name = kHeaderClass;
        // HDS_BUTTONS makes the header report clicks, which LVN_COLUMNCLICK depends on;
        // LVS_NOSORTHEADER leaves it out.
        args.style = WS_CHILD | WS_VISIBLE | ((Style(list) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
        args.ex_style = WS_EX_NOPARENTNOTIFY;
        args.parent = list;
        // Stored before the layout call, which does nothing while the header is 0.
        state->header = CreateWindowEx(args);
        LayOutHeader(list, *state);
      }
      return 0;
    case WM_NCDESTROY:
      // Releases the table's reference; calls still running further up the stack keep theirs until
      // they return.
      states().Drop(list);
      return 0;
    case WM_SIZE:
      LayOutHeader(list, *state);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      if (state->header)
        SendMessage(state->header, WM_SETFONT, wparam, lparam);
      // The header height follows the font, so a new font means a new layout.
      LayOutHeader(list, *state);
      if (lparam)
        InvalidateRect(list, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case WM_GETDLGCODE:
      // Asks the dialog manager to leave arrow keys and characters to the list instead of using
      // them for navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_GETHEADER:
      return static_cast<LResult>(state->header);
    case LVM_GETITEMCOUNT:
      return static_cast<LResult>(state->rows.size());
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(state->rows.begin(), state->rows.end(),
                           [](const Row& row) { return (row.state & LVIS_SELECTED) != 0; });
    case LVM_INSERTCOLUMNW: {
      const auto* column = reinterpret_cast<const ListViewColumn*>(lparam);
      if (!column)
        return -1;
      // A position past the end appends: 99 with three columns becomes 3, and that index is
      // returned.
      const size_t at = std::min(static_cast<size_t>(wparam), state->columns.size());
      InsertColumn(list, *state, at, *column);
      return static_cast<LResult>(at);
    }
    case LVM_SETCOLUMNW: {
      const auto* column = reinterpret_cast<const ListViewColumn*>(lparam);
      if (!column || wparam >= state->columns.size())
        return 0;
      Column& target = state->columns[wparam];
      if (column->mask & LVCF_TEXT)
        target.text = TextOf(column->text);
      if (column->mask & LVCF_WIDTH)
        target.width = std::max(0, column->cx);
      if (column->mask & LVCF_FMT)
        target.format = column->format;
      SyncHeaderItem(*state, wparam);
      InvalidateRect(list, nullptr, true);
      return 1;
    }
    case LVM_GETCOLUMNW: {
      auto* column = reinterpret_cast<ListViewColumn*>(lparam);
      if (!column || wparam >= state->columns.size())
        return 0;
      const Column& source = state->columns[wparam];
      if (column->mask & LVCF_TEXT)
        CopyToField(source.text, column->text, static_cast<size_t>(std::max(0, column->text_max)));
      if (column->mask & LVCF_WIDTH)
        column->cx = source.width;
      if (column->mask & LVCF_FMT)
        column->format = source.format;
      if (column->mask & LVCF_SUBITEM)
        column->sub_item = source.sub_item;
      return 1;
    }
    case LVM_DELETECOLUMN:
      if (wparam >= state->columns.size())
        return 0;
      // Row texts stay as they are, since columns refer to them by sub-item and not by position.
      state->columns.erase(state->columns.begin() + static_cast<std::ptrdiff_t>(wparam));
      if (state->header)
        SendMessage(state->header, HDM_DELETEITEM, wparam, 0);
      InvalidateRect(list, nullptr, true);
      return 1;
    case LVM_GETCOLUMNWIDTH:
      return wparam < state->columns.size() ? state->columns[wparam].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (wparam >= state->columns.size())
        return 0;
      // Narrowed to 32 bits first, so that -1 and -2 are recognised whatever the upper half of
      // lparam holds.
      const int32_t cx = static_cast<int32_t>(lparam);
      // -1: as wide as the widest text; -2: that or the caption, whichever is wider.
      state->columns[wparam].width = cx == -1 || cx == -2 ? AutoWidth(*state, wparam, cx == -2) : std::max(0, cx);
      SyncHeaderItem(*state, wparam);
      InvalidateRect(list, nullptr, true);
      return 1;
    }
    case LVM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const ListViewItem*>(lparam);
      // Rows are created through sub-item 0 alone, and the cap of 1 << 24 rows keeps indexes well
      // within int.
      if (!item || item->sub_item != 0 || item->item < 0 || state->rows.size() >= (1u << 24))
        return -1;
      // An index past the end appends: 100 in a list of three rows becomes 3.
      const int at = std::min(item->item, static_cast<int32_t>(state->rows.size()));
      Row row;
      if (item->mask & LVIF_TEXT)
        SetRowText(row, 0, TextOf(item->text));
      if (item->mask & LVIF_PARAM)
        row.lparam = item->lparam;
      if (item->mask & LVIF_IMAGE)
        row.image = item->image;
      const uint32_t initial = (item->mask & LVIF_STATE) ? item->state & item->state_mask : 0;
      state->rows.insert(state->rows.begin() + at, row);
      NmListView notify;
      notify.item = at;
      notify.lparam = row.lparam;
      Notify(list, LVN_INSERTITEM, &notify);
      // Goes through SetState instead of being stored in the row, so the parent is asked and the
      // exclusive bits leave other rows.
      if (initial)
        SetState(list, at, initial, initial);
      InvalidateRect(list, nullptr, true);
      return at;
    }
    case LVM_SETITEMW: {
      const auto* item = reinterpret_cast<const ListViewItem*>(lparam);
      if (!item || !ValidRow(*state, item->item))
        return 0;
      Row& row = state->rows[static_cast<size_t>(item->item)];
      if (item->mask & LVIF_TEXT)
        SetRowText(row, item->sub_item, TextOf(item->text));
      // The lparam and image belong to the row as a whole, so they are ignored for other
      // sub-items.
      if (item->sub_item == 0) {
        if (item->mask & LVIF_PARAM)
          row.lparam = item->lparam;
        if (item->mask & LVIF_IMAGE)
          row.image = item->image;
      }
      InvalidateRect(list, nullptr, true);
      // Comes last because it notifies the parent, after which `row` may no longer refer to a live
      // row.
      if (item->sub_item == 0 && (item->mask & LVIF_STATE))
        SetState(list, item->item, item->state_mask, item->state);
      return 1;
    }
    case LVM_GETITEMW: {
      auto* item = reinterpret_cast<ListViewItem*>(lparam);
      if (!item || !ValidRow(*state, item->item))
        return 0;
      const Row& row = state->rows[static_cast<size_t>(item->item)];
      if (item->mask & LVIF_TEXT) {
        const size_t sub = static_cast<size_t>(std::max(0, item->sub_item));
        CopyToField(sub < row.texts.size() ? row.texts[sub] : std::u16string(), item->text,
                    static_cast<size_t>(std::max(0, item->text_max)));
      }
      if (item->mask & LVIF_PARAM)
        item->lparam = row.lparam;
      if (item->mask & LVIF_IMAGE)
        item->image = row.image;
      if (item->mask & LVIF_STATE)
        item->state = row.state & item->state_mask;
      return 1;
    }
    case LVM_SETITEMTEXTW: {
      const auto* item = reinterpret_cast<const ListViewItem*>(lparam);
      const int index = static_cast<int>(wparam);
      if (!item || !ValidRow(*state, index))
        return 0;
      SetRowText(state->rows[static_cast<size_t>(index)], item->sub_item, TextOf(item->text));
      InvalidateRect(list, nullptr, true);
      return 1;
    }
    case LVM_GETITEMTEXTW: {
      auto* item = reinterpret_cast<ListViewItem*>(lparam);
      const int index = static_cast<int>(wparam);
      if (!item || !ValidRow(*state, index) || !item->text || item->text_max <= 0)
        return 0;
      const Row& row = state->rows[static_cast<size_t>(index)];
      const size_t sub = static_cast<size_t>(std::max(0, item->sub_item));
      const std::u16string text = sub < row.texts.size() ? row.texts[sub] : std::u16string();
      CopyToField(text, item->text, static_cast<size_t>(item->text_max));
      // Counts characters without the terminator: a text of 15 with text_max 10 returns 9.
      return static_cast<LResult>(std::min(text.size(), static_cast<size_t>(item->text_max - 1)));
    }
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const ListViewItem*>(lparam);
      if (!item)
        return 0;
      const int index = static_cast<int>(static_cast<int64_t>(wparam));
      if (index == -1) {
        // Index -1 addresses all rows. Exclusive bits move along with the loop, so focusing all
        // rows leaves the focus on the last one if the parent refuses nothing.
        for (int i = 0; ValidRow(*state, i); ++i)
          SetState(list, i, item->state_mask, item->state);
        return 1;
      }
      return ValidRow(*state, index) && SetState(list, index, item->state_mask, item->state) ? 1 : 0;
    }
    case LVM_GETITEMSTATE: {
      const int index = static_cast<int>(wparam);
      return ValidRow(*state, index) ? state->rows[static_cast<size_t>(index)].state & static_cast<uint32_t>(lparam) : 0;
    }
    case LVM_GETNEXTITEM:
      return Next(*state, static_cast<int>(static_cast<int64_t>(wparam)), static_cast<uint32_t>(lparam));
    case LVM_DELETEITEM:
      if (!ValidRow(*state, static_cast<int>(wparam)))
        return 0;
      DeleteRow(list, static_cast<int>(wparam));
      return 1;
    case LVM_DELETEALLITEMS: {
      NmListView notify;
      // A parent that answers TRUE does not want LVN_DELETEITEM for each row.
      const bool quiet = Notify(list, LVN_DELETEALLITEMS, &notify) != 0;
      // Deletes from the end, so no remaining row has to shift; the size is read again each time
      // because the parent may remove rows itself.
      if (!quiet)
        while (!state->rows.empty())
          DeleteRow(list, static_cast<int>(state->rows.size()) - 1);
      state->rows.clear();
      InvalidateRect(list, nullptr, true);
      return 1;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const uint32_t previous = state->ex_style;
      // A mask of 0 means all bits. Otherwise only masked bits change: style 0x21 with mask 0x20
      // and value 0 becomes 0x01.
      const uint32_t mask = wparam ? static_cast<uint32_t>(wparam) : 0xFFFFFFFFu;
      state->ex_style = (state->ex_style & ~mask) | (static_cast<uint32_t>(lparam) & mask);
      InvalidateRect(list, nullptr, true);
      return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return state->ex_style;
    case LVM_SETBKCOLOR:
      // text_background is kept separately: once the two differ, Paint fills unselected cells with
      // it, unless it is CLR_NONE.
      state->background = static_cast<ColorRef>(lparam);
      InvalidateRect(list, nullptr, true);
      return 1;
    case LVM_GETBKCOLOR:
      return state->background;
    case LVM_SETTEXTCOLOR:
      state->text_color = static_cast<ColorRef>(lparam);
      InvalidateRect(list, nullptr, true);
      return 1;
    case LVM_GETTEXTCOLOR:
      return state->text_color;
    case LVM_SETTEXTBKCOLOR:
      state->text_background = static_cast<ColorRef>(lparam);
      InvalidateRect(list, nullptr, true);
      return 1;
    case LVM_GETTEXTBKCOLOR:
      return state->text_background;
    case LVM_SETIMAGELIST: {
      if (wparam > 2)
        return 0;
      const ImageListHandle previous = state->images[wparam];
      // The list view stores the handle and does not destroy either list; the old one goes back to
      // the sender.
      state->images[wparam] = static_cast<ImageListHandle>(lparam);
      InvalidateRect(list, nullptr, true);
      return static_cast<LResult>(previous);
    }
    case LVM_GETIMAGELIST:
      return wparam <= 2 ? static_cast<LResult>(state->images[wparam]) : 0;
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<Rect*>(lparam);
      const int index = static_cast<int>(wparam);
      // On input rect->left holds the LVIR_ code, so it is read before the rectangle is
      // overwritten.
      if (!rect || !ValidRow(*state, index))
        return 0;
      *rect = rect->left == LVIR_LABEL && !state->columns.empty() ? CellRect(list, *state, index, 0)
                                                                   : RowRect(list, *state, index);
      return 1;
    }
    case LVM_GETSUBITEMRECT: {
      auto* rect = reinterpret_cast<Rect*>(lparam);
      const int index = static_cast<int>(wparam);
      if (!rect || !ValidRow(*state, index))
        return 0;
      // On input rect->top holds the sub-item wanted; the first column showing it supplies the
      // rectangle.
      const int32_t sub_item = rect->top;
      for (size_t c = 0; c < state->columns.size(); ++c)
        if (state->columns[c].sub_item == sub_item) {
          *rect = CellRect(list, *state, index, c);
          return 1;
        }
      return 0;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* hit = reinterpret_cast<ListViewHitTest*>(lparam);
      if (!hit)
        return -1;
      HitTest(list, *state, hit);
      return hit->item;
    }
    case LVM_ENSUREVISIBLE:
      // Rows have fixed places, so nothing moves; the answer tells whether the row exists.
      return ValidRow(*state, static_cast<int>(wparam)) ? 1 : 0;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      InvalidateRect(list, nullptr, true);
      return 1;
    case WM_KEYDOWN:
      KeyDown(list, static_cast<uint32_t>(wparam));
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(list);
      ListViewHitTest hit;
      // The words are signed: 0xFFFB means -5, as positions left of or above the window can be
      // reported.
      hit.point = Point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))};
      HitTest(list, *state, &hit);
      Choose(list, hit.item);
      // Fetched again because focus and selection changes reach other code, which may have
      // destroyed the list.
      if (const auto now = states().Get(list)) {
        now->click_pending = true;
        now->click = hit;
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
      ListViewHitTest hit;
      hit.point = Point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))};
      HitTest(list, *state, &hit);
      if (message == WM_LBUTTONUP) {
        // A double click arrives as press, release, double click, release; the last release finds
        // no pending press and sends no second NM_CLICK.
        if (!state->click_pending)
          return 0;
        state->click_pending = false;
      }
      NmListView notify;
      notify.item = hit.item;
      notify.sub_item = hit.sub_item;
      notify.action = hit.point;
      // A click beside the rows is still reported, with item -1 and the record's default lparam.
      if (ValidRow(*state, hit.item))
        notify.lparam = state->rows[static_cast<size_t>(hit.item)].lparam;
      Notify(list, message == WM_LBUTTONUP ? NM_CLICK : NM_DBLCLK, &notify);
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NmHeader*>(lparam);
      // Accepts clicks from the list's own header only, and checks the item before it indexes the
      // columns.
      if (header && header->header.from == state->header && header->header.code == HDN_ITEMCLICKW &&
          header->item >= 0 && static_cast<size_t>(header->item) < state->columns.size()) {
        NmListView notify;
        notify.sub_item = state->columns[static_cast<size_t>(header->item)].sub_item;
        Notify(list, LVN_COLUMNCLICK, &notify);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Selection colours and the focus rectangle depend on the focus, so both changes need a
      // repaint.
      InvalidateRect(list, nullptr, true);
      return DefWindowProc(list, message, wparam, lparam);
    case WM_PAINT:
      Paint(list);
      return 0;
    default:
      return DefWindowProc(list, message, wparam, lparam);
  }
}

// Registers the class during static initialisation; the comma expression gives the constant a
// value to hold.
[[maybe_unused]] const bool registered = (RegisterControlClass(kListViewClass, ListProcedure), true);

}  // namespace
}  // namespace zr::controls
