// Quarter turns of a decoded image.
#include <cstring>
#include <new>

#include "platform/image/image.h"

namespace zr {

// Each source pixel is copied to its turned position in a separate result, which is moved to *out
// at the end, so in and *out may be the same image.
bool RotateImage(const Image& in, int degrees, Image* out) {
  // Brings negative angles into 0 to 359: -90 becomes 270.
  const int turn = ((degrees % 360) + 360) % 360;
  if (turn % 90 != 0 || out == nullptr || in.bgra.size() != static_cast<size_t>(in.width) * in.height * 4)
    return false;
  Image result;
  result.has_alpha = in.has_alpha;
  const bool swaps = turn == 90 || turn == 270;
  result.width = swaps ? in.height : in.width;
  result.height = swaps ? in.width : in.height;
  try {
    result.bgra.resize(in.bgra.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int dx = x, dy = y;
      switch (turn) {
        // In a 3 by 2 image, pixel (0, 0) goes to (1, 0), the top right corner of the 2 by 3
        // result.
        case 90: dx = in.height - 1 - y; dy = x; break;
        case 180: dx = in.width - 1 - x; dy = in.height - 1 - y; break;
        case 270: dx = y; dy = in.width - 1 - x; break;
        default: break;
      }
      std::memcpy(result.pixel(dx, dy), in.pixel(x, y), 4);
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace zr
