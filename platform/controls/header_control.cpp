// Header controls: captioned items side by side, each drawn as a button face with its image and
// text; a click tells the parent which item (HDN_ITEMCLICKW) when the header has buttons.
#include "platform/controls/header_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

// One column. An inserted item keeps these defaults for whatever its mask leaves out, and image -1
// means no picture.
struct HeaderEntry {
  std::u16string text;
  int32_t width = 0;
  int32_t format = HDF_LEFT | HDF_STRING;
  LParam lparam = 0;
  int32_t image = -1;
};

// Items are stored in display order and their positions are not stored: ItemRect and ItemAt add up
// the widths each time. The image list is held as a bare handle that this code never destroys.
// pressed is the index of the item held down, or -1.
struct HeaderState {
  std::vector<HeaderEntry> items;
  ImageListHandle images = 0;
  uint64_t font = 0;
  int pressed = -1;
};

// Created on first use and never deleted, so it outlasts the other statics at process exit.
StateTable<HeaderState>& states() {
  static StateTable<HeaderState>* table = new StateTable<HeaderState>;
  return *table;
}

// The index must be valid, as callers check beforehand. With widths 100, 50 and 80, index 2 spans
// 150 to 230.
Rect ItemRect(const HeaderState& state, int index, int height) {
  int left = 0;
  for (int i = 0; i < index; ++i) left += state.items[static_cast<size_t>(i)].width;
  return Rect{left, 0, left + state.items[static_cast<size_t>(index)].width, height};
}

// Each item owns its left edge but not its right one: with widths 100 and 50, x = 100 hits item 1
// and x = 150 hits nothing, giving -1. An item of width 0 can't be hit.
int ItemAt(const HeaderState& state, int x) {
  int left = 0;
  for (size_t i = 0; i < state.items.size(); ++i) {
    if (x >= left && x < left + state.items[i].width)
      return static_cast<int>(i);
    left += state.items[i].width;
  }
  return -1;
}

// Copies just the fields named in the mask, which lets HDM_SETITEMW change one property and leave
// the others. HDI_TEXT with a null pointer clears the caption. Negative widths become 0, so an
// item never starts left of the one before it.
void Apply(HeaderEntry& entry, const HeaderItem& item) {
  if (item.mask & HDI_TEXT)
    entry.text = item.text ? std::u16string(item.text, BoundedLength(item.text, 4096)) : std::u16string();
  if (item.mask & HDI_WIDTH)
    entry.width = std::max(0, item.cxy);
  if (item.mask & HDI_FORMAT)
    entry.format = item.format;
  if (item.mask & HDI_LPARAM)
    entry.lparam = item.lparam;
  if (item.mask & HDI_IMAGE)
    entry.image = item.image;
}

// The mask the caller passed in decides which fields are written. A negative text_max is raised to
// 0 before the cast, since it would otherwise turn into a huge buffer size.
void Read(const HeaderEntry& entry, HeaderItem* item) {
  if (item->mask & HDI_TEXT)
    CopyToField(entry.text, item->text, static_cast<size_t>(std::max(0, item->text_max)));
  if (item->mask & HDI_WIDTH)
    item->cxy = entry.width;
  if (item->mask & HDI_FORMAT)
    item->format = entry.format;
  if (item->mask & HDI_LPARAM)
    item->lparam = entry.lparam;
  if (item->mask & HDI_IMAGE)
    item->image = entry.image;
}

