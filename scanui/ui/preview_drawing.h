// Draws the preview's view: an off-screen picture of the view's size, dark grey where there is no
// image, the shown part of the image scaled into it, then copied to the target in one piece.
//
// The scaling is done by cairo straight from the decoded pixels into the off-screen picture's
// own pixels: a drawing then costs one scaled paint and one copy, whatever the page's size. The
// picture is kept: while the image, the zoom, the shown part and the view's size stay the same
// (a repaint, a move that the scroll range stops), a drawing is the copy alone.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/gdi_types.h"
#include "scanui/ui/preview_image.h"
#include "scanui/ui/preview_view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace oramektwain {

class PreviewCanvas {
 public:
  PreviewCanvas() = default;
  ~PreviewCanvas();
  PreviewCanvas(const PreviewCanvas&) = delete;
  PreviewCanvas& operator=(const PreviewCanvas&) = delete;

  // Draws the view into `target` at (x, y). The image's size goes into `view` first (no image:
  // the sizes stay and the view is grey); the scroll is brought into range. False when nothing
  // could be drawn.
  bool Draw(zr::DcHandle target, int x, int y, PreviewView* view, PreviewImage* image);

 private:
  bool Prepare(int width, int height);
  void ReleaseBuffer();
  // The cairo surface over the decoded image's pixels, made again when the image changed.
  cairo_surface_t* ImageSurface(const zr::Image& image, uint64_t stamp);

  // What the picture in the buffer shows.
  struct Picture {
    uint64_t image_stamp = 0;  // 0: no image, grey only
    double zoom = 0;
    double x = 0;
    double y = 0;
    bool operator==(const Picture&) const = default;
  };

  zr::DcHandle buffer_dc_ = 0;
  zr::GdiObject buffer_ = 0;
  zr::GdiObject previous_buffer_ = 0;
  void* bits_ = nullptr;
  cairo_surface_t* buffer_surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* image_surface_ = nullptr;
  uint64_t image_surface_stamp_ = 0;
  std::optional<Picture> picture_;  // none: the buffer holds nothing drawn yet
};

}  // namespace oramektwain
