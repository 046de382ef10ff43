/*
 * Keeps the preview's geometry in three units: screen pixels, image pixels and whole millimetres.
 * A pointer position is converted through zoom and scroll into millimetres, kept as the frame, and
 * converted back when the frame is drawn. Changes of image size, zoom and scroll end in
 * ClampScroll, because the allowed scroll depends on them. A selection runs through Press, Drag
 * and Release; during the drag the frame may lie the wrong way round, and Release puts its edges
 * in order. StoreInto then writes frame and angle into the scan settings.
 */
#include "scanui/ui/preview_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace oramektwain {
namespace {

constexpr double kMmPerPixel = 25.4 / kPreviewDpi;
constexpr int32_t kMinFrameMm = 10;
constexpr int32_t kCornerReach = 5;  // pixels around the frame's corner that grab it

int32_t RoundMm(double mm) { return static_cast<int32_t>(mm + 0.5); }

// Widens one side of a frame narrower than 10 mm in the direction it was dragged, keeping it on
// an image `extent_mm` long and every edge at 0 or above.
void Widen(int32_t* from, int32_t* to, double extent_mm) {
  const int32_t size = *to - *from;
  // Sizes from -9 to 9 are widened; a size of 0 counts as dragged right or down.
  if (size < -(kMinFrameMm - 1) || size > kMinFrameMm - 1) {
    return;
  }
  const int32_t extent = RoundMm(extent_mm);
  if (size < 0) {
    *to = *from - kMinFrameMm;
    // Dragged from 6 to 2, the end would be -4, so the frame becomes 10 to 0; Release swaps the
    // edges afterwards.
    if (*to < 0) {
      *from = std::min(kMinFrameMm, std::max(extent, 0));
      *to = 0;
    }
  } else {
    *to = *from + kMinFrameMm;
    // From 212 to 215 on 215.9 mm the end would be 222, so the frame becomes 206 to 216. An image
    // shorter than 10 mm is covered whole.
    if (*to > extent_mm) {
      *to = std::max(extent, 0);
      *from = std::max(*to - kMinFrameMm, 0);
    }
  }
}

}  // namespace

double ZoomFactor(int percent) { return percent / 100.0 * 0.2; }

// Zooming in, 150 gives 200 and 400 stays 400; zooming out, 50 stays 50.
int NextZoomStep(int percent, bool zoom_in, int fallback) {
  for (size_t i = 0; i < kZoomSteps.size(); ++i) {
    if (kZoomSteps[i].percent != percent) {
      continue;
    }
    if (zoom_in) {
      return kZoomSteps[std::min(i + 1, kZoomSteps.size() - 1)].percent;
    }
    return kZoomSteps[i == 0 ? 0 : i - 1].percent;
  }
  return fallback;
}

// The assignment also sets the image size to 0 x 0, so Press finds no image until SetImageSize is
// called again.
void PreviewView::Reset(const zr::Rect& view, bool right_to_left) {
  *this = PreviewView();
  view_ = view;
  right_to_left_ = right_to_left;
}

void PreviewView::SetImageSize(int32_t width, int32_t height) {
  image_width_ = std::max(width, 0);
  image_height_ = std::max(height, 0);
  ClampScroll();
}

void PreviewView::SetZoomPercent(int percent) {
  zoom_percent_ = percent;
  zoom_ = ZoomFactor(percent);
  ClampScroll();
}

// A 1700 pixel image in a 300 pixel view at 0.2 gives 1700 - 1500 = 200. Negative when the image
// is smaller than the view.
double PreviewView::max_scroll_x() const { return image_width_ - view_.width() / zoom_; }
double PreviewView::max_scroll_y() const { return image_height_ - view_.height() / zoom_; }

void PreviewView::ClampScroll() {
  // The small image is tested first, so that a negative maximum is not taken as the scroll.
  if (image_width_ * zoom_ < view_.width() || scroll_x_ < 0) {
    scroll_x_ = 0;
  } else if (scroll_x_ > max_scroll_x()) {
    scroll_x_ = max_scroll_x();
  }
  if (image_height_ * zoom_ < view_.height() || scroll_y_ < 0) {
    scroll_y_ = 0;
  } else if (scroll_y_ > max_scroll_y()) {
    scroll_y_ = max_scroll_y();
  }
}

