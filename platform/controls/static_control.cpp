// Static controls: text, icons and bitmaps, owner-drawn faces, and clicks with SS_NOTIFY.
#include "platform/controls/control_support.h"
#include "platform/window/window_paint.h"

namespace zr::controls {
namespace {

constexpr LResult kHitTransparent = -1;  // HTTRANSPARENT

struct StaticState {
  uint64_t font = 0;
  uint64_t image[2] = {0, 0};  // IMAGE_BITMAP, IMAGE_ICON
};

StateTable<StaticState>& states() {
  static StateTable<StaticState>* table = new StateTable<StaticState>;
  return *table;
}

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
  SendMessage(GetParent(control), WM_DRAWITEM, item.control_id, reinterpret_cast<LParam>(&item));
  EndPaint(control, &paint);
}

LResult StaticProcedure(WindowHandle control, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<StaticState> state = states().Get(control);
  if (!state && message != WM_NCCREATE)
    return DefWindowProc(control, message, wparam, lparam);
  const uint32_t type = Style(control) & SS_TYPEMASK;
  switch (message) {
    case WM_NCCREATE:
      states().Make(control);
      return DefWindowProc(control, message, wparam, lparam);
    case WM_NCDESTROY:
      states().Drop(control);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return (Style(control) & SS_NOTIFY) ? HTCLIENT : kHitTransparent;
    case WM_LBUTTONDOWN:
      return 0;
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
      const LResult result = DefWindowProc(control, message, wparam, lparam);
      InvalidateRect(control, nullptr, true);
      return result;
    }
    case WM_SETFONT:
      state->font = wparam;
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
        PaintControl(control, WM_CTLCOLORSTATIC);
      return 0;
    default:
      return DefWindowProc(control, message, wparam, lparam);
  }
}

[[maybe_unused]] const bool registered = (RegisterControlClass(kStaticClass, StaticProcedure), true);

}  // namespace
}  // namespace zr::controls