void Paint(WindowHandle header, const HeaderState& state) {
  PaintStruct paint;
  const DcHandle dc = BeginPaint(header, &paint);
  Rect client;
  GetClientRect(header, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  // The previous font is remembered so it can be selected back before EndPaint releases the DC.
  const GdiObject previous_font = SelectObject(dc, state.font ? state.font : GetStockObject(kDefaultGuiFont));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  for (size_t i = 0; i < state.items.size(); ++i) {
    const HeaderEntry& entry = state.items[i];
    Rect rect = ItemRect(state, static_cast<int>(i), client.height());
    Rect edge = rect;
    DrawEdge(dc, &edge, static_cast<int>(i) == state.pressed ? kEdgeSunken : kEdgeRaised, kBfRect);
    Rect text = Rect{rect.left + 6, rect.top, rect.right - 6, rect.bottom};
    int cx = 0, cy = 0;
    // The picture needs the format flag, an index that isn't negative and a list that reports its
    // size. It is centred vertically, so 16 high in a 24 high header starts at 4. The caption then
    // moves right by the picture's width plus 6: for an item at 0 with a picture 16 wide, from 6
    // to 28.
    if ((entry.format & HDF_IMAGE) && entry.image >= 0 && ImageList_GetIconSize(state.images, &cx, &cy)) {
      ImageList_Draw(state.images, entry.image, dc, text.left, rect.top + (rect.height() - cy) / 2, ILD_TRANSPARENT);
      text.left += cx + 6;
    }
    // The low two bits of format hold the alignment, so they are compared as one value, not tested
    // as separate flags.
    const uint32_t align = (entry.format & 3) == HDF_RIGHT ? kDtRight : (entry.format & 3) == HDF_CENTER ? kDtCenter : 0;
    DrawTextW(dc, entry.text.c_str(), -1, &text, kDtSingleLine | kDtVCenter | kDtEndEllipsis | align);
  }
  SelectObject(dc, previous_font);
  EndPaint(header, &paint);
}

LResult HeaderProcedure(WindowHandle header, uint32_t message, WParam wparam, LParam lparam) {
  // Holding the shared_ptr keeps the state valid until the message is done, even if the parent
  // destroys the header while handling the click notification.
  std::shared_ptr<HeaderState> state = states().Get(header);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(header, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      states().Make(header);
      return DefWindowProc(header, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(header);
      return 0;
    case WM_SETFONT:
      state->font = wparam;
      if (lparam)
        InvalidateRect(header, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case HDM_GETITEMCOUNT:
      return static_cast<LResult>(state->items.size());
    case HDM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const HeaderItem*>(lparam);
      if (!item)
        return -1;
      // A position past the end appends, and the index actually used is returned; with 3 items,
      // position 10 gives 3.
      const size_t at = std::min(static_cast<size_t>(wparam), state->items.size());
      HeaderEntry entry;
      Apply(entry, *item);
      state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), entry);
      InvalidateRect(header, nullptr, true);
      return static_cast<LResult>(at);
    }
    case HDM_DELETEITEM:
      // WParam is unsigned, so this one comparison also rejects a negative index, which arrives as
      // a very large number.
      if (wparam >= state->items.size())
        return 0;
      state->items.erase(state->items.begin() + static_cast<std::ptrdiff_t>(wparam));
      InvalidateRect(header, nullptr, true);
      return 1;
    case HDM_GETITEMW: {
      auto* item = reinterpret_cast<HeaderItem*>(lparam);
      if (!item || wparam >= state->items.size())
        return 0;
      Read(state->items[wparam], item);
      return 1;
    }
    case HDM_SETITEMW: {
      const auto* item = reinterpret_cast<const HeaderItem*>(lparam);
      if (!item || wparam >= state->items.size())
        return 0;
      Apply(state->items[wparam], *item);
      InvalidateRect(header, nullptr, true);
      return 1;
    }
    case HDM_GETITEMRECT: {
      auto* rect = reinterpret_cast<Rect*>(lparam);
      if (!rect || wparam >= state->items.size())
        return 0;
      Rect client;
      GetClientRect(header, &client);
      *rect = ItemRect(*state, static_cast<int>(wparam), client.height());
      return 1;
    }
    case HDM_SETIMAGELIST: {
      const ImageListHandle previous = state->images;
      state->images = static_cast<ImageListHandle>(lparam);
      InvalidateRect(header, nullptr, true);
      // The old handle goes back to the caller, which may still need it, as the header does not
      // free it.
      return static_cast<LResult>(previous);
    }
    case HDM_GETIMAGELIST:
      return static_cast<LResult>(state->images);
    case WM_LBUTTONDOWN:
      // Without HDS_BUTTONS pressed stays -1, so the release below finds nothing to report.
      if (Style(header) & HDS_BUTTONS) {
        state->pressed = ItemAt(*state, SignedLowWord(static_cast<uint64_t>(lparam)));
        InvalidateRect(header, nullptr, false);
      }
      return 0;
    case WM_LBUTTONUP: {
      // The pressed item is copied and cleared before the parent is told, so a handler that makes
      // the header repaint already gets the raised face.
      const int pressed = state->pressed;
      state->pressed = -1;
      // A click counts only if the button is released over the item it went down on. With widths
      // 100 and 50, pressing at 30 and releasing at 120 gives items 0 and 1, so no notification is
      // sent.
      if (pressed >= 0 && pressed == ItemAt(*state, SignedLowWord(static_cast<uint64_t>(lparam)))) {
        InvalidateRect(header, nullptr, false);
        NmHeader notify;
        notify.item = pressed;
        notify.button = 0;
        NotifyParent(header, HDN_ITEMCLICKW, &notify.header);
      }
      return 0;
    }
    case WM_PAINT:
      Paint(header, *state);
      return 0;
    default:
      return DefWindowProc(header, message, wparam, lparam);
  }
}

// Initialising this constant registers the class at program start; the value itself is not read.
[[maybe_unused]] const bool registered = (RegisterControlClass(kHeaderClass, HeaderProcedure), true);

}  // namespace
}  // namespace zr::controls
