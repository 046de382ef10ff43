// Rectangles, positions, mapping points, and finding windows. No frame is drawn, so a window's
// client area is the whole window.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_paint.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace window_core {
namespace {

// Works out where windows are on the screen, moves them, converts points between them and finds
// them. Most of the coordinate functions go through PlacementOf, which walks the parent chain of a
// window of this process under the core lock and otherwise takes the rectangle from the window's
// record. SetWindowPos changes a local window and publishes its record under the lock, then sends
// the messages with the lock released. EnumWindows, EnumChildWindows and FindWindowEx read the
// records and so see other processes' windows, while EnumThreadWindows and ChildWindowFromPoint
// look only at this process's table.
bool IsChildStyle(const WindowObject& object) {
  return (object.style & WS_CHILD) && object.parent != kHwndMessage;
}

// The window's rectangle on the screen, and whether it is mirrored, from the object or the record.
struct Placement {
  Rect screen;
  bool mirrored = false;
};

// Sets the last error when the window is neither in the table nor on record. The mirrored flag is
// the window's own style, not a parent's.
std::optional<Placement> PlacementOf(WindowHandle window) {
  {
    std::lock_guard lock(core().mutex);
    if (auto object = FindLocked(window)) {
      Placement placement{object->rect, (object->ex_style & WS_EX_LAYOUTRTL) != 0};
      // Each turn moves the rectangle from one parent's coordinates to the next, until a window
      // that is no child, whose rectangle is already on the screen. The limit ends the walk if
      // parents form a ring.
      for (int depth = 0; depth < 256 && IsChildStyle(*object); ++depth) {
        object = FindLocked(object->parent);
        if (!object)
          break;
        if (object->ex_style & WS_EX_LAYOUTRTL) {
          // A mirrored parent counts its children's x from its right edge.
          const int32_t width = object->rect.width();
          // Kept because the next line overwrites it. With a parent 100 wide at x 200, a child at
          // 10 to 30 becomes 70 to 90 here and 270 to 290 once the parent's left is added.
          const int32_t left = placement.screen.left;
          placement.screen.left = width - placement.screen.right;
          placement.screen.right = width - left;
        }
        placement.screen.left += object->rect.left;
        placement.screen.right += object->rect.left;
        placement.screen.top += object->rect.top;
        placement.screen.bottom += object->rect.top;
      }
      return placement;
    }
  }
  const std::optional<window_records::Record> record = window_records::Read(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  // The record's rectangle is used as a screen rectangle, with no walk up the parents.
  return Placement{record->client, (record->ex_style & WS_EX_LAYOUTRTL) != 0};
}

// Client coordinates to the screen (forward) or back; a mirrored window counts x from its right.
Point MapPoint(const Placement& placement, Point point, bool to_screen) {
  // Mirrored, both directions use the same formula, as it undoes itself: with the right edge at
  // 300, client x 10 is screen x 290, and 290 maps back to 10.
  const Rect& r = placement.screen;
  if (to_screen)
    return {placement.mirrored ? r.right - point.x : r.left + point.x, r.top + point.y};
  return {placement.mirrored ? r.right - point.x : point.x - r.left, point.y - r.top};
}

// Depth first, in creation order. The records come from other processes too, and may name each
// other as parents in a ring or chain deeper than a call stack goes: each window is visited once,
// and the walk keeps its own stack.
bool VisitChildren(WindowHandle parent, const std::multimap<WindowHandle, WindowHandle>& children,
                   const WindowVisitor& visitor) {
  using Range = std::pair<std::multimap<WindowHandle, WindowHandle>::const_iterator,
                          std::multimap<WindowHandle, WindowHandle>::const_iterator>;
  // The starting window counts as seen, so a ring of parents never reports it as its own
  // descendant.
  std::set<WindowHandle> seen{parent};
  std::vector<Range> pending{children.equal_range(parent)};
  while (!pending.empty()) {
    Range& range = pending.back();
    if (range.first == range.second) {
      pending.pop_back();
      continue;
    }
    // Advanced before the push below, which may move the vector's storage and leave `range`
    // dangling; nothing may use `range` after it.
    const WindowHandle child = (range.first++)->second;
    if (!seen.insert(child).second)
      continue;
    if (!visitor(child))
      return false;
    pending.push_back(children.equal_range(child));
  }
  return true;
}

}  // namespace
}  // namespace window_core

