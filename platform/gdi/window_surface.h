// What the window layer and the drawing layer tell each other.
//
// The drawing layer keeps one surface per window (the whole window rectangle, frame included),
// keyed by the window handle. The window layer reports each window's creation, resizing and
// destruction, and registers one geometry callback, through which a window's picture is composed
// with its children (for saving it as PNG) and window contexts are clipped to the client area.
//
// Painting is the window layer's: BeginPaint takes a paint context with OpenPaintDC and EndPaint
// closes it; what the window and its children drew stays in their surfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"

namespace zr {

// A new window of width x height pixels (whole window); its surface starts white. Sizes below 0
// count as 0. Calling it again for a live window resizes it.
ZR_VISIBLE void WindowSurfaceCreated(WindowHandle window, int width, int height);
// The window's new size; the part of the old picture that still fits is kept, the rest is white.
ZR_VISIBLE void WindowSurfaceResized(WindowHandle window, int width, int height);
// The surface goes; contexts still open on it draw nowhere and WindowFromDC gives 0 for them.
ZR_VISIBLE void WindowSurfaceDestroyed(WindowHandle window);

struct WindowGeometry {
  Rect window;                         // in the parent's client coordinates (screen for a top level)
  Rect client;                         // the client area in window coordinates (0,0 = window's corner)
  bool visible = false;                // the window's own visible style
  std::vector<WindowHandle> children;  // child windows, topmost first (Windows' z-order)
  // Laid out right to left (WS_EX_LAYOUTRTL): a child's x counts from the client area's right edge.
  bool mirrored = false;
  // A layered window (WS_EX_LAYERED) with its attributes: LWA_COLORKEY makes the pixels of
  // `color_key` transparent, LWA_ALPHA blends the rest with `alpha`; 0 for a window drawn as it is.
  uint32_t layered_flags = 0;
  uint32_t color_key = 0;
  uint8_t alpha = 255;
};

// Fills `geometry` for a live window; false for an unknown one. It may be called from any thread,
// with no lock of the drawing layer held, and must not call into the drawing layer.
using WindowGeometryProvider = std::function<bool(WindowHandle window, WindowGeometry* geometry)>;
// Registers the callback (an empty one removes it). Without it, a window context draws on the whole
// surface and a picture holds the window alone.
ZR_VISIBLE void SetWindowGeometryProvider(WindowGeometryProvider provider);

// Clears what `dc` (a context of a window) may draw on to transparent: there the window's picture
// shows what lies beneath it, its parent and lower siblings, until something is drawn. The window's
// surface keeps its transparency from then on. false for a context of no window.
ZR_VISIBLE bool ClearToTransparent(DcHandle dc);

// The screen's dots per inch for GetDeviceCaps and new fonts' defaults (96 until set).
ZR_VISIBLE void SetScreenDpi(int dpi);
ZR_VISIBLE int ScreenDpi();

// A paint context on the client area of `window`, clipped to `update` (client coordinates), for
// BeginPaint; closed by ClosePaintDC (EndPaint). 0 for a window without a surface.
ZR_VISIBLE DcHandle OpenPaintDC(WindowHandle window, const Rect& update);
ZR_VISIBLE bool ClosePaintDC(WindowHandle window, DcHandle dc);

// The window's picture: its surface with every visible child's picture on top (bottom to top,
// clipped to each parent's client area). false for an unknown window or a failed write.
ZR_VISIBLE bool SaveWindowPicture(WindowHandle window, const std::string& png_path);
// The same picture as 32-bit BGRA pixels, rows top to bottom (for tests that read pixels).
ZR_VISIBLE bool CaptureWindowPicture(WindowHandle window, int* width, int* height, std::vector<uint8_t>* bgra);

}  // namespace zr
