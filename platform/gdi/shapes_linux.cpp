// Filled and outlined shapes, lines, focus rectangles, edges, gradients and single pixels.
#include <algorithm>
#include <cmath>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi_state_linux.h"

namespace zr {
using namespace gdi;

namespace {

// A context under the lock, or null (last error set).
struct Locked {
  // Declared before dc, so the mutex is already held when FindDc runs in the constructor. It is
  // released when the Locked object leaves scope, and the dc pointer must not be used after that.
  std::lock_guard<std::mutex> lock{GdiLock()};
  DeviceContext* dc;
  explicit Locked(DcHandle handle) : dc(FindDc(handle)) {}
};

// The one colour that stands for the brush where pixels are combined instead of painted from a
// source. A DC brush takes its colour from the context, not from the object record, and an unknown
// handle gives black.
ColorRef BrushColor(DeviceContext& dc) {
  ObjectRecord* brush = FindObject(dc.state.brush);
  if (brush == nullptr) return 0;
  return brush->brush == BrushType::kDcBrush ? dc.state.dc_brush_color : brush->color;
}

bool HasBrush(DeviceContext& dc) {
  ObjectRecord* brush = FindObject(dc.state.brush);
  return brush != nullptr && brush->kind == ObjectKind::kBrush && brush->brush != BrushType::kNull;
}

// A pen of style kPsNull counts as no pen, so callers test only for null.
ObjectRecord* ActivePen(DeviceContext& dc) {
  ObjectRecord* pen = FindObject(dc.state.pen);
  return pen != nullptr && pen->kind == ObjectKind::kPen && pen->pen_style != kPsNull ? pen : nullptr;
}

// Dash lengths for stroked lines, in logical units: 18 on and 6 off, or 3 on and 3 off. Other
// styles leave the stroke solid. One-pixel lines from LineTo use DashOn instead.
void SetDashes(cairo_t* cr, const ObjectRecord& pen) {
  static const double kDash[] = {18, 6};
  static const double kDot[] = {3, 3};
  if (pen.pen_style == kPsDash) cairo_set_dash(cr, kDash, 2, 0);
  if (pen.pen_style == kPsDot) cairo_set_dash(cr, kDot, 2, 0);
}

// The shape's fill with the brush, then its outline with the pen; `path` builds the outline path
// through pixel centres, inset by `inset` (half the pen's width for a wide pen).
void FillAndOutline(DeviceContext& dc, const std::function<void(cairo_t*, double inset)>& path, bool closed) {
  ObjectRecord* pen = ActivePen(dc);
  // The fill comes first so that the outline lies on top of it.
  if (closed && HasBrush(dc)) {
    const GdiObject brush = dc.state.brush;
    DrawShape(dc, BrushColor(dc), [&](cairo_t* cr) {
      // Inside the pen's one-pixel line; without a pen, up to the right and bottom edges less one.
      path(cr, pen != nullptr ? 1.0 : 0.0);
      if (UseBrush(cr, dc, brush)) cairo_fill(cr);
    });
  }
  if (pen != nullptr) {
    const ObjectRecord pen_copy = *pen;
    DrawShape(dc, PenColor(dc, pen_copy), [&](cairo_t* cr) {
      const double width = pen_copy.pen_width;
      // Half the width keeps the whole stroke inside the shape: a pen 4 wide is centred 2 in from
      // the edge and covers 0 to 4. A one-pixel pen is centred at 0.5 and covers exactly the edge
      // pixels.
      path(cr, width > 1 ? width / 2 : 0.5);
      SetColor(cr, PenColor(dc, pen_copy));
      cairo_set_line_width(cr, width);
      SetDashes(cr, pen_copy);
      cairo_stroke(cr);
    });
  }
}

// An inset of 0 means there is no pen. For (0, 0, 10, 10) that gives a 9 x 9 fill, an inset of 1
// gives pixels 1 to 8 inside the outline, and 0.5 gives a line from 0.5 to 9.5 that covers pixels
// 0 and 9. Sizes are held at zero so a tiny rectangle never turns inside out.
void RectPath(cairo_t* cr, double l, double t, double r, double b, double inset) {
  if (inset == 0) {
    cairo_rectangle(cr, l, t, std::max(0.0, r - l - 1), std::max(0.0, b - t - 1));
    return;
  }
  cairo_rectangle(cr, l + inset, t + inset, std::max(0.0, r - l - 2 * inset), std::max(0.0, b - t - 2 * inset));
}

void EllipsePath(cairo_t* cr, double l, double t, double r, double b, double inset) {
  // At least 0.5, because a zero scale would make the matrix singular and put the cairo context
  // into an error state.
  const double rx = std::max(0.5, (r - l) / 2 - inset), ry = std::max(0.5, (b - t) / 2 - inset);
  cairo_save(cr);
  cairo_translate(cr, (l + r) / 2, (t + b) / 2);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Restoring drops the scale but keeps the path, so a later stroke has an even pen width.
  cairo_restore(cr);
}

// Pixels of a one-pixel line from (x0, y0) towards (x1, y1), the last one left out.
template <typename Plot>
void LinePixels(int x0, int y0, int x1, int y1, Plot plot) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Bresenham's error term, with dy held negative. From (0, 0) to (3, 1) it starts at 2, and the
  // loop plots (0, 0), (1, 0) and (2, 1). Equal end points plot nothing.
  int err = dx + dy;
  int n = 0;
  while (x0 != x1 || y0 != y1) {
    plot(x0, y0, n++);
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// The index n counts pixels from the start of the line. Dots take every second pixel; dashes
// repeat every 24, with 0 to 17 on and 18 to 23 off.
bool DashOn(int style, int n) {
  if (style == kPsDot) return (n % 2) == 0;
  if (style == kPsDash) return (n % 24) < 18;
  return true;
}

// Writes the bytes directly, so neither the brush nor the ROP2 mode plays a part. Alpha becomes
// opaque.
void FillSolid(DeviceContext& dc, const Rect& r, ColorRef color) {
  const uint8_t b = BlueOf(color), g = GreenOf(color), red = RedOf(color);
  ForEachPixel(dc, r, [&](uint8_t* p, int, int) {
    p[0] = b;
    p[1] = g;
    p[2] = red;
    p[3] = 0xFF;
  });
}

}  // namespace

int FillRect(DcHandle handle, const Rect& rect, GdiObject brush) {
  Locked l(handle);
  if (l.dc == nullptr) return 0;
  CairoPtr cr = OpenCairo(*l.dc);
  // Checked before the empty case, so an unknown brush fails even when there is nothing to draw.
  if (FindObject(brush) == nullptr) return 0;
  // Having nowhere or nothing to draw counts as success.
  if (!cr || IsEmpty(rect)) return 1;
  cairo_rectangle(cr.get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (UseBrush(cr.get(), *l.dc, brush)) cairo_fill(cr.get());
  return 1;
}

int FrameRect(DcHandle handle, const Rect& rect, GdiObject brush) {
  Locked l(handle);
  if (l.dc == nullptr) return 0;
  CairoPtr cr = OpenCairo(*l.dc);
  if (FindObject(brush) == nullptr) return 0;
  if (!cr || IsEmpty(rect)) return 1;
  const double x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
  // The frame is one pixel wide and uses the brush, not the pen. For (0, 0, 10, 6) the strips are
  // rows 0 and 5 at full width, then columns 0 and 9 over rows 1 to 4.
  cairo_rectangle(cr.get(), x, y, w, 1);
  cairo_rectangle(cr.get(), x, y + h - 1, w, 1);
  cairo_rectangle(cr.get(), x, y + 1, 1, h - 2);
  cairo_rectangle(cr.get(), x + w - 1, y + 1, 1, h - 2);
  if (UseBrush(cr.get(), *l.dc, brush)) cairo_fill(cr.get());
  return 1;
}

bool InvertRect(DcHandle handle, const Rect& rect) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  // Inverting is its own reverse, so a second call on the same rectangle brings the colours back.
  ForEachPixel(*l.dc, rect, [](uint8_t* p, int, int) { ApplyRop2(p, kR2Not, 0); });
  return true;
}

bool Rectangle(DcHandle handle, int left, int top, int right, int bottom) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  FillAndOutline(*l.dc, [&](cairo_t* cr, double inset) { RectPath(cr, left, top, right, bottom, inset); }, true);
  return true;
}

bool RoundRect(DcHandle handle, int left, int top, int right, int bottom, int corner_width, int corner_height) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  FillAndOutline(
      *l.dc,
      [&](cairo_t* cr, double inset) {
        const double x0 = left + inset, y0 = top + inset, x1 = right - inset, y1 = bottom - inset;
        // The corner sizes are full ellipse diameters, hence the halves, and they are capped so
        // that opposite corners can at most meet. With (0, 0, 20, 10), corners 30 x 4 and an inset
        // of 0.5, rx is min(15, 9.5) = 9.5 and ry is min(2, 4.5) = 2.
        const double rx = std::min(corner_width / 2.0, (x1 - x0) / 2), ry = std::min(corner_height / 2.0, (y1 - y0) / 2);
        // Corners this small, including zero or negative ones, become a plain rectangle; this also
        // keeps a zero scale away from cairo.
        if (rx <= 0.5 || ry <= 0.5) {
          RectPath(cr, left, top, right, bottom, inset);
          return;
        }
        auto corner = [&](double cx, double cy, double from) {
          cairo_save(cr);
          cairo_translate(cr, cx, cy);
          cairo_scale(cr, rx, ry);
          cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
          cairo_restore(cr);
        };
        // Without a new sub-path, the first arc would be joined to any point left over on the
        // path.
        cairo_new_sub_path(cr);
        // Clockwise from the top right. cairo links each arc to the end of the one before with a
        // straight line, which makes the sides.
        corner(x1 - rx, y0 + ry, -M_PI / 2);
        corner(x1 - rx, y1 - ry, 0);
        corner(x0 + rx, y1 - ry, M_PI / 2);
        corner(x0 + rx, y0 + ry, M_PI);
        cairo_close_path(cr);
      },
      true);
  return true;
}

