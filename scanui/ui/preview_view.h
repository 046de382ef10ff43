// The geometry of the preview window: zoom, scroll, the selection frame in millimetres, the
// rotation angle, and what a scan request makes of them. No window or drawing here; the window
// feeds it pointer positions and sizes and draws what it says.
//
// The image is taken at 200 dots per inch. The zoom factor is screen pixels per image pixel: a
// zoom percentage p gives p / 100 x 0.2, so 100 % shows one screen pixel for five image pixels.
#pragma once

#include <array>
#include <cstdint>

#include "platform/window/window_types.h"
#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

struct ZoomStep {
  uint32_t string_id;
  int percent;
};
inline constexpr std::array<ZoomStep, 7> kZoomSteps{{
    {235, 50}, {236, 75}, {237, 100}, {238, 150}, {239, 200}, {240, 300}, {241, 400}}};
inline constexpr int kDefaultZoomPercent = 100;
inline constexpr double kPreviewDpi = 200.0;

double ZoomFactor(int percent);
// The step after `percent` in the chosen direction, staying at the ends; a percentage that is no
// step gives `fallback`.
int NextZoomStep(int percent, bool zoom_in, int fallback);

// The selection frame in whole millimetres; empty when all four edges are 0.
struct MmFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const MmFrame&) const = default;
};

class PreviewView {
 public:
  // Starts again: no frame, scroll at the origin, zoom 100 %, angle 0.
  void Reset(const zr::Rect& view, bool right_to_left);
  // The decoded image's size in pixels (0 x 0 while none could be read).
  void SetImageSize(int32_t width, int32_t height);

  const zr::Rect& view() const { return view_; }
  int32_t image_width() const { return image_width_; }
  int32_t image_height() const { return image_height_; }
  double width_mm() const { return image_width_ * 25.4 / kPreviewDpi; }
  double height_mm() const { return image_height_ * 25.4 / kPreviewDpi; }
  double zoom() const { return zoom_; }
  int zoom_percent() const { return zoom_percent_; }
  double scroll_x() const { return scroll_x_; }
  double scroll_y() const { return scroll_y_; }
  bool right_to_left() const { return right_to_left_; }

  // Zoom: keeps the scroll, brought into range.
  void SetZoomPercent(int percent);
  // Zooms one step and centres the view on a screen point of the view.
  void ZoomAt(zr::Point screen, bool zoom_in);
  // Scroll in image pixels, brought into range.
  void ScrollTo(double x, double y);
  // The move tool: the image follows the pointer.
  void MoveBy(int32_t dx_screen, int32_t dy_screen);
  void ClampScroll();
  double max_scroll_x() const;
  double max_scroll_y() const;
  // The part of the image shown, in image pixels: x, y, width, height (x mirrored when
  // right-to-left).
  struct Source {
    double x, y, width, height;
  };
  Source SourceArea() const;

  // Millimetres to a screen point of the view, clamped to it; screen to whole millimetres.
  zr::Point MmToScreen(double x_mm, double y_mm) const;
  int32_t ScreenToMmX(int32_t x) const;
  int32_t ScreenToMmY(int32_t y) const;
  // Whether a screen point lies in the view and over the image.
  bool OverImage(zr::Point screen) const;
  // The image's right and bottom edges on screen, limited to the view.
  zr::Point ImageEndOnScreen() const;

  // The selection tool. Press starts a frame at the point, or resizes the drawn frame when the
  // point is within 5 pixels of its bottom-right corner; Drag follows the pointer; Release ends
  // the drag (a press without a drag leaves no frame).
  void Press(zr::Point screen);
  void Drag(zr::Point screen);
  void Release();
  bool dragging() const { return dragging_; }
  bool NearFrameCorner(zr::Point screen) const;
  const MmFrame& frame() const { return frame_; }
  void ClearFrame() { frame_ = {}; drawn_ = false; }
  void SetFrame(const MmFrame& frame) { frame_ = frame; drawn_ = !frame.empty(); }
  // The frame's corners on screen as the rubber band shows them.
  zr::Rect FrameOnScreen() const;

  // Turns the angle (and a drawn frame) by 90, 180 or 270 degrees clockwise, with the image's size
  // before the turn.
  void Rotate(int degrees);
  int angle() const { return angle_; }
  // The turn that brings the image back to the angle 0.
  int ReverseTurn() const { return (360 - angle_) % 360; }

  // The frame and rotation a scan request stores in the settings record.
  void StoreInto(ScanConfig* settings) const;

 private:
  zr::Rect view_;
  bool right_to_left_ = false;
  int32_t image_width_ = 0;
  int32_t image_height_ = 0;
  int zoom_percent_ = kDefaultZoomPercent;
  double zoom_ = ZoomFactor(kDefaultZoomPercent);
  double scroll_x_ = 0;
  double scroll_y_ = 0;
  MmFrame frame_;
  bool drawn_ = false;     // a frame was drawn by a drag
  bool dragging_ = false;
  bool moved_ = false;     // the pointer moved since the press
  zr::Point anchor_;       // the frame's top-left on screen during a drag
  zr::Point pointer_;
  int angle_ = 0;
};

}  // namespace oramektwain
