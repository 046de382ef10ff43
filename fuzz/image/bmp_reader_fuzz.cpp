// The BMP reader on arbitrary bytes, with a small pixel cap so that claimed sizes are exercised.
#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::Image image;
  if (zr::DecodeBmp(data, size, &image, 1 << 16) == zr::ImageStatus::kOk) {
    if (image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4) __builtin_trap();
    zr::Image turned;
    zr::RotateImage(image, 90, &turned);
  }
  return 0;
}
