// Tree views: items under items, drawn one row each (state image, image, text) with the caret
// highlighted. The parent hears selection changes (which it may refuse), keys, deletions and clicks.
//
// Notifications are sent with no reference into the items held: a parent may change the tree while
// it handles one, so items are looked up again afterwards.
#include "platform/controls/tree_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

// Keeps each tree as a map of nodes linked by handles and answers window messages from it.
// TreeProcedure fetches the window's state, made at WM_NCCREATE and dropped at WM_NCDESTROY, and
// hands the work to the helpers. Visible flattens the expanded part into rows and Layout turns a
// row's index into rectangles; Paint and HitTest both rely on them, so a click meets what was
// drawn. Rows and rectangles are not cached, so after a change an InvalidateRect is enough. Select
// and Delete notify the parent halfway through their work, which is why they check their items
// more than once.
constexpr TreeItemHandle kSort = static_cast<TreeItemHandle>(-0x0FFFD);
// Insert returns 0 once a tree holds this many items.
constexpr size_t kMaxItems = size_t{1} << 20;
constexpr int kIndent = 19;

// The parent field and the parent's children list must agree: Insert fills both and Delete clears
// both. Being in a std::map, a node keeps its address until it is erased itself, whatever else is
// added or removed.
struct Node {
  TreeItemHandle parent = 0;  // 0: a top-level item
  std::vector<TreeItemHandle> children;
  std::u16string text;
  LParam lparam = 0;
  int32_t image = 0;
  int32_t selected_image = 0;
  // TVIS_ flags, with the state image's index in the TVIS_STATEIMAGEMASK bits. TVIS_SELECTED is
  // set by Select alone, to stay in step with the caret.
  uint32_t state = 0;
};

struct TreeState {
  std::map<TreeItemHandle, Node> nodes;
  std::vector<TreeItemHandle> roots;
  // 0 when no item is selected.
  TreeItemHandle caret = 0;
  // Counts up and does not go back after a deletion, so the handle of a deleted item finds nothing
  // rather than a newer item.
  TreeItemHandle next = 0x10001;
  // Indexed by the TVSIL_ values. The tree only stores the handles and does not destroy the lists.
  ImageListHandle images[3] = {};
  uint64_t font = 0;
  ColorRef background = 0;
  ColorRef text_color = 0;
  // Set by a button press and cleared by the release, which then sends NM_CLICK.
  bool click_pending = false;
};

// Never deleted, so the table outlasts any window that is still open at exit.
StateTable<TreeState>& states() {
  static StateTable<TreeState>* table = new StateTable<TreeState>;
  return *table;
}

// Null for 0 and for unknown handles. The pointer holds until that very item is erased, so it must
// not be used across a notice to the parent.
Node* Find(TreeState& state, TreeItemHandle item) {
  const auto it = state.nodes.find(item);
  return it == state.nodes.end() ? nullptr : &it->second;
}

// The list that holds the children of parent. Both 0 and an unknown handle give the top-level
// list, so a caller that must tell them apart has to check with Find.
std::vector<TreeItemHandle>& Siblings(TreeState& state, TreeItemHandle parent) {
  Node* node = parent ? Find(state, parent) : nullptr;
  return node ? node->children : state.roots;
}