bool Ellipse(DcHandle handle, int left, int top, int right, int bottom) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  FillAndOutline(*l.dc, [&](cairo_t* cr, double inset) { EllipsePath(cr, left, top, right, bottom, inset); }, true);
  return true;
}

bool Pie(DcHandle handle, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  FillAndOutline(
      *l.dc,
      [&](cairo_t* cr, double inset) {
        // Dividing by the radii below takes the points into the unit circle's space, where the arc
        // is drawn. In the box (0, 0, 20, 10) with no inset, the point (20, 10) gives atan2(1, 1),
        // or 45 degrees, although it lies at about 27 degrees on screen.
        const double rx = std::max(0.5, (right - left) / 2.0 - inset), ry = std::max(0.5, (bottom - top) / 2.0 - inset);
        // On screen y grows downwards, so counter-clockwise is the negative direction for cairo.
        const double a1 = std::atan2((y1 - cy) / ry, (x1 - cx) / rx);
        const double a2 = std::atan2((y2 - cy) / ry, (x2 - cx) / rx);
        // Starting at the centre makes cairo add the first radius before the arc; closing the path
        // adds the second.
        cairo_move_to(cr, cx, cy);
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
        cairo_restore(cr);
        cairo_close_path(cr);
      },
      true);
  return true;
}

