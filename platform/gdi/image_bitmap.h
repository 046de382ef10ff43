// Decoded images as drawing objects.
#pragma once

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"
#include "platform/image/image.h"

namespace zr {

// A 32-bit top-down DIB section holding the image's pixels: straight colours as they are, or
// premultiplied by alpha (what AlphaBlend with kAcSrcAlpha expects). 0 for an empty or malformed
// image, or one above kMaxBitmapPixels.
ZR_VISIBLE GdiObject CreateDibFromImage(const Image& image, bool premultiply);

}  // namespace zr