// The items a user sees, top to bottom: the children of expanded items only.
std::vector<TreeItemHandle> Visible(TreeState& state) {
  std::vector<TreeItemHandle> rows;
  // An explicit stack of lists, each with the index of its next item, walks the tree without
  // recursion, so deep nesting costs no call stack. With A expanded over B and C, and D after A,
  // the rows are A, B, C, D.
  std::vector<std::pair<const std::vector<TreeItemHandle>*, size_t>> stack{{&state.roots, 0}};
  while (!stack.empty()) {
    auto& [list, at] = stack.back();
    if (at >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The index must advance before the push below, which may move the stack's storage and leave
    // list and at dangling.
    const TreeItemHandle item = (*list)[at++];
    rows.push_back(item);
    const Node* node = Find(state, item);
    if (node && (node->state & TVIS_EXPANDED) && !node->children.empty())
      stack.push_back({&node->children, 0});
  }
  return rows;
}

// Counts the ancestors: 0 for a top-level item, and also for an unknown one.
int Level(TreeState& state, TreeItemHandle item) {
  int level = 0;
  for (const Node* node = Find(state, item); node && node->parent; node = Find(state, node->parent)) ++level;
  return level;
}

int TextHeight(const TreeState& state) { return FontTextHeight(state.font); }

// 0 by 0 when the list cannot be queried; Layout takes a width of 0 as "no such images".
Size ImageSize(const TreeState& state, int which) {
  Size size;
  if (!ImageList_GetIconSize(state.images[which], &size.cx, &size.cy))
    size = Size{};
  return size;
}

// One height for all rows, which lets HitTest divide to find a row. Text 16 high with icons 16
// high gives max(20, 18, 18) = 20. A missing image list still counts 2, so the divisor is not 0.
int RowHeight(const TreeState& state) {
  return std::max({TextHeight(state) + 4, ImageSize(state, TVSIL_NORMAL).cy + 2, ImageSize(state, TVSIL_STATE).cy + 2});
}

// Where the parts of a visible row lie, in client coordinates.
struct RowLayout {
  Rect row;
  Rect state_icon;  // empty when the item shows no state image
  Rect icon;        // empty without a normal image list
  Rect label;
};

// Places the parts from left to right, moving x past each one that is present. The row's index
// comes from the caller, who has the list from Visible at hand.
RowLayout Layout(WindowHandle tree, TreeState& state, TreeItemHandle item, int row_index) {
  RowLayout layout;
  Rect client;
  GetClientRect(tree, &client);
  const int height = RowHeight(state);
  layout.row = Rect{0, row_index * height, client.width(), (row_index + 1) * height};
  const bool at_root = (Style(tree) & TVS_LINESATROOT) != 0;
  // A child of a top-level item starts at 19, or at 38 with TVS_LINESATROOT, which leaves a column
  // for the top level's own lines.
  int x = (Level(state, item) + (at_root ? 1 : 0)) * kIndent;
  const Node* node = Find(state, item);
  Size state_size = ImageSize(state, TVSIL_STATE);
  // Check boxes without a state image list of the program's: the control draws them itself.
  const bool drawn_boxes = state_size.cx == 0 && (Style(tree) & TVS_CHECKBOXES);
  // The 3 extra pixels are the gap beside the box; Paint takes them off again, so a glyph of 13
  // gives a width of 16 and a box of 13.
  if (drawn_boxes)
    state_size = Size{GlyphSize(state.font) + 3, GlyphSize(state.font)};
  // With an image list, index 0 means no state image and takes no room; drawn check boxes have
  // their place on each item, whatever its index.
  if (node && state_size.cx > 0 && (drawn_boxes || StateImageIndex(node->state) > 0)) {
    layout.state_icon = Rect{x, layout.row.top, x + state_size.cx, layout.row.bottom};
    x += state_size.cx;
  }
  const Size icon_size = ImageSize(state, TVSIL_NORMAL);
  if (icon_size.cx > 0) {
    layout.icon = Rect{x, layout.row.top, x + icon_size.cx, layout.row.bottom};
    x += icon_size.cx;
  }
  int text_width = 0;
  if (node) {
    // Hit tests and rectangle queries come outside WM_PAINT, so the text is measured in a memory
    // DC of its own. It needs the same font as Paint, or the label would not fit the drawn text.
    const DcHandle dc = CreateCompatibleDC(0);
    const GdiObject previous = SelectObject(dc, FontOrDefault(state.font));
    Size size;
    if (GetTextExtentPoint32W(dc, node->text.c_str(), static_cast<int>(node->text.size()), &size))
      text_width = size.cx;
    // The old font goes back first, since a font should not be selected in a DC that is being
    // deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);
  }
  // Two pixels on each side of the text; Paint starts the text at left + 2.
  layout.label = Rect{x, layout.row.top, x + text_width + 4, layout.row.bottom};
  return layout;
}

bool Empty(const Rect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The right and bottom edges lie outside, so a point on the border of two parts belongs to one of
// them, and an empty rectangle contains none.
bool Inside(const Rect& rect, const Point& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Fills in item and flags in every case; above the first row and below the last they stay 0 and
// TVHT_NOWHERE.
void HitTest(WindowHandle tree, TreeState& state, TreeViewHitTest* hit) {
  hit->item = 0;
  hit->flags = TVHT_NOWHERE;
  const std::vector<TreeItemHandle> rows = Visible(state);
  // Needed before the division, which rounds toward zero: -5 / 20 is 0 and would hit the first
  // row.
  if (hit->point.y < 0)
    return;
  const int index = hit->point.y / RowHeight(state);
  if (index >= static_cast<int>(rows.size()))
    return;
  const RowLayout layout = Layout(tree, state, rows[static_cast<size_t>(index)], index);
  hit->item = rows[static_cast<size_t>(index)];
  // Whatever lies left of the first part present is indent, and the rest is right of the label.
  // Absent parts count as INT32_MAX there, because their empty rectangles have left at 0.
  if (Inside(layout.state_icon, hit->point))
    hit->flags = TVHT_ONITEMSTATEICON;
  else if (Inside(layout.icon, hit->point))
    hit->flags = TVHT_ONITEMICON;
  else if (Inside(layout.label, hit->point))
    hit->flags = TVHT_ONITEMLABEL;
  else if (hit->point.x < std::min({layout.label.left, Empty(layout.icon) ? int32_t{INT32_MAX} : layout.icon.left,
                                    Empty(layout.state_icon) ? int32_t{INT32_MAX} : layout.state_icon.left}))
    hit->flags = TVHT_ONITEMINDENT;
  else
    hit->flags = TVHT_ONITEMRIGHT;
}

// For 0 or an item already gone, only the mask and the handle are set. The text is not passed on;
// the mask shows what is.
void Describe(TreeState& state, TreeItemHandle item, TreeViewItem* out) {
  out->mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  out->item = item;
  if (const Node* node = Find(state, item)) {
    out->lparam = node->lparam;
    out->state = node->state;
  }
}

// Moves the caret, with TVN_SELCHANGINGW (which may refuse) and TVN_SELCHANGEDW.
bool Select(WindowHandle tree, TreeItemHandle item, uint32_t action) {
  // Held through both notices, so the state outlives a parent that destroys the tree in its
  // handler.
  std::shared_ptr<TreeState> state = states().Get(tree);
  // Item 0 is accepted and clears the selection.
  if (!state || (item && !Find(*state, item)))
    return false;
  const TreeItemHandle old = state->caret;
  // Selecting the caret again succeeds without any notice.
  if (old == item)
    return true;
  NmTreeView notify;
  notify.action = action;
  Describe(*state, old, &notify.old_item);
  Describe(*state, item, &notify.new_item);
  if (NotifyParent(tree, TVN_SELCHANGINGW, &notify.header) != 0)
    return false;
  // The handler may have deleted the item it was asked about.
  if (item && !Find(*state, item))
    return false;
  if (Node* previous = Find(*state, old))
    previous->state &= ~TVIS_SELECTED;
  if (Node* next = Find(*state, item))
    next->state |= TVIS_SELECTED;
  // Stored before TVN_SELCHANGEDW, so a handler that asks for the caret gets the new item.
  state->caret = item;
  InvalidateRect(tree, nullptr, true);
  // Described anew because the flags have changed: the new item now carries TVIS_SELECTED and the
  // old one no longer does.
  notify = NmTreeView{};
  notify.action = action;
  Describe(*state, old, &notify.old_item);
  Describe(*state, item, &notify.new_item);
  NotifyParent(tree, TVN_SELCHANGEDW, &notify.header);
  return true;
}

// Deletes an item and everything under it, children first, each with TVN_DELETEITEMW.
void Delete(WindowHandle tree, TreeItemHandle item) {
  std::shared_ptr<TreeState> state = states().Get(tree);
  Node* node = state ? Find(*state, item) : nullptr;
  if (!node)
    return;
  // A copy, since each nested Delete removes its child from the node's own list while this loop
  // runs.
  const std::vector<TreeItemHandle> children = node->children;
  for (TreeItemHandle child : children)
    Delete(tree, child);
  // Handlers run for the children may have deleted this item already.
  if (!Find(*state, item))
    return;
  NmTreeView notify;
  Describe(*state, item, &notify.old_item);
  // Sent while the item is still in the tree, so the handler can read it and release what its
  // lParam refers to.
  NotifyParent(tree, TVN_DELETEITEMW, &notify.header);
  node = Find(*state, item);
  if (!node)
    return;
  // Unlinked before the erase, because node->parent is read from the node that the erase destroys.
  std::erase(Siblings(*state, node->parent), item);
  state->nodes.erase(item);
  // The caret is cleared without a selection notice; the parent learns of it through
  // TVN_DELETEITEMW.
  if (state->caret == item)
    state->caret = 0;
  InvalidateRect(tree, nullptr, true);
}

// Returns the new handle, or 0 when the parent is unknown or the tree is full; nothing has changed
// then.
TreeItemHandle Insert(TreeState& state, const TreeViewInsert& insert) {
  // TVI_ROOT and 0 are both stored as 0, the one mark of a top-level item.
  const TreeItemHandle parent = insert.parent == TVI_ROOT || insert.parent == 0 ? 0 : insert.parent;
  if ((parent && !Find(state, parent)) || state.nodes.size() >= kMaxItems)
    return 0;
  Node node;
  node.parent = parent;
  const TreeViewItem& item = insert.item;
  // Fields outside the mask keep their defaults. Text is cut at 4096 units.
  if (item.mask & TVIF_TEXT)
    node.text = item.text ? std::u16string(item.text, BoundedLength(item.text, 4096)) : std::u16string();
  if (item.mask & TVIF_PARAM)
    node.lparam = item.lparam;
  if (item.mask & TVIF_IMAGE)
    node.image = item.image;
  if (item.mask & TVIF_SELECTEDIMAGE)
    node.selected_image = item.selected_image;
  // The selected flag is dropped here, since setting it would bypass Select and leave the caret
  // behind.
  if (item.mask & TVIF_STATE)
    node.state = item.state & item.state_mask & ~TVIS_SELECTED;
  std::vector<TreeItemHandle>& siblings = Siblings(state, parent);
  // The end serves TVI_LAST and also an insert_after that is not among these siblings.
  auto at = siblings.end();
  if (insert.insert_after == TVI_FIRST) {
    at = siblings.begin();
  } else if (insert.insert_after == kSort) {
    // Goes before the first sibling whose text compares greater, so equal texts keep their order
    // of insertion: "B" goes between "a" and "c". The lookup relies on each listed handle having a
    // node.
    at = std::find_if(siblings.begin(), siblings.end(),
                      [&](TreeItemHandle other) { return CompareNoCase(Find(state, other)->text, node.text) > 0; });
  } else if (insert.insert_after != TVI_LAST) {
    const auto after = std::find(siblings.begin(), siblings.end(), insert.insert_after);
    if (after != siblings.end())
      at = after + 1;
  }
  const TreeItemHandle handle = state.next++;
  siblings.insert(at, handle);
  state.nodes.emplace(handle, std::move(node));
  return handle;
}

// Answers 0 wherever there is no such item, for unknown handles and at both ends of a list.
TreeItemHandle NextItem(TreeState& state, TreeItemHandle item, uint32_t flag) {
  const auto sibling = [&](int step) -> TreeItemHandle {
    const Node* node = Find(state, item);
    if (!node)
      return 0;
    const std::vector<TreeItemHandle>& list = Siblings(state, node->parent);
    const auto it = std::find(list.begin(), list.end(), item);
    // The difference is signed, so one step back from the first item gives -1 and fails the range
    // check below.
    const auto index = (it - list.begin()) + step;
    return index >= 0 && index < static_cast<std::ptrdiff_t>(list.size()) ? list[static_cast<size_t>(index)] : 0;
  };
  // Steps over rows rather than siblings. An item under a collapsed parent has no row and gives 0.
  const auto visible = [&](int step) -> TreeItemHandle {
    const std::vector<TreeItemHandle> rows = Visible(state);
    const auto it = std::find(rows.begin(), rows.end(), item);
    if (it == rows.end())
      return 0;
    const auto index = (it - rows.begin()) + step;
    return index >= 0 && index < static_cast<std::ptrdiff_t>(rows.size()) ? rows[static_cast<size_t>(index)] : 0;
  };
  switch (flag) {
    case TVGN_ROOT:
    // Rows start at the top of the client area with no scroll offset, so the first visible item is
    // the first top-level one.
    case TVGN_FIRSTVISIBLE:
      return state.roots.empty() ? 0 : state.roots.front();
    case TVGN_NEXT:
      return sibling(1);
    case TVGN_PREVIOUS:
      return sibling(-1);
    case TVGN_PARENT: {
      const Node* node = Find(state, item);
      return node ? node->parent : 0;
    }
    case TVGN_CHILD: {
      // Siblings would answer an unknown handle with the top-level list, so the check that follows
      // must come before the list is used.
      const std::vector<TreeItemHandle>& children = item == 0 || item == TVI_ROOT ? state.roots : Siblings(state, item);
      if (item != 0 && item != TVI_ROOT && !Find(state, item))
        return 0;
      return children.empty() ? 0 : children.front();
    }
    case TVGN_NEXTVISIBLE:
      return visible(1);
    case TVGN_PREVIOUSVISIBLE:
      return visible(-1);
    case TVGN_CARET:
      return state.caret;
    default:
      return 0;
  }
}

void ToggleCheck(WindowHandle tree, TreeState& state, TreeItemHandle item) {
  Node* node = Find(state, item);
  if (!node || !(Style(tree) & TVS_CHECKBOXES))
    return;
  // 2 means checked and 1 unchecked; an item with no index yet, 0, becomes checked.
  const uint32_t index = StateImageIndex(node->state) == 2 ? 1 : 2;
  // Replaces the index bits alone, so flags such as TVIS_EXPANDED survive.
  node->state = (node->state & ~TVIS_STATEIMAGEMASK) | IndexToStateImageMask(index);
  InvalidateRect(tree, nullptr, true);
}

// The column of an item's lines and button: the middle of the indent left of its contents; -1 for
// a top-level item without TVS_LINESATROOT.
int ColumnOf(WindowHandle tree, TreeState& state, TreeItemHandle item) {
  const int level = Level(state, item) + ((Style(tree) & TVS_LINESATROOT) ? 1 : 0);
  // With TVS_LINESATROOT a top-level item has its column at 19 / 2 = 9 and its child at 28;
  // without it the child is at 9.
  return level >= 1 ? (level - 1) * kIndent + kIndent / 2 : -1;
}

// Tells DrawLines whether a vertical line goes on below the item's row.
bool HasNextSibling(TreeState& state, TreeItemHandle item) {
  const Node* node = Find(state, item);
  if (!node)
    return false;
  const std::vector<TreeItemHandle>& siblings = Siblings(state, node->parent);
  const auto it = std::find(siblings.begin(), siblings.end(), item);
  return it != siblings.end() && it + 1 != siblings.end();
}

// TVS_HASLINES: dotted lines from each item to its parent's column and down to its next sibling;
// TVS_HASBUTTONS: a box with '+' or '-' on items with children.
void DrawLines(WindowHandle tree, TreeState& state, TreeItemHandle item, const Rect& row, DcHandle dc) {
  const uint32_t style = Style(tree);
  const int column = ColumnOf(tree, state, item);
  const Node* node = Find(state, item);
  if (column < 0 || !node)
    return;
  const int middle = (row.top + row.bottom) / 2;
  if (style & TVS_HASLINES) {
    // Reaches from the column to the item's contents: from 9 to 19 for a top-level item with lines
    // at the root.
    DrawDottedLine(dc, Point{column, middle}, Point{column + kIndent / 2 + 1, middle});
    // Nothing lies above the first top-level item, so its vertical line starts at the middle of
    // the row.
    const bool first_root = !node->parent && !state.roots.empty() && state.roots.front() == item;
    DrawDottedLine(dc, Point{column, first_root ? middle : row.top}, Point{column, HasNextSibling(state, item) ? row.bottom : middle + 1});
    // Each ancestor with a later sibling has a line running down through this row; a last child
    // has none.
    for (TreeItemHandle above = node->parent; above; above = Find(state, above) ? Find(state, above)->parent : 0) {
      const int at = ColumnOf(tree, state, above);
      if (at >= 0 && HasNextSibling(state, above))
        DrawDottedLine(dc, Point{at, row.top}, Point{at, row.bottom});
    }
  }
  // Drawn after the lines, so the box lies on top of them.
  if ((style & TVS_HASBUTTONS) && !node->children.empty())
    DrawExpandButton(dc, Point{column, middle}, (node->state & TVIS_EXPANDED) != 0);
}

void Paint(WindowHandle tree) {
  std::shared_ptr<TreeState> state = states().Get(tree);
  PaintStruct paint;
  const DcHandle dc = BeginPaint(tree, &paint);
  Rect client;
  GetClientRect(tree, &client);
  FillSolid(dc, client, state->background);
  const GdiObject previous_font = SelectObject(dc, FontOrDefault(state->font));
  SetBkMode(dc, kTransparent);
  // The caret loses its highlight along with the focus, unless TVS_SHOWSELALWAYS is set.
  const bool show_caret = GetFocus() == tree || (Style(tree) & TVS_SHOWSELALWAYS);
  const std::vector<TreeItemHandle> rows = Visible(*state);
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowLayout layout = Layout(tree, *state, rows[i], static_cast<int>(i));
    // Rows run downward, so all that follow are out of sight as well.
    if (layout.row.top >= client.bottom)
      break;
    const Node* node = Find(*state, rows[i]);
    if (!node)
      continue;
    DrawLines(tree, *state, rows[i], layout.row, dc);
    // The program's own state images win; without them, room in the layout means a check box to be
    // drawn here.
    if (!Empty(layout.state_icon) && state->images[TVSIL_STATE]) {
      ImageList_Draw(state->images[TVSIL_STATE], static_cast<int>(StateImageIndex(node->state)), dc,
                     layout.state_icon.left, layout.row.top + 1, ILD_TRANSPARENT);
    } else if (!Empty(layout.state_icon)) {
      // Centred in the row: a box of 13 in a row from 0 to 20 starts at 3.
      const int side = layout.state_icon.width() - 3;
      const int top = (layout.row.top + layout.row.bottom - side) / 2;
      DrawCheckBox(dc, Rect{layout.state_icon.left + 1, top, layout.state_icon.left + 1 + side, top + side},
                   StateImageIndex(node->state) == 2 ? BST_CHECKED : BST_UNCHECKED, IsWindowEnabled(tree));
    }
    // The selected image follows the caret even when the highlight is hidden.
    if (!Empty(layout.icon))
      ImageList_Draw(state->images[TVSIL_NORMAL], rows[i] == state->caret ? node->selected_image : node->image, dc,
                     layout.icon.left, layout.row.top + 1, ILD_TRANSPARENT);
    const bool selected = rows[i] == state->caret && show_caret;
    if (selected) {
      FillRect(dc, layout.label, GetSysColorBrush(kColorHighlight));
      SetTextColor(dc, GetSysColor(kColorHighlightText));
    } else {
      SetTextColor(dc, state->text_color);
    }
    Rect text{layout.label.left + 2, layout.label.top, layout.label.right, layout.label.bottom};
    // kDtNoPrefix shows an '&' as it is instead of underlining the next letter.
    DrawTextW(dc, node->text.c_str(), -1, &text, kDtSingleLine | kDtVCenter | kDtNoPrefix);
  }
  // The font must be put back before EndPaint, after which the DC may no longer be used.
  SelectObject(dc, previous_font);
  EndPaint(tree, &paint);
}

// The parent hears the key first; the state is fetched only afterwards, since the handler may
// change or destroy the tree.
void KeyDown(WindowHandle tree, uint32_t key) {
  NmTreeViewKeyDown notify;
  notify.virtual_key = static_cast<uint16_t>(key);
  NotifyParent(tree, TVN_KEYDOWN, &notify.header);
  std::shared_ptr<TreeState> state = states().Get(tree);
  if (!state)
    return;
  const TreeItemHandle caret = state->caret;
  switch (key) {
    case VK_UP:
    case VK_DOWN: {
      // Without a caret, either key selects the first top-level item.
      const TreeItemHandle target =
          caret ? NextItem(*state, caret, key == VK_UP ? TVGN_PREVIOUSVISIBLE : TVGN_NEXTVISIBLE)
                : NextItem(*state, 0, TVGN_ROOT);
      if (target)
        Select(tree, target, TVC_BYKEYBOARD);
      break;
    }
    // Left collapses an expanded item first; only when it is collapsed does the key go to the
    // parent item.
    case VK_LEFT:
      if (Node* node = Find(*state, caret)) {
        if (node->state & TVIS_EXPANDED) {
          node->state &= ~TVIS_EXPANDED;
          InvalidateRect(tree, nullptr, true);
        } else if (node->parent) {
          Select(tree, node->parent, TVC_BYKEYBOARD);
        }
      }
      break;
    case VK_RIGHT:
      if (Node* node = Find(*state, caret); node && !node->children.empty()) {
        node->state |= TVIS_EXPANDED;
        InvalidateRect(tree, nullptr, true);
      }
      break;
    case VK_SPACE:
      ToggleCheck(tree, *state, caret);
      break;
    default:
      break;
  }
}

void MouseDown(WindowHandle tree, Point point) {
  // Done before the state is fetched, because a focus change runs other window procedures.
  SetFocus(tree);
  std::shared_ptr<TreeState> state = states().Get(tree);
  if (!state)
    return;
  TreeViewHitTest hit;
  hit.point = point;
  HitTest(tree, *state, &hit);
  if (hit.flags & TVHT_ONITEMSTATEICON)
    ToggleCheck(tree, *state, hit.item);
  else if (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL))
    Select(tree, hit.item, TVC_BYMOUSE);
  // Fetched again, as handlers run by Select may have destroyed the tree. The flag is set wherever
  // the press fell, even outside all items.
  if (const auto now = states().Get(tree))
    now->click_pending = true;
}

void MouseUp(WindowHandle tree) {
  std::shared_ptr<TreeState> state = states().Get(tree);
  if (!state || !state->click_pending)
    return;
  // Cleared before the notice, so a handler that pumps messages cannot get a second NM_CLICK out
  // of the same press.
  state->click_pending = false;
  NotifyHeader notify;
  NotifyParent(tree, NM_CLICK, &notify);
}

// The halves are signed: a captured mouse can be left of or above the window, and 0xFFFB then
// reads as -5.
Point PointOf(LParam lparam) {
  return Point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))};
}

