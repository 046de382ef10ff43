// How the standard controls draw themselves in the plain look: one paint pass per WM_PAINT, and
// the pieces several controls share (3-D faces, arrows, check boxes, pictures, text in the
// control's colours). Everything goes through the drawing layer's own calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/window/window_manager.h"

namespace zr::controls {

enum class ArrowDirection { kUp, kDown, kLeft, kRight };

// One WM_PAINT of a control: BeginPaint, the parent's colours through `color_message` (a
// WM_CTLCOLOR*, 0 for none; the plain look's colours when the parent gives no brush), the control's
// font (`font`, or the default GUI font) selected and a transparent text background. EndPaint runs
// when the object goes.
class ControlPaint {
 public:
  ControlPaint(WindowHandle control, uint32_t color_message, uint64_t font);
  ~ControlPaint();
  ControlPaint(const ControlPaint&) = delete;
  ControlPaint& operator=(const ControlPaint&) = delete;

  DcHandle dc() const { return dc_; }
  WindowHandle control() const { return control_; }
  const Rect& client() const { return client_; }
  bool enabled() const { return enabled_; }
  // Right to left: the control's own layout, or the one of the window it sits in.
  bool mirrored() const { return mirrored_; }
  // The brush the parent chose for the background.
  GdiObject background() const { return brush_; }
  // The text colour the parent chose; grey for a disabled control.
  ColorRef text_color() const { return text_color_; }
  void FillBackground() const;
  // `rect` laid out left to right, flipped within the client area when the control is mirrored.
  Rect Place(const Rect& rect) const;
  // Text in the text colour (or `color`), left and right alignment swapped when mirrored.
  int Text(std::u16string_view text, Rect rect, uint32_t format) const;
  int Text(std::u16string_view text, Rect rect, uint32_t format, ColorRef color) const;

 private:
  WindowHandle control_ = 0;
  DcHandle dc_ = 0;
  Rect client_;
  Rect paint_area_;
  bool erase_ = false;
  bool enabled_ = true;
  bool mirrored_ = false;
  GdiObject brush_ = 0;
  GdiObject previous_font_ = 0;
  ColorRef text_color_ = 0;
};

// Whether a window is laid out right to left: its own WS_EX_LAYOUTRTL or its parent's.
bool IsMirrored(WindowHandle window);
// The side of a check box or radio circle, and of an arrow button's glyph, for a font: it grows
// with the dialog's DPI through the font's height.
int GlyphSize(uint64_t font);

void FillColor(DcHandle dc, const Rect& rect, ColorRef color);
// A button face: raised, or sunken when pushed.
void DrawFace(DcHandle dc, const Rect& rect, bool pushed);
// A field's sunken frame around `rect`, filled with `fill`; `rect` shrinks to the inside.
void DrawField(DcHandle dc, Rect* rect, ColorRef fill);
// A solid triangle pointing `direction`, centred in `box`.
void DrawArrow(DcHandle dc, const Rect& box, ArrowDirection direction, ColorRef color);
// A scroll arrow button: a face with its arrow, greyed when disabled.
void DrawArrowButton(DcHandle dc, const Rect& box, ArrowDirection direction, bool pushed, bool enabled);
// A check box square in `box`: BST_CHECKED draws the tick, BST_INDETERMINATE a greyed tick.
void DrawCheckBox(DcHandle dc, const Rect& box, uint32_t check, bool enabled);
// A radio button circle in `box`, with its dot when checked.
void DrawRadio(DcHandle dc, const Rect& box, bool checked, bool enabled);
// A dotted grey line from `from` to `to` (horizontal or vertical), as a tree's lines.
void DrawDottedLine(DcHandle dc, Point from, Point to);
// A tree's expand button centred on `center`: a framed box with '-' (expanded) or '+'.
void DrawExpandButton(DcHandle dc, Point center, bool expanded);
// A bitmap's size; false when `bitmap` is no bitmap.
bool PictureSize(GdiObject bitmap, Size* size);
// Draws a bitmap with its top-left corner at `at` (alpha-blended when it has an alpha channel).
bool DrawPicture(DcHandle dc, GdiObject bitmap, Point at);
// Whether `icon` is one of the system's icons (IDI_APPLICATION .. IDI_ASTERISK).
bool IsSystemIcon(uint64_t icon);
// A system icon drawn in `box` (sized to the box).
void DrawSystemIcon(DcHandle dc, const Rect& box, uint64_t icon);

}  // namespace zr::controls