using namespace window_core;

bool GetWindowRect(WindowHandle window, Rect* rect) {
  const std::optional<Placement> placement = PlacementOf(window);
  if (!placement || !rect)
    return false;
  *rect = placement->screen;
  return true;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  const std::optional<Placement> placement = PlacementOf(window);
  // A null pointer fails as well, but without a last error of its own.
  if (!placement || !rect)
    return false;
  *rect = Rect{0, 0, placement->screen.width(), placement->screen.height()};
  return true;
}

// Takes windows of this process only. The messages follow a fixed order: position changed, size,
// move, then showing or hiding, then the repaint.
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
  Rect before, after;
  bool moved = false, sized = false;
  {
    std::lock_guard lock(core().mutex);
    const auto object = FindLocked(window);
    if (!object) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    before = object->rect;
    after = before;
    if (!(flags & SWP_NOMOVE)) {
      // Right and bottom come from the old size, so a move alone keeps it: 10 to 110 moved to x 50
      // becomes 50 to 150. A new size below then counts from the new left and top.
      after.right = x + before.width();
      after.bottom = y + before.height();
      after.left = x;
      after.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      // A negative size becomes 0, so the rectangle never turns inside out.
      after.right = after.left + std::max(0, cx);
      after.bottom = after.top + std::max(0, cy);
    }
    if (!(flags & SWP_NOZORDER) && IsChildStyle(*object)) {
      if (const auto parent = FindLocked(object->parent)) {
        auto& siblings = parent->children;
        // Taken out before the place is looked up, so the position is right for the shortened
        // list: moving A after B in A, B, C gives B, A, C. A sibling that is not found puts the
        // window last.
        std::erase(siblings, window);
        if (insert_after == 0) {
          siblings.insert(siblings.begin(), window);
        } else if (insert_after == 1) {  // HWND_BOTTOM
          siblings.push_back(window);
        } else {
          auto it = std::find(siblings.begin(), siblings.end(), insert_after);
          siblings.insert(it == siblings.end() ? siblings.end() : it + 1, window);
        }
      }
    }
    object->rect = after;
    moved = after.left != before.left || after.top != before.top;
    sized = after.width() != before.width() || after.height() != before.height();
    // Done under the lock, so the record written matches the rectangle just stored.
    PublishLocked(*object);
  }
  // Carries the values applied, not the arguments. The pointer to this local stays good because
  // SendMessage returns only after the message was handled.
  WindowPos pos{window, insert_after, after.left, after.top, after.width(), after.height(), flags};
  SendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&pos));
  if (sized) {
    window_paint::Resized(window, after.width(), after.height());
    // Width goes in the low word and height in the high one: 300 by 200 is 0x00C8012C.
    SendMessage(window, WM_SIZE, 0, MakeLong(static_cast<uint32_t>(after.width()), static_cast<uint32_t>(after.height())));
  }
  if (moved)
    SendMessage(window, WM_MOVE, 0, MakeLong(static_cast<uint32_t>(after.left), static_cast<uint32_t>(after.top)));
  if (flags & SWP_SHOWWINDOW)
    ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW)
    ShowWindow(window, SW_HIDE);
  if ((sized || moved) && !(flags & SWP_NOREDRAW))
    InvalidateRect(window, nullptr, true);
  return true;
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint) {
  // The 0 for `insert_after` has no effect, since SWP_NOZORDER keeps the order among siblings.
  return SetWindowPos(window, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool ClientToScreen(WindowHandle window, Point* point) {
  const std::optional<Placement> placement = PlacementOf(window);
  if (!placement || !point)
    return false;
  *point = MapPoint(*placement, *point, true);
  return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
  const std::optional<Placement> placement = PlacementOf(window);
  if (!placement || !point)
    return false;
  *point = MapPoint(*placement, *point, false);
  return true;
}

int32_t MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, uint32_t count) {
  std::optional<Placement> source, target;
  // A handle of 0 stands for the screen and needs no placement; each point goes from the source to
  // the screen and then to the target.
  if ((from && !(source = PlacementOf(from))) || (to && !(target = PlacementOf(to))))
    return 0;
  if (!points && count)
    return 0;
  for (uint32_t i = 0; i < count; ++i) {
    Point& point = points[i];
    if (source)
      point = MapPoint(*source, point, true);
    if (target)
      point = MapPoint(*target, point, false);
  }
  // Two points are taken as the corners of a rectangle. Mirroring on one side reverses their x
  // order: 10 and 40 under a right edge of 300 become 290 and 260, and the swap puts the smaller
  // first again.
  const bool one_mirrored = (source && source->mirrored) != (target && target->mirrored);
  if (one_mirrored && count == 2)
    std::swap(points[0].x, points[1].x);
  // A result of 0 is also valid, when both origins coincide, so the cleared error lets a caller
  // tell it from a window that was not found.
  SetLastError(ERROR_SUCCESS);
  const int32_t dx = (target ? -target->screen.left : 0) + (source ? source->screen.left : 0);
  const int32_t dy = (target ? -target->screen.top : 0) + (source ? source->screen.top : 0);
  // Horizontal shift in the low word, vertical in the high one, each cut to 16 bits: 70 and -5
  // give 0xFFFB0046.
  return static_cast<int32_t>((static_cast<uint32_t>(dy & 0xFFFF) << 16) | static_cast<uint32_t>(dx & 0xFFFF));
}

WindowHandle ChildWindowFromPoint(WindowHandle parent, Point point) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(parent);
  if (!object)
    return 0;
  // Looks at direct children only, in the order SetWindowPos keeps, and the first hit wins. Right
  // and bottom edges lie outside, so neighbours that touch do not both match.
  for (WindowHandle child : object->children) {
    const auto c = FindLocked(child);
    if (c && point.x >= c->rect.left && point.x < c->rect.right && point.y >= c->rect.top && point.y < c->rect.bottom)
      return child;
  }
  return parent;
}

