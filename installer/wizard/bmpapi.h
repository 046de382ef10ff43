// BMPAPI: PNG pictures as 32-bit bitmaps with premultiplied alpha, and drawing such bitmaps with
// per-pixel transparency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi/gdi_types.h"

namespace zr::wizard {

class BMPAPI {
 public:
  // A new top-down 32-bit DIB section (the caller owns it), or 0 when the PNG cannot be decoded.
  static GdiObject LoadPngFromFile(const std::u16string& path);
  static GdiObject LoadPngFromMemory(const uint8_t* bytes, size_t size);

  // The whole bitmap at its own size, source over, constant alpha 255, per-pixel alpha; the
  // result of AlphaBlend.
  static bool DrawBitmap(DcHandle dc, GdiObject bitmap);
  static bool DrawBitmapAt(DcHandle dc, GdiObject bitmap, int x, int y);
  // Centred in the client area of the context's window; at 0 on an axis where the bitmap is not
  // smaller, or when the context has no window.
  static bool DrawBitmapCentered(DcHandle dc, GdiObject bitmap);
};

}  // namespace zr::wizard
