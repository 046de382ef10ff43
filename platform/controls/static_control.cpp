// Static controls: text, icons and bitmaps, frames and rectangles, owner-drawn faces, and clicks
// with SS_NOTIFY.
#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

// Paints static controls and answers their messages. StaticProcedure finds the window's
// StaticState in a shared table, where the entry is made at WM_NCCREATE and dropped at
// WM_NCDESTROY. Messages that set an image, font or text store it and invalidate, leaving the
// drawing to a later WM_PAINT. That goes to the parent through DrawOwnerStatic or to PaintStatic,
// which chooses by the style's type bits and passes pictures to DrawImage.
constexpr LResult kHitTransparent = -1;  // HTTRANSPARENT

// Handles are only kept here, not deleted; a replaced image goes back to the sender.
struct StaticState {
  uint64_t font = 0;
  uint64_t image[2] = {0, 0};  // IMAGE_BITMAP, IMAGE_ICON
};

// Made on first use and never destroyed, so it doesn't depend on the order of static construction
// or destruction.
StateTable<StaticState>& states() {
  static StateTable<StaticState>* table = new StateTable<StaticState>;
  return *table;
}

// An owner-drawn static has no face of its own: its face starts see-through (see WM_CREATE), so
// until its owner draws on it the parent's painting shows beneath it (an owner that draws nothing
// leaves an empty place, not a white box). What the owner draws, in a WM_DRAWITEM or through the
// control's DC from its own painting, stays.
void DrawOwnerStatic(WindowHandle control) {
  PaintStruct paint;
  BeginPaint(control, &paint);
  Rect client;
  GetClientRect(control, &client);
  DrawItemStruct item;
  item.control_type = ODT_STATIC;
  item.control_id = ControlId(control);
  item.item_action = ODA_DRAWENTIRE;
  item.item_state = IsWindowEnabled(control) ? 0 : ODS_DISABLED;
  item.item_window = control;
  item.dc = paint.dc;
  item.right = client.right;
  item.bottom = client.bottom;
  // SendMessage returns only after the parent has handled it, so the item on the stack and the
  // paint DC stay valid while the owner draws.
  SendMessage(GetParent(control), WM_DRAWITEM, item.control_id, reinterpret_cast<LParam>(&item));
  EndPaint(control, &paint);
}

// The text's DrawText format from the style.
uint32_t TextFormat(uint32_t style, uint32_t ex_style) {
  const uint32_t type = style & SS_TYPEMASK;
  uint32_t format = kDtExpandTabs;
  if (type == SS_SIMPLE)
    format |= kDtSingleLine;
  else if (type != SS_LEFTNOWORDWRAP)
    format |= kDtWordBreak;
  // SS_CENTER is tested first and so wins over WS_EX_RIGHT, which right-aligns the remaining
  // types.
  if (type == SS_CENTER)
    format |= kDtCenter;
  else if (type == SS_RIGHT || (ex_style & WS_EX_RIGHT))
    format |= kDtRight;
  if (style & SS_NOPREFIX)
    format |= kDtNoPrefix;
  // DrawText centres vertically only on a single line, so word breaking has to go: SS_CENTER with
  // SS_CENTERIMAGE ends as expand tabs, centre, single line and vertical centre.
  if (style & SS_CENTERIMAGE)
    format = (format & ~kDtWordBreak) | kDtSingleLine | kDtVCenter;
  if (style & SS_ELLIPSISMASK)
    format = (format & ~kDtWordBreak) | kDtSingleLine | kDtEndEllipsis;
  return format;
}

void DrawImage(const ControlPaint& paint, uint32_t style, const StaticState& state) {
  const uint32_t type = style & SS_TYPEMASK;
  // The slot matching the style comes first, the other is the fallback, so an image set under the
  // other kind still shows.
  const uint64_t image = type == SS_ICON ? (state.image[1] ? state.image[1] : state.image[0])
                                         : (state.image[0] ? state.image[0] : state.image[1]);
  const Rect& client = paint.client();
  if (IsSystemIcon(image)) {
    // A system icon is scaled to a square on the shorter side: a client of 0,0,40,20 gives side
    // 20, and centred the box 10,0,30,20.
    const int side = std::min(client.width(), client.height());
    Rect box{client.left, client.top, client.left + side, client.top + side};
    if (style & SS_CENTERIMAGE)
      box = Rect{(client.left + client.right - side) / 2, (client.top + client.bottom - side) / 2,
                 (client.left + client.right + side) / 2, (client.top + client.bottom + side) / 2};
    DrawSystemIcon(paint.dc(), paint.Place(box), image);
    return;
  }
  Size size;
  if (!PictureSize(image, &size))
    return;
  Rect box{client.left, client.top, client.left + size.cx, client.top + size.cy};
  // Right and bottom are filled in just below. A 32 wide picture in a 100 wide client gets left 34
  // and right 66; in a 20 wide one left is -6, cutting both sides equally.
  if (style & SS_CENTERIMAGE)
    box = Rect{(client.width() - size.cx) / 2, (client.height() - size.cy) / 2, 0, 0};
  box.right = box.left + size.cx;
  box.bottom = box.top + size.cy;
  // The whole box is placed, not just its corner, because a mirrored left edge depends on the
  // width.
  const Rect placed = paint.Place(box);
  DrawPicture(paint.dc(), image, Point{placed.left, placed.top});
}

