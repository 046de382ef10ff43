// PNG through libpng's simplified interface, which keeps its error jumps inside libpng.
#include <png.h>

#include <new>

#include "platform/image/image.h"

namespace zr {

// Decoding has two steps: libpng first reads the header, whose size is checked, and then writes
// BGRA pixels into a buffer allocated here. Each exit after the first step frees the png_image,
// and *out changes only on success.
ImageStatus DecodePng(const uint8_t* data, size_t size, Image* out, int64_t max_pixels) {
  if (data == nullptr || out == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return ImageStatus::kMalformed;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    png_image_free(&png);
    return ImageStatus::kMalformed;
  }
  // The header's size is checked before the pixels get memory.
  if (png.width == 0 || png.height == 0 || png.width > 0x7FFFFFFF / 4 || png.height > 0x7FFFFFFF ||
      static_cast<int64_t>(png.width) * png.height > max_pixels) {
    png_image_free(&png);
    return ImageStatus::kTooLarge;
  }
  // Has to be read before the next line replaces the file's format with BGRA, which always
  // includes alpha.
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_BGRA;
  Image image;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  try {
    // PNG_IMAGE_SIZE depends on the format set above, here 4 bytes per pixel.
    image.bgra.resize(PNG_IMAGE_SIZE(png));
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    return ImageStatus::kTooLarge;
  }
  if (!png_image_finish_read(&png, nullptr, image.bgra.data(), static_cast<png_int_32>(image.stride()), nullptr)) {
    png_image_free(&png);
    return ImageStatus::kMalformed;
  }
  png_image_free(&png);
  image.has_alpha = alpha;
  *out = std::move(image);
  return ImageStatus::kOk;
}

}  // namespace zr