LResult TreeProcedure(WindowHandle tree, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<TreeState> state = states().Get(tree);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(tree, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE: {
      auto made = states().Make(tree);
      // Read once at creation; later only TVM_SETBKCOLOR and TVM_SETTEXTCOLOR change the two
      // colours.
      made->background = GetSysColor(kColorWindow);
      made->text_color = GetSysColor(kColorWindowText);
      return DefWindowProc(tree, message, wparam, lparam);
    }
    case WM_NCDESTROY:
      states().Drop(tree);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      if (lparam)
        InvalidateRect(tree, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case TVM_INSERTITEMW: {
      const auto* insert = reinterpret_cast<const TreeViewInsert*>(lparam);
      const TreeItemHandle made = insert ? Insert(*state, *insert) : 0;
      if (made)
        InvalidateRect(tree, nullptr, true);
      return static_cast<LResult>(made);
    }
    case TVM_DELETEITEM: {
      const TreeItemHandle item = static_cast<TreeItemHandle>(lparam);
      // Both handles mean the whole tree. The list is read afresh each time round, because
      // handlers may change it between deletions.
      if (item == 0 || item == TVI_ROOT) {
        while (!state->roots.empty()) Delete(tree, state->roots.back());
        return 1;
      }
      if (!Find(*state, item))
        return 0;
      Delete(tree, item);
      return 1;
    }
    case TVM_GETCOUNT:
      return static_cast<LResult>(state->nodes.size());
    case TVM_GETNEXTITEM:
      return static_cast<LResult>(NextItem(*state, static_cast<TreeItemHandle>(lparam), static_cast<uint32_t>(wparam)));
    case TVM_SELECTITEM:
      if (wparam != TVGN_CARET)
        return 0;
      return Select(tree, static_cast<TreeItemHandle>(lparam), TVC_UNKNOWN) ? 1 : 0;
    case TVM_EXPAND: {
      Node* node = Find(*state, static_cast<TreeItemHandle>(lparam));
      if (!node)
        return 0;
      // The low two bits hold the action; flags above them are ignored.
      const uint32_t action = static_cast<uint32_t>(wparam) & 3;
      const bool expand = action == TVE_EXPAND || (action == TVE_TOGGLE && !(node->state & TVIS_EXPANDED));
      node->state = expand ? node->state | TVIS_EXPANDED : node->state & ~TVIS_EXPANDED;
      InvalidateRect(tree, nullptr, true);
      return 1;
    }
    case TVM_ENSUREVISIBLE: {
      const TreeItemHandle item = static_cast<TreeItemHandle>(lparam);
      const Node* node = Find(*state, item);
      if (!node)
        return 0;
      // Opens the ancestors only; the item's own expansion stays as it was.
      for (Node* up = Find(*state, node->parent); up; up = Find(*state, up->parent)) up->state |= TVIS_EXPANDED;
      InvalidateRect(tree, nullptr, true);
      return 1;
    }
    case TVM_GETITEMW: {
      auto* item = reinterpret_cast<TreeViewItem*>(lparam);
      const Node* node = item ? Find(*state, item->item) : nullptr;
      if (!node)
        return 0;
      // A negative capacity counts as 0 instead of becoming a huge size_t.
      if (item->mask & TVIF_TEXT)
        CopyToField(node->text, item->text, static_cast<size_t>(std::max(0, item->text_max)));
      if (item->mask & TVIF_PARAM)
        item->lparam = node->lparam;
      if (item->mask & TVIF_IMAGE)
        item->image = node->image;
      if (item->mask & TVIF_SELECTEDIMAGE)
        item->selected_image = node->selected_image;
      if (item->mask & TVIF_STATE)
        item->state = node->state & item->state_mask;
      if (item->mask & TVIF_CHILDREN)
        item->children = node->children.empty() ? 0 : 1;
      return 1;
    }
    case TVM_SETITEMW: {
      const auto* item = reinterpret_cast<const TreeViewItem*>(lparam);
      Node* node = item ? Find(*state, item->item) : nullptr;
      if (!node)
        return 0;
      if (item->mask & TVIF_TEXT)
        node->text = item->text ? std::u16string(item->text, BoundedLength(item->text, 4096)) : std::u16string();
      if (item->mask & TVIF_PARAM)
        node->lparam = item->lparam;
      if (item->mask & TVIF_IMAGE)
        node->image = item->image;
      if (item->mask & TVIF_SELECTEDIMAGE)
        node->selected_image = item->selected_image;
      // Only bits named in state_mask change: mask 0xF000 with state 0x2000 turns 0x1020 into
      // 0x2020. Without TVIF_STATE the mask is 0 and the state stays.
      const uint32_t mask = (item->mask & TVIF_STATE) ? item->state_mask & ~TVIS_SELECTED : 0;
      node->state = (node->state & ~mask) | (item->state & mask);
      InvalidateRect(tree, nullptr, true);
      // Selection goes through Select, and last, because its notices may lead the parent to delete
      // the node.
      if ((item->mask & TVIF_STATE) && (item->state_mask & TVIS_SELECTED) && (item->state & TVIS_SELECTED))
        Select(tree, item->item, TVC_UNKNOWN);
      return 1;
    }
    case TVM_GETITEMSTATE: {
      const Node* node = Find(*state, static_cast<TreeItemHandle>(wparam));
      return node ? node->state & static_cast<uint32_t>(lparam) : 0;
    }
    case TVM_SETIMAGELIST: {
      // Keeps the index within the three slots of images.
      if (wparam > 2)
        return 0;
      const ImageListHandle previous = state->images[wparam];
      state->images[wparam] = static_cast<ImageListHandle>(lparam);
      InvalidateRect(tree, nullptr, true);
      return static_cast<LResult>(previous);
    }
    case TVM_GETIMAGELIST:
      return wparam <= 2 ? static_cast<LResult>(state->images[wparam]) : 0;
    case TVM_SETBKCOLOR: {
      const ColorRef previous = state->background;
      state->background = static_cast<ColorRef>(lparam);
      InvalidateRect(tree, nullptr, true);
      return previous;
    }
    case TVM_SETTEXTCOLOR: {
      const ColorRef previous = state->text_color;
      state->text_color = static_cast<ColorRef>(lparam);
      InvalidateRect(tree, nullptr, true);
      return previous;
    }
    case TVM_GETITEMRECT: {
      // In: the item's handle in the rectangle's first bytes. Out: its row or, with wParam, its text.
      auto* rect = reinterpret_cast<Rect*>(lparam);
      if (!rect)
        return 0;
      TreeItemHandle item = 0;
      static_assert(sizeof(Rect) >= sizeof(TreeItemHandle));
      // Copied out before the rectangle is overwritten with the result; memcpy avoids reading a
      // Rect through a pointer to another type.
      std::memcpy(&item, rect, sizeof(item));
      const std::vector<TreeItemHandle> rows = Visible(*state);
      const auto it = std::find(rows.begin(), rows.end(), item);
      if (it == rows.end())
        return 0;
      const RowLayout layout = Layout(tree, *state, item, static_cast<int>(it - rows.begin()));
      *rect = wparam ? layout.label : layout.row;
      return 1;
    }
    case TVM_HITTEST: {
      auto* hit = reinterpret_cast<TreeViewHitTest*>(lparam);
      if (!hit)
        return 0;
      HitTest(tree, *state, hit);
      return static_cast<LResult>(hit->item);
    }
    case WM_KEYDOWN:
      KeyDown(tree, static_cast<uint32_t>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      MouseDown(tree, PointOf(lparam));
      return 0;
    case WM_LBUTTONUP:
      MouseUp(tree);
      return 0;
    // Does not set click_pending, so the release after a double click sends no second NM_CLICK.
    case WM_LBUTTONDBLCLK: {
      NotifyHeader notify;
      NotifyParent(tree, NM_DBLCLK, &notify);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The highlight depends on the focus, so both changes need a repaint.
      InvalidateRect(tree, nullptr, true);
      return DefWindowProc(tree, message, wparam, lparam);
    case WM_PAINT:
      Paint(tree);
      return 0;
    default:
      return DefWindowProc(tree, message, wparam, lparam);
  }
}

// Runs during static initialization, so the class is registered without a call from elsewhere.
[[maybe_unused]] const bool registered = (RegisterControlClass(kTreeViewClass, TreeProcedure), true);

}  // namespace
}  // namespace zr::controls
