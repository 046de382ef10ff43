// The JPEG reader on arbitrary bytes, with a small pixel cap so that the sizes a file claims are
// exercised. A decoded image holds exactly its pixels, all opaque.
#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::Image image;
  if (zr::DecodeJpeg(data, size, &image, 1 << 16) != zr::ImageStatus::kOk)
    return 0;
  if (image.width <= 0 || image.height <= 0 || int64_t{image.width} * image.height > (1 << 16) ||
      image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4)
    __builtin_trap();
  for (size_t i = 3; i < image.bgra.size(); i += 4) {
    if (image.bgra[i] != 0xFF)
      __builtin_trap();
  }
  return 0;
}
