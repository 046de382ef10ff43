// CCustomButton: a skinned push button. It subclasses an ordinary BUTTON control and paints it
// itself, as a vertical gradient in a frame (style 1) or as a three-piece bitmap (style 2), with
// the caption on top. The object finds itself from the window through the property "CusBtn".
// Bitmaps and fonts are borrowed: the button never frees them.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {

inline constexpr char16_t kCustomButtonProperty[] = u"CusBtn";

class CCustomButton {
 public:
  static constexpr int kStyleGradient = 1;
  static constexpr int kStyleThreePiece = 2;

  CCustomButton() = default;
  ~CCustomButton();
  CCustomButton(const CCustomButton&) = delete;
  CCustomButton& operator=(const CCustomButton&) = delete;

  // Subclasses the button; false (and not subclassed) when the property cannot be set.
  bool Attach(WindowHandle button);
  // Restores the previous procedure; false when not attached.
  bool Detach();
  bool IsAttached() const { return attached_; }

  void SetStyle(int style) { style_ = style; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  void SetBitmaps(GdiObject left, GdiObject middle, GdiObject right);
  void SetDisabledBitmaps(GdiObject left, GdiObject middle, GdiObject right);
  void SetFont(GdiObject font) { font_ = font; }
  void SetTitleFont(GdiObject font) { title_font_ = font; }
  void SetColors(ColorRef top, ColorRef bottom, ColorRef frame);
  void SetTextColors(ColorRef text, ColorRef disabled_text);

  WindowHandle window() const { return window_; }
  bool disabled() const { return disabled_; }
  bool hover() const { return hover_; }
  bool pushed() const { return pushed_; }
  bool focused() const { return focus_; }

  static LResult WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

 private:
  LResult Handle(uint32_t message, WParam wparam, LParam lparam);
  LResult Previous(uint32_t message, WParam wparam, LParam lparam);
  // False when this style cannot be painted here (the previous procedure paints the button).
  bool OnPaint();
  bool CanPaint() const;
  void PaintGradient(DcHandle dc, int width, int height);
  void PaintThreePiece(DcHandle dc, int width, int height);
  void DrawCaption(DcHandle dc, const Rect& rect, GdiObject font, ColorRef color);
  void RedrawNow();

  WindowProcedure previous_;
  WindowHandle window_ = 0;
  bool hover_ = false;
  bool pushed_ = false;
  bool disabled_ = false;
  bool focus_ = false;
  bool attached_ = false;
  bool cues_hidden_ = false;
  int style_ = 0;
  GdiObject left_ = 0, middle_ = 0, right_ = 0;
  GdiObject disabled_left_ = 0, disabled_middle_ = 0, disabled_right_ = 0;
  GdiObject font_ = 0;
  GdiObject title_font_ = 0;
  ColorRef text_color_ = 0;
  ColorRef disabled_text_color_ = 0x808080;
  ColorRef top_color_ = 0xFFFFFF;
  ColorRef bottom_color_ = 0xFFFFFF;
  ColorRef frame_color_ = kClrInvalid;
};

}  // namespace zr::wizard
