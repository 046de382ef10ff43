// Painting: BeginPaint and EndPaint, and the one seam where the window layer meets the drawing
// layer (a window's surface follows the window's life and size; the system's default painting).
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/window/window_types.h"

namespace zr {

struct PaintStruct {
  uint64_t dc = 0;  // the paint context; 0 when the window has no surface
  bool erase = false;
  Rect paint;  // the area to paint, client coordinates
};

// Validates the window's invalid area and hands out a context clipped to it (WM_ERASEBKGND is sent
// first when the area was invalidated with erase). Returns the context.
ZR_VISIBLE uint64_t BeginPaint(WindowHandle window, PaintStruct* paint);
ZR_VISIBLE bool EndPaint(WindowHandle window, const PaintStruct* paint);

namespace window_paint {

// The window's surface follows it.
void Created(WindowHandle window, int width, int height);
void Resized(WindowHandle window, int width, int height);
void Destroyed(WindowHandle window);

// DefWindowProc's WM_PAINT: validates (drawing nothing of its own).
void DefaultPaint(WindowHandle window);
// DefWindowProc's WM_ERASEBKGND: fills with the class background; whether it erased.
bool EraseBackground(WindowHandle window, uint64_t dc);
// DefWindowProc's WM_CTLCOLOR*: the brush of the plain look (0 while there is no drawing layer).
uint64_t ControlColorBrush(uint32_t message, uint64_t dc);

}  // namespace window_paint
}  // namespace zr
