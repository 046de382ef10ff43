// A white 32-bit DIB section selected into a memory context, with its pixels readable.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"

namespace zr::testing {

class Canvas {
 public:
  Canvas(int width, int height, ColorRef fill = 0xFFFFFF);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  DcHandle dc() const { return dc_; }
  GdiObject bitmap() const { return bitmap_; }
  uint8_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel's colour bytes as a COLORREF (alpha left out).
  ColorRef At(int x, int y) const;
  uint8_t AlphaAt(int x, int y) const { return bits_[(y * width_ + x) * 4 + 3]; }
  void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a);
  // The smallest rectangle holding every pixel that differs from `background` (empty when none).
  Rect Changed(ColorRef background) const;
  std::string Snapshot() const { return std::string(reinterpret_cast<const char*>(bits_), width_ * height_ * 4); }

 private:
  int width_, height_;
  DcHandle dc_ = 0;
  GdiObject bitmap_ = 0;
  GdiObject previous_ = 0;
  uint8_t* bits_ = nullptr;
};

}  // namespace zr::testing
