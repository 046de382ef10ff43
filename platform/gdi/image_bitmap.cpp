/*
 * Copies a decoded BGRA image into a new 32-bit DIB section and, on request, scales its colours by
 * alpha there.
 */
#include "platform/gdi/image_bitmap.h"

#include <cstring>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"

namespace zr {

GdiObject CreateDibFromImage(const Image& image, bool premultiply) {
  // The memcpy below relies on this exact size: a 2 x 3 image must bring 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.bgra.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BitmapInfoHeader header;
  header.width = image.width;
  // A negative height makes the rows run top-down like the image's, so one copy serves.
  header.height = -image.height;
  header.bit_count = 32;
  void* bits = nullptr;
  const GdiObject bitmap = CreateDIBSection(0, header, &bits);
  if (bitmap == 0) return 0;
  auto* out = static_cast<uint8_t*>(bits);
  std::memcpy(out, image.bgra.data(), image.bgra.size());
  if (premultiply) {
    // Rounded down, as the wizards' bitmap helper computes it: (255, 0, 0, 128) gives (128, 0, 0).
    for (size_t i = 0; i < image.bgra.size(); i += 4) {
      // Alpha is read first and kept.
      const unsigned a = out[i + 3];
      for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>(out[i + c] * a / 255);
    }
  }
  return bitmap;
}

}  // namespace zr