void PaintStatic(WindowHandle control, const StaticState& state) {
  const uint32_t style = Style(control);
  const uint32_t type = style & SS_TYPEMASK;
  ControlPaint paint(control, WM_CTLCOLORSTATIC, state.font);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  Rect client = paint.client();
  switch (type) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
      // The fill covers the whole client area, so no background is painted first.
      FillColor(dc, client, GetSysColor(type == SS_BLACKRECT  ? kColor3dDkShadow
                                        : type == SS_GRAYRECT ? kColorBtnShadow
                                                              : kColorBtnHighlight));
      break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
      paint.FillBackground();
      FrameRect(dc, client, GetSysColorBrush(type == SS_BLACKFRAME  ? kColor3dDkShadow
                                             : type == SS_GRAYFRAME ? kColorBtnShadow
                                                                    : kColorBtnHighlight));
      break;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME:
      paint.FillBackground();
      DrawEdge(dc, &client, kEdgeEtched, type == SS_ETCHEDHORZ ? kBfTop : type == SS_ETCHEDVERT ? kBfLeft : kBfRect);
      break;
    case SS_ICON:
    case SS_BITMAP:
      paint.FillBackground();
      DrawImage(paint, style, state);
      break;
    default:
      paint.FillBackground();
      // InternalGetWindowText reads the stored text without sending WM_GETTEXT.
      paint.Text(InternalGetWindowText(control), client,
                 TextFormat(style, static_cast<uint32_t>(GetWindowLongPtr(control, GWL_EXSTYLE))));
      break;
  }
  // Drawn last so that the edge lies over whatever the type painted.
  if (style & SS_SUNKEN) {
    Rect edge = paint.client();
    DrawEdge(dc, &edge, kBdrSunkenOuter, kBfRect);
  }
}

LResult StaticProcedure(WindowHandle control, uint32_t message, WParam wparam, LParam lparam) {
  // This reference keeps the state alive if a parent called from here destroys the control and its
  // table entry goes.
  std::shared_ptr<StaticState> state = states().Get(control);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(control, message, wparam, lparam);
  const uint32_t type = Style(control) & SS_TYPEMASK;
  switch (message) {
    case WM_NCCREATE:
      states().Make(control);
      return DefWindowProc(control, message, wparam, lparam);
    case WM_CREATE:
      if (type == SS_OWNERDRAW) {
        const DcHandle dc = GetDC(control);
        if (dc) {
          ClearToTransparent(dc);
          ReleaseDC(control, dc);
        }
      }
      return DefWindowProc(control, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(control);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // HTTRANSPARENT passes the mouse on to the window beneath, so without SS_NOTIFY clicks go
      // there.
      return (Style(control) & SS_NOTIFY) ? HTCLIENT : kHitTransparent;
    case WM_LBUTTONDOWN:
      return 0;
    // Clicks are reported on release: down, up, double click, up sends STN_CLICKED, STN_DBLCLK,
    // STN_CLICKED.
    case WM_LBUTTONUP:
      if (Style(control) & SS_NOTIFY)
        NotifyCommand(control, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(control) & SS_NOTIFY)
        NotifyCommand(control, STN_DBLCLK);
      return 0;
    case STM_SETIMAGE:
    case STM_SETICON: {
      // STM_SETICON carries the handle in wparam; STM_SETIMAGE has the kind there and the handle
      // in lparam. Any kind but IMAGE_ICON uses slot 0.
      const size_t kind = (message == STM_SETICON || wparam == IMAGE_ICON) ? 1 : 0;
      const uint64_t previous = state->image[kind];
      state->image[kind] = static_cast<uint64_t>(message == STM_SETICON ? wparam : static_cast<uint64_t>(lparam));
      InvalidateRect(control, nullptr, true);
      return static_cast<LResult>(previous);
    }
    case STM_GETIMAGE:
      return static_cast<LResult>(state->image[wparam == IMAGE_ICON ? 1 : 0]);
    case STM_GETICON:
      return static_cast<LResult>(state->image[1]);
    case WM_SETTEXT: {
      // The default procedure runs first so that the repaint finds the new text.
      const LResult result = DefWindowProc(control, message, wparam, lparam);
      InvalidateRect(control, nullptr, true);
      return result;
    }
    case WM_SETFONT:
      state->font = wparam;
      // A zero lparam asks for no redraw; the new font then shows at the next paint.
      if (lparam)
        InvalidateRect(control, nullptr, true);
      return 0;
    case WM_GETFONT:
      return static_cast<LResult>(state->font);
    case WM_ENABLE:
      InvalidateRect(control, nullptr, false);
      return 0;
    case WM_PAINT:
      if (type == SS_OWNERDRAW)
        DrawOwnerStatic(control);
      else
        PaintStatic(control, *state);
      return 0;
    default:
      return DefWindowProc(control, message, wparam, lparam);
  }
}

// The comma expression runs the registration during static initialization; the bool only gives it
// a place to run.
[[maybe_unused]] const bool registered = (RegisterControlClass(kStaticClass, StaticProcedure), true);

}  // namespace
}  // namespace zr::controls
