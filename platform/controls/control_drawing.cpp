/*
 * Supplies the paint pass and the drawing pieces that controls share. A ControlPaint opens the
 * paint in its constructor, settles brush, colours and font there, and closes the paint in its
 * destructor, so drawing belongs within its lifetime. The free functions take a device context and
 * build on each other: solid rectangles make arrows, ticks and dots, and an arrow button is a face
 * plus an arrow. Objects selected into a context are put back before they are deleted.
 */
#include "platform/controls/control_drawing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/window_paint.h"

namespace zr::controls {

namespace {

// Left alignment has no bit of its own, so a format without the right flag counts as left and
// gains it, while one with the flag loses it. Centred text is returned unchanged.
uint32_t Mirrored(uint32_t format) {
  if (format & kDtCenter)
    return format;
  return (format & kDtRight) ? (format & ~kDtRight) : (format | kDtRight);
}

// A pen and brush of one colour selected for a shape, put back afterwards.
class SolidTools {
 public:
  SolidTools(DcHandle dc, ColorRef pen, ColorRef brush) : dc_(dc) {
    pen_ = CreatePen(kPsSolid, 1, pen);
    brush_ = CreateSolidBrush(brush);
    // SelectObject returns the object it replaces, which the destructor needs to restore the
    // context.
    old_pen_ = SelectObject(dc, pen_);
    old_brush_ = SelectObject(dc, brush_);
  }
  ~SolidTools() {
    // The old objects go back first, because GDI objects must not be deleted while selected in a
    // device context.
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
  }
  SolidTools(const SolidTools&) = delete;
  SolidTools& operator=(const SolidTools&) = delete;