void PreviewView::ScrollTo(double x, double y) {
  scroll_x_ = x;
  scroll_y_ = y;
  ClampScroll();
}

void PreviewView::MoveBy(int32_t dx_screen, int32_t dy_screen) {
  // Dragging 10 pixels to the right at 0.2 lowers the scroll by 50 image pixels.
  ScrollTo(scroll_x_ - dx_screen / zoom_, scroll_y_ - dy_screen / zoom_);
}

void PreviewView::ZoomAt(zr::Point screen, bool zoom_in) {
  // The image point under the pointer must be taken before zoom and scroll change. In a 300 pixel
  // view at 0.2, a point 200 pixels in is image pixel 1000; at 0.3 the scroll becomes 1000 - 500 =
  // 500. At the last step the zoom stays, but the view is still centred.
  const double x = (screen.x - view_.left) / zoom_ + scroll_x_;
  const double y = (screen.y - view_.top) / zoom_ + scroll_y_;
  zoom_percent_ = NextZoomStep(zoom_percent_, zoom_in, zoom_percent_);
  zoom_ = ZoomFactor(zoom_percent_);
  ScrollTo(x - view_.width() / (2 * zoom_), y - view_.height() / (2 * zoom_));
}

PreviewView::Source PreviewView::SourceArea() const {
  // Right-to-left, scroll 0 shows the image's right end; the 0 covers an image narrower than the
  // view.
  const double x = right_to_left_ ? std::max(max_scroll_x() - scroll_x_, 0.0) : scroll_x_;
  return {x, scroll_y_, view_.width() / zoom_, view_.height() / zoom_};
}

zr::Point PreviewView::MmToScreen(double x_mm, double y_mm) const {
  // At 0.2, 25.4 mm are 200 image pixels and 40 screen pixels. An edge scrolled out of sight is
  // put on the view's border.
  const double x = (x_mm / kMmPerPixel - scroll_x_) * zoom_ + view_.left;
  const double y = (y_mm / kMmPerPixel - scroll_y_) * zoom_ + view_.top;
  return {static_cast<int32_t>(std::clamp(x, double(view_.left), double(view_.right))),
          static_cast<int32_t>(std::clamp(y, double(view_.top), double(view_.bottom)))};
}

int32_t PreviewView::ScreenToMmX(int32_t x) const { return RoundMm(((x - view_.left) / zoom_ + scroll_x_) * kMmPerPixel); }
int32_t PreviewView::ScreenToMmY(int32_t y) const { return RoundMm(((y - view_.top) / zoom_ + scroll_y_) * kMmPerPixel); }

zr::Point PreviewView::ImageEndOnScreen() const {
  const double x = (image_width_ - scroll_x_) * zoom_ + view_.left;
  const double y = (image_height_ - scroll_y_) * zoom_ + view_.top;
  return {static_cast<int32_t>(std::min(x, double(view_.right))), static_cast<int32_t>(std::min(y, double(view_.bottom)))};
}

bool PreviewView::OverImage(zr::Point screen) const {
  // For a 0 x 0 image the end is the view's own top-left corner, so no point passes.
  const zr::Point end = ImageEndOnScreen();
  return screen.x >= view_.left && screen.y >= view_.top && screen.x < view_.right && screen.y < view_.bottom &&
         screen.x < end.x && screen.y < end.y;
}

zr::Rect PreviewView::FrameOnScreen() const {
  const zr::Point a = MmToScreen(frame_.left, frame_.top);
  const zr::Point b = MmToScreen(frame_.right, frame_.bottom);
  return {a.x, a.y, b.x, b.y};
}

bool PreviewView::NearFrameCorner(zr::Point screen) const {
  if (!drawn_ || frame_.empty()) {
    return false;
  }
  const zr::Rect frame = FrameOnScreen();
  return std::abs(screen.x - frame.right) < kCornerReach && std::abs(screen.y - frame.bottom) < kCornerReach;
}

