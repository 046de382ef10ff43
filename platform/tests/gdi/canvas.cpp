/*
 * Gives tests a memory context whose pixels can be read as bytes: the constructor selects a DIB
 * section and paints it, and the accessors address that same memory.
 */
#include "platform/tests/gdi/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zr::testing {

Canvas::Canvas(int width, int height, ColorRef fill) : width_(width), height_(height) {
  BitmapInfoHeader header;
  header.width = width;
  // Negative height means top-down rows, so row y starts at byte y * width * 4.
  header.height = -height;
  header.bit_count = 32;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(0, header, &bits);
  bits_ = static_cast<uint8_t*>(bits);
  dc_ = CreateCompatibleDC(0);
  EXPECT_NE(bitmap_, 0u);
  EXPECT_NE(dc_, 0u);
  previous_ = SelectObject(dc_, bitmap_);
  GdiObject brush = CreateSolidBrush(fill);
  FillRect(dc_, Rect{0, 0, width, height}, brush);
  DeleteObject(brush);
}

Canvas::~Canvas() {
  // Putting the earlier bitmap back releases bitmap_, so the checked deletion below can succeed.
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
  EXPECT_TRUE(DeleteObject(bitmap_));
}

ColorRef Canvas::At(int x, int y) const {
  const uint8_t* p = bits_ + (y * width_ + x) * 4;
  return Rgb(p[2], p[1], p[0]);
}

void Canvas::Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  uint8_t* p = bits_ + (y * width_ + x) * 4;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = a;
}

Rect Canvas::Changed(ColorRef background) const {
  // Starts inverted: a lone hit at (2, 3) gives (2,3)-(3,4), and no hit leaves right at 0.
  Rect r{width_, height_, 0, 0};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (At(x, y) != background) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  if (r.right == 0) return Rect{};
  return r;
}

}  // namespace zr::testing
