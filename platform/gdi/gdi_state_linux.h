// Inside the drawing layer: the handle tables, the surfaces and one lock over all of them.
//
// Every exported call takes GdiLock for its whole run. Drawing is headless and cheap, and one lock
// keeps contexts, objects and surfaces consistent when several threads draw; callbacks out of the
// layer (the window geometry provider, font visitors) are called without it.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"

namespace zr::gdi {

std::mutex& GdiLock();

// Pixels that contexts draw on: a cairo image surface, ARGB32 (DIB sections, whose alpha is the
// caller's) or RGB24 (windows and screen-compatible bitmaps, always opaque).
struct Surface {
  cairo_surface_t* cairo = nullptr;
  std::vector<uint8_t> pixels;  // the DIB section's own buffer (cairo draws into it)
  int width = 0;
  int height = 0;
  bool alpha = false;

  ~Surface();
  uint8_t* data() { return cairo_image_surface_get_data(cairo); }
  int stride() const { return cairo_image_surface_get_stride(cairo); }
  uint8_t* at(int x, int y) { return data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 4; }
};
using SurfacePtr = std::shared_ptr<Surface>;

// An opaque white surface, or a top-down ARGB32 one over its own zeroed buffer; null when the
// size is out of range or memory is short.
SurfacePtr MakeSurface(int width, int height, bool alpha);

enum class ObjectKind { kBitmap, kPen, kBrush, kFont };
enum class BrushType { kSolid, kNull, kPattern, kDcBrush };

struct ObjectRecord {
  ObjectKind kind = ObjectKind::kBrush;
  bool stock = false;
  int selected = 0;  // contexts it is selected into
  // Bitmap
  SurfacePtr surface;
  bool dib = false;
  // Pen
  int pen_style = kPsSolid;
  int pen_width = 1;
  bool dc_pen = false;
  // Pen and solid brush
  ColorRef color = 0;
  // Brush
  BrushType brush = BrushType::kSolid;
  // Font
  LogFont font;
};

inline constexpr Rect kUnclipped{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

struct DcState {
  GdiObject pen = 0;
  GdiObject brush = 0;
  GdiObject font = 0;
  ColorRef text_color = 0;
  ColorRef bk_color = 0xFFFFFF;
  ColorRef dc_brush_color = 0xFFFFFF;
  ColorRef dc_pen_color = 0;
  int bk_mode = kOpaque;
  int rop2 = kR2CopyPen;
  int stretch_mode = kBlackOnWhite;
  Point position;
  Point viewport;  // logical (0,0) in the context's own device space
  Rect clip;       // in surface coordinates
};

enum class DcKind { kMemory, kClient, kWindow, kPaint, kScreen };

struct DeviceContext {
  DcKind kind = DcKind::kMemory;
  WindowHandle window = 0;
  GdiObject bitmap = 0;  // memory contexts: the selected bitmap
  SurfacePtr surface;    // window contexts: the window's surface at the time
  Point origin;          // the context's device (0,0) on the surface
  Rect bounds;           // where the context may draw, in surface coordinates
  DcState state;
  std::vector<DcState> saved;
};

// Lookups under GdiLock; null with ERROR_INVALID_HANDLE.
DeviceContext* FindDc(DcHandle dc);
ObjectRecord* FindObject(GdiObject object);
// The surface a context draws on now (null when it has none).
Surface* TargetOf(DeviceContext& dc);
DcHandle AddDc(std::unique_ptr<DeviceContext> dc);
GdiObject AddObject(std::unique_ptr<ObjectRecord> object);
bool RemoveDc(DcHandle dc);
bool RemoveObject(GdiObject object);
void ForEachDc(const std::function<void(DeviceContext&)>& visit);
// A context on the screen: it measures text and enumerates fonts; what it draws goes nowhere.
DcHandle CreateScreenDc();
void ResetDcState(DeviceContext& dc);

// Window surfaces, for window contexts.
SurfacePtr WindowSurface(WindowHandle window);

// The surface rectangle a context reaches: its clip and the surface's bounds.
Rect DrawableArea(DeviceContext& dc, const Surface& surface);
Rect Intersect(const Rect& a, const Rect& b);
bool IsEmpty(const Rect& r);

// A cairo context on the target, clipped and translated to logical coordinates, without
// antialiasing (GDI draws exact pixels); null when the context has nowhere to draw.
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
CairoPtr OpenCairo(DeviceContext& dc);

// Sets the cairo source to a brush; false for the null brush and unknown handles.
bool UseBrush(cairo_t* cr, DeviceContext& dc, GdiObject brush);
ColorRef PenColor(DeviceContext& dc, const ObjectRecord& pen);
void SetColor(cairo_t* cr, ColorRef color);

// Draws a shape in the context's ROP2 mode. `draw` sets its own source and fills or strokes: in
// copy mode straight on the surface; in the other modes on an alpha-only mask, whose covered pixels
// are then combined with `color` (so only coverage counts there).
void DrawShape(DeviceContext& dc, ColorRef color, const std::function<void(cairo_t*)>& draw);
// Combines one pixel's colour bytes with `color` in a ROP2 mode.
void ApplyRop2(uint8_t* bgr, int rop2, ColorRef color);

// Visits the drawable pixels of a logical rectangle: the pixel's BGRA bytes and its logical position.
void ForEachPixel(DeviceContext& dc, const Rect& logical, const std::function<void(uint8_t*, int, int)>& visit);

uint32_t SystemColor(int index);
GdiObject StockHandle(int index);
GdiObject SysBrushHandle(int index);
GdiObject StockBitmapHandle();

}  // namespace zr::gdi
