// The painting seam. The drawing layer is not joined yet: painting validates and draws nothing.
#include "platform/window/window_paint.h"

#include "platform/window/window_core_linux.h"

namespace zr {

uint64_t BeginPaint(WindowHandle window, PaintStruct* paint) {
  PaintStruct result;
  bool erase = false;
  {
    std::lock_guard lock(window_core::core().mutex);
    const auto object = window_core::FindLocked(window);
    if (!object)
      return 0;
    result.paint = object->invalid ? object->invalid_rect : Rect{0, 0, object->rect.width(), object->rect.height()};
    erase = object->erase;
    object->erase = false;
  }
  ValidateRect(window, nullptr);
  if (erase)
    result.erase = SendMessage(window, WM_ERASEBKGND, result.dc, 0) == 0;
  if (paint)
    *paint = result;
  return result.dc;
}

bool EndPaint(WindowHandle, const PaintStruct*) {
  return true;
}

namespace window_paint {

void Created(WindowHandle, int, int) {}
void Resized(WindowHandle, int, int) {}
void Destroyed(WindowHandle) {}

void DefaultPaint(WindowHandle window) {
  PaintStruct paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
}

bool EraseBackground(WindowHandle, uint64_t) {
  return false;
}

uint64_t ControlColorBrush(uint32_t, uint64_t) {
  return 0;
}

}  // namespace window_paint
}  // namespace zr