bool EnumWindows(const WindowVisitor& visitor) {
  // The visitor runs without the core lock, so it may call window functions; returning false stops
  // the walk.
  for (const window_records::Record& record : window_records::ReadAll()) {
    if (record.parent == 0 && !visitor(record.handle))
      return false;
  }
  return true;
}

bool EnumChildWindows(WindowHandle parent, const WindowVisitor& visitor) {
  // Creation order is kept: a multimap keeps insertion order among equal keys.
  std::multimap<WindowHandle, WindowHandle> children;
  for (const window_records::Record& record : window_records::ReadAll()) {
    if (record.parent != 0 && record.parent != kHwndMessage)
      children.emplace(record.parent, record.handle);
  }
  return VisitChildren(parent, children, visitor);
}

bool EnumThreadWindows(uint32_t thread_id, const WindowVisitor& visitor) {
  std::vector<std::pair<uint64_t, WindowHandle>> windows;
  {
    std::lock_guard lock(core().mutex);
    for (const auto& [handle, object] : core().windows) {
      if (object->thread_id == thread_id && !IsChildStyle(*object) && object->parent != kHwndMessage)
        windows.emplace_back(object->created, handle);
    }
  }
  // The table has no order of its own, so windows are sorted by creation time, and by handle where
  // the times are equal. Visitors run after the lock is released and may meet a window that has
  // gone since.
  std::sort(windows.begin(), windows.end());
  for (const auto& [created, handle] : windows) {
    if (!visitor(handle))
      return false;
  }
  return true;
}

WindowHandle FindWindowEx(WindowHandle parent, WindowHandle after, std::u16string_view class_name,
                          std::u16string_view title, bool match_class, bool match_title) {
  // With `after` given, records are skipped up to and including that window; if it is not at this
  // level, nothing is found.
  bool passed = after == 0;
  for (const window_records::Record& record : window_records::ReadAll()) {
    const bool level = parent == 0 ? record.parent == 0 : record.parent == parent;
    if (!level)
      continue;
    if (!passed) {
      passed = record.handle == after;
      continue;
    }
    // An empty class name or title matches everything even when its flag is set. Class names
    // ignore case, titles must match exactly.
    if (match_class && !class_name.empty() && !EqualsNoCase(record.class_name, class_name))
      continue;
    if (match_title && !title.empty() && record.title != title)
      continue;
    return record.handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace zr
