/*
 * Paints the preview into a memory bitmap that GDI and cairo share, then copies it to the target.
 * Draw gets the buffer ready, has the image decoded, wraps its pixels in a cairo surface and
 * repaints the buffer when the wanted Picture differs from the kept one. The image's stamp ties
 * the caches together: a new stamp makes both the surface and the picture stale.
 */
#include "scanui/ui/preview_drawing.h"

#include <cairo.h>

#include "platform/gdi/gdi.h"

namespace oramektwain {

PreviewCanvas::~PreviewCanvas() {
  if (image_surface_ != nullptr) {
    cairo_surface_destroy(image_surface_);
  }
  ReleaseBuffer();
  if (buffer_dc_ != 0) {
    zr::DeleteDC(buffer_dc_);
  }
}

void PreviewCanvas::ReleaseBuffer() {
  // The surface points into the bitmap's memory, so it goes first; a bitmap can't be deleted while
  // selected, so the dc gets its former one back before that.
  if (buffer_surface_ != nullptr) {
    cairo_surface_destroy(buffer_surface_);
    buffer_surface_ = nullptr;
  }
  if (buffer_ != 0) {
    zr::SelectObject(buffer_dc_, previous_buffer_);
    zr::DeleteObject(buffer_);
    buffer_ = 0;
  }
  bits_ = nullptr;
  picture_.reset();
}

bool PreviewCanvas::Prepare(int width, int height) {
  if (buffer_dc_ == 0) {
    buffer_dc_ = zr::CreateCompatibleDC(0);
    if (buffer_dc_ == 0) {
      return false;
    }
  }
  if (buffer_ != 0 && width == width_ && height == height_) {
    return true;
  }
  ReleaseBuffer();
  zr::BitmapInfoHeader header;
  header.width = width;
  // A negative height makes the rows run from the top down, as cairo expects them.
  header.height = -height;
  header.bit_count = 32;
  void* bits = nullptr;
  const zr::GdiObject bitmap = zr::CreateDIBSection(buffer_dc_, header, &bits);
  if (bitmap == 0 || bits == nullptr) {
    return false;
  }
  previous_buffer_ = zr::SelectObject(buffer_dc_, bitmap);
  buffer_ = bitmap;
  bits_ = bits;
  buffer_surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), CAIRO_FORMAT_RGB24, width,
                                                        height, width * 4);
  width_ = width;
  height_ = height;
  return cairo_surface_status(buffer_surface_) == CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* PreviewCanvas::ImageSurface(const zr::Image& image, uint64_t stamp) {
  if (image_surface_ != nullptr && image_surface_stamp_ == stamp) {
    return image_surface_;
  }
  if (image_surface_ != nullptr) {
    cairo_surface_destroy(image_surface_);
  }
  // The surface borrows the decoded pixels without copying them; it serves as a source, so they
  // are not written to.
  image_surface_ = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.bgra.data()), CAIRO_FORMAT_RGB24,
                                                       image.width, image.height, static_cast<int>(image.stride()));
  image_surface_stamp_ = stamp;
  return image_surface_;
}

bool PreviewCanvas::Draw(zr::DcHandle target, int x, int y, PreviewView* view, PreviewImage* image) {
  const int width = view->view().width();
  const int height = view->view().height();
  if (width <= 0 || height <= 0 || !Prepare(width, height)) {
    return false;
  }
  // Load comes before stamp(), because decoding a changed file gives the image a new stamp.
  const zr::Image* decoded = image->Load();
  cairo_surface_t* source = nullptr;
  Picture wanted;
  if (decoded != nullptr) {
    view->SetImageSize(decoded->width, decoded->height);
    source = ImageSurface(*decoded, image->stamp());
    if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
      const PreviewView::Source area = view->SourceArea();
      wanted = {image->stamp(), view->zoom(), area.x, area.y};
    } else {
      source = nullptr;
    }
  } else {
    view->ClampScroll();
  }
  if (picture_ != wanted) {
    picture_.reset();
    cairo_t* cr = cairo_create(buffer_surface_);
    cairo_set_source_rgb(cr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);  // the dark grey stock brush
    cairo_paint(cr);
    if (source != nullptr) {
      cairo_scale(cr, wanted.zoom, wanted.zoom);
      // The offset is in image pixels and is scaled too: at zoom 0.5 with x at 100, image column
      // 300 lands on column 100.
      cairo_set_source_surface(cr, source, -wanted.x, -wanted.y);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
      cairo_paint(cr);
    }
    const bool painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(buffer_surface_);
    // After a failed paint picture_ stays empty, so the next call paints again.
    if (painted) {
      picture_ = wanted;
    }
  }
  return zr::BitBlt(target, x, y, width, height, buffer_dc_, 0, 0, zr::kSrcCopy);
}

}  // namespace oramektwain
