// Pictures painted with cairo and written as resource files, for the programs that draw the
// resource bundles' bitmaps and icons at build time. Callers link cairo themselves.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>

#include "platform/base/export.h"

namespace zr {

// Paints a picture of `width` x `height` pixels with `paint` and writes it to `file`: with `png` a
// PNG with alpha (painted on an ARGB32 surface), else a 24-bit BMP (painted on an RGB24 surface).
// False when the file cannot be written.
ZR_VISIBLE bool WritePaintedPicture(const std::filesystem::path& file, int width, int height, bool png,
                                    const std::function<void(cairo_t*)>& paint);

}  // namespace zr
