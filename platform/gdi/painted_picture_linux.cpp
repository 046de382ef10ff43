/*
 * Runs the caller's painting callback on an in-memory cairo surface and saves the result. PNG goes
 * straight through cairo's own writer, while BMP first copies the pixels into an Image for
 * WriteBmpFile.
 */
#include "platform/gdi/painted_picture.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/image/image.h"

namespace zr {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The surface's rows as they lie in memory: BGRA on little-endian machines, as Image keeps them.
Image SurfaceImage(cairo_surface_t* surface) {
  // cairo may still hold drawing back, so it is flushed before the memory is read directly.
  cairo_surface_flush(surface);
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.bgra.resize(image.stride() * static_cast<size_t>(image.height));
  // cairo picks its own stride, so each row is copied separately. A surface without data leaves
  // the buffer zeroed.
  for (int row = 0; data != nullptr && row < image.height; ++row)
    std::copy_n(data + static_cast<ptrdiff_t>(row) * stride, image.stride(),
                image.bgra.begin() + static_cast<ptrdiff_t>(row * image.stride()));
  return image;
}

}  // namespace

bool WritePaintedPicture(const std::filesystem::path& file, int width, int height, bool png,
                         const std::function<void(cairo_t*)>& paint) {
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(png ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
  {
    // The inner block ends the context before the surface is read or written.
    const std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    paint(cr.get());
  }
  if (png)
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
  return WriteBmpFile(file.string(), SurfaceImage(surface.get()), 24);
}

}  // namespace zr