bool LineTo(DcHandle handle, int x, int y) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  DeviceContext& dc = *l.dc;
  const Point from = dc.state.position;
  // The position moves even when no pen draws, so the next LineTo starts from here.
  dc.state.position = Point{x, y};
  ObjectRecord* pen = ActivePen(dc);
  if (pen == nullptr) return true;
  const ObjectRecord pen_copy = *pen;
  const ColorRef color = PenColor(dc, pen_copy);
  DrawShape(dc, color, [&](cairo_t* cr) {
    SetColor(cr, color);
    // Thin lines are built from whole pixels to control exactly which ones are hit. The end pixel
    // is left out, so joined segments do not draw their shared point twice, which matters in XOR
    // mode.
    if (pen_copy.pen_width <= 1) {
      LinePixels(from.x, from.y, x, y, [&](int px, int py, int n) {
        if (DashOn(pen_copy.pen_style, n)) cairo_rectangle(cr, px, py, 1, 1);
      });
      cairo_fill(cr);
      return;
    }
    // Wide lines run between pixel centres, hence the half-pixel shift.
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    cairo_set_line_width(cr, pen_copy.pen_width);
    SetDashes(cr, pen_copy);
    cairo_stroke(cr);
  });
  return true;
}

bool PatBlt(DcHandle handle, int x, int y, int width, int height, uint32_t rop) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  DeviceContext& dc = *l.dc;
  // Negative sizes extend left or up: x = 10 with width = -4 covers 6 to 10.
  const Rect r{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
  switch (rop) {
    // Goes through a cairo source, so pattern brushes can paint too; the other operations here
    // work on pixel bytes with at most one colour.
    case kPatCopy: {
      CairoPtr cr = OpenCairo(dc);
      if (!cr) return true;
      cairo_rectangle(cr.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
      if (UseBrush(cr.get(), dc, dc.state.brush)) cairo_fill(cr.get());
      return true;
    }
    case 0x005A0049: {  // PATINVERT
      const ColorRef color = BrushColor(dc);
      ForEachPixel(dc, r, [&](uint8_t* p, int, int) { ApplyRop2(p, kR2XorPen, color); });
      return true;
    }
    case kDstInvert: ForEachPixel(dc, r, [](uint8_t* p, int, int) { ApplyRop2(p, kR2Not, 0); }); return true;
    case kBlackness: FillSolid(dc, r, 0); return true;
    case kWhiteness: FillSolid(dc, r, 0xFFFFFF); return true;
    // An unsupported operation is refused before any pixel changes.
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
}

bool DrawFocusRect(DcHandle handle, const Rect& rect) {
  Locked l(handle);
  if (l.dc == nullptr) return false;
  if (IsEmpty(rect)) return true;
  // Every other pixel of the one-pixel frame is inverted; each pixel is visited once, so a second
  // call takes the frame away again.
  auto dot = [](uint8_t* p, int x, int y) {
    // Parity comes from the logical position, so a repeated call hits the same pixels: (0, 0) and
    // (1, 1) are inverted, (1, 0) is not.
    if (((x + y) & 1) == 0) ApplyRop2(p, kR2Not, 0);
  };
  const Rect& r = rect;
  ForEachPixel(*l.dc, Rect{r.left, r.top, r.right, r.top + 1}, dot);
  // In a rectangle one row high the bottom row is the top row, and a second pass would undo the
  // first. The right column has the same guard.
  if (r.bottom - r.top > 1) ForEachPixel(*l.dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, dot);
  // The columns leave out the first and last rows, which are already done.
  ForEachPixel(*l.dc, Rect{r.left, r.top + 1, r.left + 1, r.bottom - 1}, dot);
  if (r.right - r.left > 1) ForEachPixel(*l.dc, Rect{r.right - 1, r.top + 1, r.right, r.bottom - 1}, dot);
  return true;
}

bool DrawEdge(DcHandle handle, Rect* rect, uint32_t edge, uint32_t flags) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Locked l(handle);
  if (l.dc == nullptr) return false;
  // All the work is on a copy; the caller's rectangle changes only with kBfAdjust.
  Rect r = *rect;
  // Each border is a pair (top-left colour, bottom-right colour), the outer one first.
  struct Border {
    ColorRef top_left, bottom_right;
  };
  std::vector<Border> borders;
  const bool flat = (flags & kBfFlat) != 0, mono = (flags & kBfMono) != 0;
  auto plain = [&](ColorRef c) { return Border{c, c}; };
  // At most one outer and one inner border are made. Mono takes precedence over flat, and raised
  // over sunken when both bits are set.
  if (edge & (kBdrRaisedOuter | kBdrSunkenOuter)) {
    if (mono) borders.push_back(plain(SystemColor(kColorWindowFrame)));
    else if (flat) borders.push_back(plain(SystemColor(kColorBtnShadow)));
    else if (edge & kBdrRaisedOuter) borders.push_back({SystemColor(kColor3dLight), SystemColor(kColor3dDkShadow)});
    else borders.push_back({SystemColor(kColorBtnShadow), SystemColor(kColorBtnHighlight)});
  }
  if (edge & (kBdrRaisedInner | kBdrSunkenInner)) {
    if (mono || flat) borders.push_back(plain(SystemColor(kColorBtnFace)));
    else if (edge & kBdrRaisedInner) borders.push_back({SystemColor(kColorBtnHighlight), SystemColor(kColorBtnShadow)});
    else borders.push_back({SystemColor(kColor3dDkShadow), SystemColor(kColor3dLight)});
  }
  // Each border shrinks r by a pixel on the sides it drew, so the next one lies inside it. With
  // kEdgeRaised and kBfRect, (0, 0, 10, 10) gets lines at 0 and 9, then at 1 and 8, and r ends as
  // (2, 2, 8, 8).
  for (const Border& b : borders) {
    if (IsEmpty(r)) break;
    if (flags & kBfTop) FillSolid(*l.dc, Rect{r.left, r.top, r.right, r.top + 1}, b.top_left);
    if (flags & kBfLeft) FillSolid(*l.dc, Rect{r.left, r.top, r.left + 1, r.bottom}, b.top_left);
    // Bottom and right are drawn last, so the top-right and bottom-left corners take their colour
    // when all four sides are set.
    if (flags & kBfBottom) FillSolid(*l.dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, b.bottom_right);
    if (flags & kBfRight) FillSolid(*l.dc, Rect{r.right - 1, r.top, r.right, r.bottom}, b.bottom_right);
    if (flags & kBfTop) ++r.top;
    if (flags & kBfLeft) ++r.left;
    if (flags & kBfBottom) --r.bottom;
    if (flags & kBfRight) --r.right;
  }
  // Fills only what the borders left over.
  if ((flags & kBfMiddle) && !IsEmpty(r))
    FillSolid(*l.dc, r, mono ? SystemColor(kColorWindow) : SystemColor(kColorBtnFace));
  if (flags & kBfAdjust) *rect = r;
  return true;
}

bool GradientFill(DcHandle handle, const TriVertex* vertices, uint32_t vertex_count, const GradientRect* rects,
                  uint32_t rect_count, uint32_t mode) {
  if (vertices == nullptr || rects == nullptr || (mode != kGradientFillRectH && mode != kGradientFillRectV)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Locked l(handle);
  if (l.dc == nullptr) return false;
  for (uint32_t i = 0; i < rect_count; ++i) {
    // A bad index ends the call with failure, but rectangles earlier in the list are already
    // painted.
    if (rects[i].upper_left >= vertex_count || rects[i].lower_right >= vertex_count) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    TriVertex a = vertices[rects[i].upper_left], b = vertices[rects[i].lower_right];
    const Rect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    const bool horizontal = mode == kGradientFillRectH;
    // Colours run from the upper-left vertex's to the lower-right one's along x or y.
    const int from = horizontal ? a.x : a.y, to = horizontal ? b.x : b.y;
    // Negative when the first vertex lies right of or below the second. The ratio still runs from
    // a to b: from 10 to 0, position 5 gives -5 / -10 = 0.5.
    const int span = to - from;
    ForEachPixel(*l.dc, r, [&](uint8_t* p, int px, int py) {
      const int pos = horizontal ? px : py;
      // A zero span would otherwise divide by zero.
      const double t = span == 0 ? 0.0 : std::clamp((pos - from) / static_cast<double>(span), 0.0, 1.0);
      // Dividing by 256 brings 16-bit components down to bytes: halfway from 0 to 0xFF00 is 32640,
      // which gives 127.
      auto mix = [&](uint16_t c0, uint16_t c1) { return static_cast<uint8_t>((c0 + (c1 - c0) * t) / 256.0); };
      p[0] = mix(a.blue, b.blue);
      p[1] = mix(a.green, b.green);
      p[2] = mix(a.red, b.red);
      // The vertices' alpha is not used; the result is opaque.
      p[3] = 0xFF;
    });
  }
  return true;
}

ColorRef GetPixel(DcHandle handle, int x, int y) {
  Locked l(handle);
  if (l.dc == nullptr) return kClrInvalid;
  // Stays invalid when the pixel lies outside the drawable area, because the visitor is then not
  // called.
  ColorRef color = kClrInvalid;
  ForEachPixel(*l.dc, Rect{x, y, x + 1, y + 1}, [&](uint8_t* p, int, int) { color = Rgb(p[2], p[1], p[0]); });
  return color;
}

ColorRef SetPixel(DcHandle handle, int x, int y, ColorRef color) {
  Locked l(handle);
  if (l.dc == nullptr) return kClrInvalid;
  ColorRef set = kClrInvalid;
  ForEachPixel(*l.dc, Rect{x, y, x + 1, y + 1}, [&](uint8_t* p, int, int) {
    p[0] = BlueOf(color);
    p[1] = GreenOf(color);
    p[2] = RedOf(color);
    p[3] = 0xFF;
    // Clearing the top byte keeps a successful result distinct from kClrInvalid.
    set = color & 0xFFFFFF;
  });
  return set;
}

}  // namespace zr