void PreviewView::Press(zr::Point screen) {
  // A drag whose button release never arrived is finished first.
  if (dragging_) {
    Release();
  }
  if (!OverImage(screen)) {
    return;
  }
  if (NearFrameCorner(screen)) {
    // The left and top edges stay; Drag measures the new size from the frame's top-left as shown.
    const zr::Rect frame = FrameOnScreen();
    anchor_ = {frame.left, frame.top};
  } else {
    frame_.left = frame_.right = ScreenToMmX(screen.x);
    frame_.top = frame_.bottom = ScreenToMmY(screen.y);
    anchor_ = screen;
    drawn_ = false;
  }
  pointer_ = screen;
  dragging_ = true;
  moved_ = false;
}

void PreviewView::Drag(zr::Point screen) {
  if (!dragging_) {
    return;
  }
  const zr::Point end = ImageEndOnScreen();
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // requires.
  pointer_.x = std::clamp(screen.x, view_.left, std::max(view_.left, std::min(view_.right, end.x)));
  pointer_.y = std::clamp(screen.y, view_.top, std::max(view_.top, std::min(view_.bottom, end.y)));
  // Dragging up or left gives a negative size, which lround rounds properly. 50 pixels at 0.2 are
  // 31.75 mm, stored as 32.
  frame_.right = frame_.left + static_cast<int32_t>(std::lround((pointer_.x - anchor_.x) / zoom_ * kMmPerPixel));
  frame_.bottom = frame_.top + static_cast<int32_t>(std::lround((pointer_.y - anchor_.y) / zoom_ * kMmPerPixel));
  moved_ = true;
  drawn_ = true;
}

void PreviewView::Release() {
  if (!dragging_) {
    return;
  }
  dragging_ = false;
  if (!moved_) {
    // This also removes an existing frame whose corner was pressed but not dragged.
    ClearFrame();
    return;
  }
  // Widening reads the drag's direction from the sign of the size, so it must come before the
  // swaps.
  Widen(&frame_.left, &frame_.right, width_mm());
  Widen(&frame_.top, &frame_.bottom, height_mm());
  if (frame_.left > frame_.right) {
    std::swap(frame_.left, frame_.right);
  }
  if (frame_.top > frame_.bottom) {
    std::swap(frame_.top, frame_.bottom);
  }
}

void PreviewView::Rotate(int degrees) {
  const double w = width_mm();
  const double h = height_mm();
  if (drawn_ && !frame_.empty()) {
    const MmFrame f = frame_;
    auto mm = [](double v) { return static_cast<int32_t>(v); };
    switch (degrees) {
      // A point (x, y) moves to (h - y, x). On a 215.9 x 279.4 mm image the frame 10, 20, 60, 100
      // becomes 179, 10, 259, 60.
      case 90: frame_ = {mm(h - f.bottom), f.left, mm(h - f.top), f.right}; break;
      case 270: frame_ = {f.top, mm(w - f.right), f.bottom, mm(w - f.left)}; break;
      case 180: frame_ = {mm(w - f.right), mm(h - f.bottom), mm(w - f.left), mm(h - f.top)}; break;
      default: return;
    }
  }
  if (degrees == 90 || degrees == 180 || degrees == 270) {
    angle_ = (angle_ + degrees) % 360;
  }
}

void PreviewView::StoreInto(ScanConfig* settings) const {
  MmFrame f = frame_;
  // Only a frame mirrors: an empty one would otherwise become a zero-wide strip at the far edge.
  if (right_to_left_ && !frame_.empty()) {
    // On 215.9 mm, edges 10 and 60 become 155 and 205; exchanging the two keeps left below right.
    const double w = width_mm();
    f.left = static_cast<int32_t>(w - frame_.right);
    f.right = static_cast<int32_t>(w - frame_.left);
  }
  if (!f.empty()) {
    settings->has_frame = 1;
    settings->left = f.left;
    settings->top = f.top;
    settings->right = f.right;
    settings->bottom = f.bottom;
  } else {
    settings->has_frame = 0;
    settings->left = settings->top = settings->right = settings->bottom = 0;
  }
  switch (angle_) {
    case 90: settings->rotation = 2; break;
    case 180: settings->rotation = 3; break;
    case 270: settings->rotation = 4; break;
    default: settings->rotation = 1; break;
  }
}

}  // namespace oramektwain
