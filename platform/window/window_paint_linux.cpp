// The painting seam: each window has a surface in the drawing layer, which composes a window's
// picture with its children through the geometry this layer reports.
#include "platform/window/window_paint.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"

namespace zr {
namespace {

constexpr uint32_t kGroupBoxType = 0x7;  // BS_GROUPBOX

// Whether a window only frames what lies under it: a group box, a static frame (black, grey, white
// or etched) or a WS_EX_TRANSPARENT window.
bool SeeThrough(const window_core::WindowObject& window) {
  if (window.ex_style & WS_EX_TRANSPARENT)
    return true;
  const std::u16string_view name(window.class_name);
  if (EqualsNoCase(name, std::u16string_view(u"Button")))
    return (window.style & 0xF) == kGroupBoxType;
  const uint32_t type = window.style & 0x1F;  // SS_TYPEMASK
  return EqualsNoCase(name, std::u16string_view(u"Static")) && ((type >= 0x7 && type <= 0x9) || type == 0x12);
}

// How siblings show where they overlap, topmost first, from their z-order (creation order, topmost
// first). They paint one after the other from the top of the z-order down, and one that does not
// clip its siblings paints over those painted before it; one with WS_CLIPSIBLINGS stays beneath
// them. Called with the core's lock held.
std::vector<WindowHandle> StackingOrder(const std::vector<WindowHandle>& z_order) {
  std::deque<WindowHandle> shown;
  for (const WindowHandle child : z_order) {
    const auto found = window_core::FindLocked(child);
    if (found && (found->style & WS_CLIPSIBLINGS))
      shown.push_back(child);
    else
      shown.push_front(child);
  }
  return {shown.begin(), shown.end()};
}

bool Geometry(WindowHandle window, WindowGeometry* geometry) {
  std::lock_guard lock(window_core::core().mutex);
  const auto object = window_core::FindLocked(window);
  if (!object || !geometry)
    return false;
  geometry->window = object->rect;
  geometry->client = Rect{0, 0, object->rect.width(), object->rect.height()};  // no frame is drawn
  geometry->visible = (object->style & WS_VISIBLE) != 0;
  geometry->children = StackingOrder(object->children);
  geometry->mirrored = (object->ex_style & WS_EX_LAYOUTRTL) != 0;
  // A window that only frames what lies under it goes beneath its siblings in the picture.
  std::stable_partition(geometry->children.begin(), geometry->children.end(), [](WindowHandle child) {
    const auto found = window_core::FindLocked(child);
    return !found || !SeeThrough(*found);
  });
  if (object->ex_style & WS_EX_LAYERED) {
    geometry->layered_flags = object->layered_flags & (LWA_COLORKEY | LWA_ALPHA);
    geometry->color_key = object->color_key;
    geometry->alpha = object->alpha;
  }
  return true;
}

void ProvideGeometry() {
  static std::once_flag once;
  std::call_once(once, [] { SetWindowGeometryProvider(Geometry); });
}

}  // namespace

uint64_t BeginPaint(WindowHandle window, PaintStruct* paint) {
  PaintStruct result;
  bool erase = false;
  bool see_through = false;
  {
    std::lock_guard lock(window_core::core().mutex);
    const auto object = window_core::FindLocked(window);
    if (!object)
      return 0;
    result.paint = object->invalid ? object->invalid_rect : Rect{0, 0, object->rect.width(), object->rect.height()};
    erase = object->erase;
    object->erase = false;
    see_through = (object->ex_style & WS_EX_TRANSPARENT) != 0;
  }
  ValidateRect(window, nullptr);
  result.dc = OpenPaintDC(window, result.paint);
  // A transparent window starts each paint from what lies beneath it.
  if (see_through && result.dc)
    ClearToTransparent(result.dc);
  if (erase)
    result.erase = SendMessage(window, WM_ERASEBKGND, result.dc, 0) == 0;
  if (paint)
    *paint = result;
  return result.dc;
}

bool EndPaint(WindowHandle window, const PaintStruct* paint) {
  return !paint || !paint->dc || ClosePaintDC(window, paint->dc);
}

namespace window_paint {

void Created(WindowHandle window, int width, int height) {
  ProvideGeometry();
  WindowSurfaceCreated(window, width, height);
}

void Resized(WindowHandle window, int width, int height) {
  WindowSurfaceResized(window, width, height);
}

void Destroyed(WindowHandle window) {
  WindowSurfaceDestroyed(window);
}

void DefaultPaint(WindowHandle window) {
  PaintStruct paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
}

bool EraseBackground(WindowHandle window, uint64_t dc) {
  WindowClassInfo info;
  if (!dc || !GetClassInfo(GetClassName(window), &info) || !info.background)
    return false;
  Rect client;
  GetClientRect(window, &client);
  // A class background of COLOR_* + 1 names a system colour, as Windows keeps it.
  const uint64_t brush = info.background <= 31 ? GetSysColorBrush(static_cast<int>(info.background) - 1) : info.background;
  return FillRect(dc, client, brush) != 0;
}

uint64_t ControlColorBrush(uint32_t message, uint64_t dc) {
  const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  if (dc) {
    SetTextColor(dc, GetSysColor(kColorWindowText));
    SetBkColor(dc, GetSysColor(field ? kColorWindow : kColorBtnFace));
  }
  return GetSysColorBrush(field ? kColorWindow : kColorBtnFace);
}

}  // namespace window_paint
}  // namespace zr