 private:
  DcHandle dc_;
  GdiObject pen_ = 0, brush_ = 0, old_pen_ = 0, old_brush_ = 0;
};

}  // namespace

// The order matters: default colours are set first, the parent may then change them on the same
// context while answering the colour message, and the result is read back afterwards. Without a
// device context it stops early, with client area, enabled state and direction already filled in.
ControlPaint::ControlPaint(WindowHandle control, uint32_t color_message, uint64_t font) : control_(control) {
  PaintStruct paint;
  dc_ = BeginPaint(control, &paint);
  paint_area_ = paint.paint;
  erase_ = paint.erase;
  GetClientRect(control, &client_);
  enabled_ = IsWindowEnabled(control);
  mirrored_ = IsMirrored(control);
  if (!dc_)
    return;
  SetTextColor(dc_, GetSysColor(kColorWindowText));
  SetBkColor(dc_, GetSysColor(kColorBtnFace));
  const WindowHandle parent = GetParent(control);
  if (parent && color_message)
    brush_ = static_cast<GdiObject>(SendMessage(parent, color_message, dc_, static_cast<LParam>(control)));
  // A hollow brush from the parent leaves the background alone: what the parent drew shows through.
  if (brush_ && brush_ == GetStockObject(kNullBrush))
    ClearToTransparent(dc_);
  if (!brush_)
    brush_ = window_paint::ControlColorBrush(color_message ? color_message : WM_CTLCOLORSTATIC, dc_);
  // SetTextColor returns the previous colour, so setting 0 here is a way to read what the parent
  // chose; the next line puts it back. A disabled control ignores the parent's choice and uses
  // grey.
  text_color_ = enabled_ ? SetTextColor(dc_, 0) : GetSysColor(kColorGrayText);
  SetTextColor(dc_, text_color_);
  SetBkMode(dc_, kTransparent);
  previous_font_ = SelectObject(dc_, FontOrDefault(font));
}

// EndPaint needs the values BeginPaint gave, so a PaintStruct is rebuilt from the saved fields.
// The font is put back before the context is released.
ControlPaint::~ControlPaint() {
  if (dc_)
    SelectObject(dc_, previous_font_);
  PaintStruct paint;
  paint.dc = dc_;
  paint.paint = paint_area_;
  paint.erase = erase_;
  EndPaint(control_, &paint);
}

// An ordinary brush simply fills the client area. With the hollow brush, the parent's pixels are
// copied in instead; if the window is not a child or a rectangle cannot be read, nothing is drawn.
void ControlPaint::FillBackground() const {
  if (brush_ != GetStockObject(kNullBrush)) {
    FillRect(dc_, client_, brush_);
    return;
  }
  // The parent wants the control see-through: what the parent drew under it shows.
  const WindowHandle parent = GetParent(control_);
  Rect mine, under;
  if (!parent || !(Style(control_) & WS_CHILD) || !GetWindowRect(control_, &mine) || !GetWindowRect(parent, &under))
    return;
  // The parent paints first when it is waiting to (and runs on this thread).
  if (GetWindowThreadProcessId(parent, nullptr) == GetCurrentThreadId())
    UpdateWindow(parent);
  // Both rectangles are where the windows show on the screen (mirroring included).
  const DcHandle source = GetDC(parent);
  if (source) {
    BitBlt(dc_, client_.left, client_.top, client_.width(), client_.height(), source, mine.left - under.left,
           mine.top - under.top, kSrcCopy);
    ReleaseDC(parent, source);
  }
}

// Left and right swap roles, so the width is kept. In a client area from 0 to 100, a rectangle
// from 2 to 10 becomes 90 to 98.
Rect ControlPaint::Place(const Rect& rect) const {
  if (!mirrored_)
    return rect;
  return Rect{client_.right - (rect.right - client_.left), rect.top,
              client_.right - (rect.left - client_.left), rect.bottom};
}

int ControlPaint::Text(std::u16string_view text, Rect rect, uint32_t format) const {
  return Text(text, rect, format, text_color_);
}

// The view need not end in a null, so a terminated copy is passed along with its length. `rect` is
// taken by value, so the caller's rectangle stays as it was. The colour stays set on the context
// afterwards.
int ControlPaint::Text(std::u16string_view text, Rect rect, uint32_t format, ColorRef color) const {
  const std::u16string copy(text);
  SetTextColor(dc_, color);
  return DrawTextW(dc_, copy.c_str(), static_cast<int>(copy.size()), &rect,
                   mirrored_ ? Mirrored(format) : format);
}

// Just one level up is checked, and only for child windows: for a popup, GetParent can return the
// owner, whose direction should not count.
bool IsMirrored(WindowHandle window) {
  const auto layout_rtl = [](WindowHandle w) {
    return w && (static_cast<uint64_t>(GetWindowLongPtr(w, GWL_EXSTYLE)) & WS_EX_LAYOUTRTL) != 0;
  };
  return layout_rtl(window) || ((Style(window) & WS_CHILD) && layout_rtl(GetParent(window)));
}

// Text 16 pixels high gives a glyph of 14; small fonts stop at 9 so the shape stays recognisable.
int GlyphSize(uint64_t font) {
  return std::max(9, FontTextHeight(font) - 2);
}

void FillColor(DcHandle dc, const Rect& rect, ColorRef color) {
  FillSolid(dc, rect, color);
}

void DrawFace(DcHandle dc, const Rect& rect, bool pushed) {
  FillRect(dc, rect, GetSysColorBrush(kColorBtnFace));
  Rect edge = rect;
  DrawEdge(dc, &edge, pushed ? kEdgeSunken : kEdgeRaised, kBfRect);
}

// The fill comes first so that the edge is drawn over it; kBfAdjust then makes DrawEdge shrink
// `rect` to the area inside the border.
void DrawField(DcHandle dc, Rect* rect, ColorRef fill) {
  FillColor(dc, *rect, fill);
  DrawEdge(dc, rect, kEdgeSunken, kBfRect | kBfAdjust);
}

void DrawArrow(DcHandle dc, const Rect& box, ArrowDirection direction, ColorRef color) {
  const bool vertical = direction == ArrowDirection::kUp || direction == ArrowDirection::kDown;
  // `across` is measured along the triangle's base and `along` in the direction it points, so one
  // size formula serves all four directions.
  const int across = vertical ? box.width() : box.height();
  const int along = vertical ? box.height() : box.width();
  // A triangle whose base is `half * 2 - 1` pixels wide and `half` pixels deep.
  const int half = std::max(1, std::min((across - 2) / 2, along - 2) / 2 + 1);
  // For a 13 by 13 box `half` is min(11 / 2, 11) / 2 + 1 = 3: a base of 5 pixels, then 3, then 1.
  // A tiny box still gets one pixel.
  const int cx = box.left + box.width() / 2;
  const int cy = box.top + box.height() / 2;
  for (int i = 0; i < half; ++i) {
    // Down and right start at the base and narrow, so they use `width`; up and left start at the
    // tip and widen, so they use `i`.
    const int width = half - 1 - i;  // half-width of this row of the triangle
    switch (direction) {
      case ArrowDirection::kUp:
        FillColor(dc, Rect{cx - i, cy - half / 2 + i, cx + i + 1, cy - half / 2 + i + 1}, color);
        break;
      case ArrowDirection::kDown:
        FillColor(dc, Rect{cx - width, cy - half / 2 + i, cx + width + 1, cy - half / 2 + i + 1}, color);
        break;
      case ArrowDirection::kLeft:
        FillColor(dc, Rect{cx - half / 2 + i, cy - i, cx - half / 2 + i + 1, cy + i + 1}, color);
        break;
      case ArrowDirection::kRight:
        FillColor(dc, Rect{cx - half / 2 + i, cy - width, cx - half / 2 + i + 1, cy + width + 1}, color);
        break;
    }
  }
}

void DrawArrowButton(DcHandle dc, const Rect& box, ArrowDirection direction, bool pushed, bool enabled) {
  DrawFace(dc, box, pushed);
  // The inset keeps the arrow off the two-pixel edge; a pushed button moves it one pixel right and
  // down to look pressed.
  Rect glyph{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
  if (pushed)
    glyph = Rect{glyph.left + 1, glyph.top + 1, glyph.right + 1, glyph.bottom + 1};
  DrawArrow(dc, glyph, direction, GetSysColor(enabled ? kColorBtnText : kColorGrayText));
}

// DrawField shrinks `inside`, and the tick is sized from what remains. The greyed face background
// serves both the disabled and the indeterminate state.
void DrawCheckBox(DcHandle dc, const Rect& box, uint32_t check, bool enabled) {
  Rect inside = box;
  DrawField(dc, &inside, GetSysColor(enabled && check != BST_INDETERMINATE ? kColorWindow : kColorBtnFace));
  if (check == BST_UNCHECKED)
    return;
  const ColorRef color = GetSysColor(enabled && check == BST_CHECKED ? kColorWindowText : kColorGrayText);
  // The tick: a short stroke down to the right, then a long one up to the right, 3 pixels thick.
  const int size = std::min(inside.width(), inside.height());
  // With 9 pixels inside, the tick starts at column 1, its lowest point is at row 7, the short leg
  // is 3 and the long leg 4, so it ends at column 8. The minimums keep it visible in small boxes.
  const int left = inside.left + std::max(1, size / 6);
  const int bottom = inside.top + size - std::max(2, size / 4);
  const int short_leg = std::max(2, size / 3);
  const int long_leg = std::max(3, size - 2 * std::max(1, size / 6) - short_leg);
  // Both loops include their end value, so the two strokes meet in the column at `left +
  // short_leg`.
  for (int i = 0; i <= short_leg; ++i)
    FillColor(dc, Rect{left + i, bottom - short_leg + i - 2, left + i + 1, bottom - short_leg + i + 1},
              color);
  for (int i = 0; i <= long_leg; ++i)
    FillColor(dc, Rect{left + short_leg + i, bottom - i - 2, left + short_leg + i + 1, bottom - i + 1},
              color);
}

void DrawRadio(DcHandle dc, const Rect& box, bool checked, bool enabled) {
  {
    // The inner scope puts the outline's pen and brush back before the dot's are selected.
    SolidTools tools(dc, GetSysColor(kColorBtnShadow), GetSysColor(enabled ? kColorWindow : kColorBtnFace));
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
  }
  if (!checked)
    return;
  // A circle 13 pixels wide gets an inset of 4, leaving a dot 5 wide.
  const int inset = std::max(3, box.width() / 3);
  const ColorRef dot = GetSysColor(enabled ? kColorWindowText : kColorGrayText);
  SolidTools tools(dc, dot, dot);
  Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
}

void DrawDottedLine(DcHandle dc, Point from, Point to) {
  const ColorRef color = GetSysColor(kColorBtnShadow);
  const bool vertical = from.x == to.x;
  const int start = vertical ? std::min(from.y, to.y) : std::min(from.x, to.x);
  const int end = vertical ? std::max(from.y, to.y) : std::max(from.x, to.x);
  // Dots fall on even coordinates whatever the start, so segments that meet keep one rhythm. From
  // 3 to 9 they land on 4, 6 and 8; the end itself is excluded.
  for (int at = start + ((start & 1) ? 1 : 0); at < end; at += 2)
    FillColor(dc, vertical ? Rect{from.x, at, from.x + 1, at + 1} : Rect{at, from.y, at + 1, from.y + 1},
              color);
}

// The box is 9 by 9 pixels with `center` in the middle. The horizontal bar is shared by both
// signs; a collapsed node adds the vertical one.
void DrawExpandButton(DcHandle dc, Point center, bool expanded) {
  const Rect box{center.x - 4, center.y - 4, center.x + 5, center.y + 5};
  FillColor(dc, box, GetSysColor(kColorWindow));
  FrameRect(dc, box, GetSysColorBrush(kColorBtnShadow));
  const ColorRef ink = GetSysColor(kColorWindowText);
  FillColor(dc, Rect{center.x - 2, center.y, center.x + 3, center.y + 1}, ink);
  if (!expanded)
    FillColor(dc, Rect{center.x, center.y - 2, center.x + 1, center.y + 3}, ink);
}

bool PictureSize(GdiObject bitmap, Size* size) {
  return bitmap && GetBitmapSize(bitmap, size) && size->cx > 0 && size->cy > 0;
}

// Returns false when the bitmap has no usable size, cannot be selected into the memory context, or
// the copy itself fails.
bool DrawPicture(DcHandle dc, GdiObject bitmap, Point at) {
  Size size;
  if (!PictureSize(bitmap, &size))
    return false;
  // A 32-bit picture with some transparency is blended; one whose alpha is all 0 or all 255 is copied.
  BitmapDescription description;
  bool blend = false;
  // The pixel pointer is set just for bitmaps whose bits are directly in memory; others keep
  // `blend` false and are copied.
  if (GetObjectW(bitmap, sizeof(description), &description) && description.bits &&
      description.bits_pixel == 32) {
    const auto* pixels = static_cast<const uint8_t*>(description.bits);
    const size_t count = static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy);
    bool any_seen = false, any_clear = false;
    // Alpha is the fourth byte of each pixel. `any_seen` records one that is not 0 and `any_clear`
    // one that is not 255, and the scan stops once both are true. Alphas 0 and 255 together, or a
    // single 128, are enough to blend.
    for (size_t i = 0; i < count && !(any_seen && any_clear); ++i) {
      const uint8_t alpha = pixels[i * 4 + 3];
      any_seen = any_seen || alpha != 0;
      any_clear = any_clear || alpha != 255;
    }
    blend = any_seen && any_clear;
  }
  const DcHandle memory = CreateCompatibleDC(dc);
  const GdiObject previous = SelectObject(memory, bitmap);
  bool drawn = false;
  if (previous) {
    if (blend) {
      BlendFunction function;
      function.alpha_format = kAcSrcAlpha;
      drawn = AlphaBlend(dc, at.x, at.y, size.cx, size.cy, memory, 0, 0, size.cx, size.cy, function);
    } else {
      drawn = BitBlt(dc, at.x, at.y, size.cx, size.cy, memory, 0, 0, kSrcCopy);
    }
    // The bitmap is released from the memory context before that is deleted, so the caller can
    // select it elsewhere.
    SelectObject(memory, previous);
  }
  DeleteDC(memory);
  return drawn;
}

// The range test relies on the IDI_ values being consecutive.
bool IsSystemIcon(uint64_t icon) {
  return icon >= IDI_APPLICATION && icon <= IDI_ASTERISK;
}

void DrawSystemIcon(DcHandle dc, const Rect& box, uint64_t icon) {
  // The icon is a square as large as fits, placed at the box's top-left corner rather than
  // centred.
  const int side = std::min(box.width(), box.height());
  const Rect square{box.left, box.top, box.left + side, box.top + side};
  std::u16string mark;
  ColorRef fill = Rgb(0, 0, 192), ink = Rgb(255, 255, 255);
  if (icon == IDI_EXCLAMATION) {
    // A yellow triangle with a black '!'.
    fill = Rgb(255, 204, 0);
    ink = Rgb(0, 0, 0);
    for (int row = 0; row < side; ++row) {
      // The half-width grows by one every two rows, so the widths run 1, 1, 3, 3 and so on; at a
      // side of 32 the last row is 31 wide.
      const int half = row / 2;
      FillColor(dc,
                Rect{square.left + side / 2 - half, square.top + row, square.left + side / 2 + half + 1,
                     square.top + row + 1},
                fill);
    }
    mark = u"!";
  } else if (icon == IDI_APPLICATION) {
    FillColor(dc, square, Rgb(255, 255, 255));
    FrameRect(dc, square, GetStockObject(kBlackBrush));
    FillColor(dc, Rect{square.left + 1, square.top + 1, square.right - 1, square.top + std::max(2, side / 5)},
              Rgb(0, 0, 128));
    return;
  } else {
    // An icon that is neither the hand nor the question mark falls through to the blue 'i'.
    fill = icon == IDI_HAND ? Rgb(204, 0, 0) : Rgb(0, 64, 192);
    mark = icon == IDI_HAND ? u"\u00d7" : icon == IDI_QUESTION ? u"?" : u"i";
    SolidTools tools(dc, fill, fill);
    Ellipse(dc, square.left, square.top, square.right, square.bottom);
  }
  LogFont log;
  // A negative height asks for the character height without internal leading. A side of 32 gives
  // -21.
  log.height = -std::max(6, side * 2 / 3);
  log.weight = 700;
  const GdiObject font = CreateFontIndirectW(log);
  const GdiObject previous = SelectObject(dc, font);
  const int old_mode = SetBkMode(dc, kTransparent);
  const ColorRef old_color = SetTextColor(dc, ink);
  Rect text = square;
  if (icon == IDI_EXCLAMATION)
    text.top += side / 6;
  DrawTextW(dc, mark.c_str(), -1, &text, kDtSingleLine | kDtCenter | kDtVCenter | kDtNoPrefix);
  // Colour, mode and font are restored so the caller's context is unchanged, and the font is
  // deselected before it is deleted.
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
  SelectObject(dc, previous);
  DeleteObject(font);
}

}  // namespace zr::controls
