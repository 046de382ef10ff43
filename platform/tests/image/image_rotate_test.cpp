/*
 * Turns a small numbered image by quarter turns and checks its new size and pixel order, then
 * checks that other angles and incomplete pixel data are refused.
 */
#include <gtest/gtest.h>

#include "platform/image/image.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// A 3 x 2 image whose pixels are numbered 1..6 (in the blue byte), row by row:
//   1 2 3
//   4 5 6
Image Numbered() {
  Image image;
  image.width = 3;
  image.height = 2;
  for (uint8_t n = 1; n <= 6; ++n) image.bgra.insert(image.bgra.end(), {n, 0, 0, 255});
  return image;
}

std::vector<uint8_t> Numbers(const Image& image) {
  std::vector<uint8_t> numbers;
  for (size_t i = 0; i < image.bgra.size(); i += 4) numbers.push_back(image.bgra[i]);
  return numbers;
}

TEST(ImageRotate, TurnsClockwiseByQuarters) {
  struct Case {
    int degrees;
    int width, height;
    std::vector<uint8_t> numbers;
  };
  // A quarter turn swaps width and height, and the left column, read upwards, becomes the top row:
  // 4, 1. Angles outside 0 to 270 wrap, so -90 equals 270 and 450 equals 90.
  const Case cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},   {90, 2, 3, {4, 1, 5, 2, 6, 3}},   {180, 3, 2, {6, 5, 4, 3, 2, 1}},
      {270, 2, 3, {3, 6, 2, 5, 1, 4}}, {-90, 2, 3, {3, 6, 2, 5, 1, 4}},  {450, 2, 3, {4, 1, 5, 2, 6, 3}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.degrees);
    Image out;
    ASSERT_TRUE(RotateImage(Numbered(), c.degrees, &out));
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(Numbers(out), c.numbers);
  }
}

TEST(ImageRotate, FourQuarterTurnsGiveTheImageBack) {
  Image image = Numbered();
  // Source and target are the same object, so the rotation must not overwrite pixels it has yet to
  // read.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RotateImage(image, 90, &image));
  EXPECT_EQ(image.bgra, Numbered().bgra);
}

TEST(ImageRotate, RefusesOtherAnglesAndBrokenImages) {
  Image out;
  EXPECT_FALSE(RotateImage(Numbered(), 45, &out));
  Image broken = Numbered();
  // Leaves two pixels of data where 3 x 2 needs 24 bytes.
  broken.bgra.resize(8);
  EXPECT_FALSE(RotateImage(broken, 90, &out));
}

}  // namespace
}  // namespace zr
