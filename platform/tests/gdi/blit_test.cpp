/*
 * Checks AlphaBlend, StretchBlt and BitBlt on small in-memory canvases. Each test prepares a
 * source and a target, runs a call on their device contexts and reads back single pixels, alpha
 * values or a snapshot of the whole target. Canvas::Set takes blue, green, red, alpha, whereas Rgb
 * takes red first, and a canvas made without a colour starts white. The widest test runs the same
 * copy through BitBlt and StretchBlt and demands equal snapshots.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/canvas.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::Canvas;

TEST(GdiBlit, AlphaBlendOfHalfRedOverWhite) {
  // (255, 0, 0, 128) premultiplied is the bytes B 0, G 0, R 128, A 128.
  Canvas source(4, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) source.Set(x, y, 0, 0, 128, 128);
  Canvas target(4, 4);
  BlendFunction blend;
  blend.alpha_format = kAcSrcAlpha;
  ASSERT_TRUE(AlphaBlend(target.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 4, 4, blend));
  // The source is already multiplied by its alpha, so only the target is scaled, by 127/255. Red
  // is 128 + 127 = 255, and green and blue are 0 + 127.
  EXPECT_EQ(target.At(2, 2), Rgb(255, 127, 127));
  EXPECT_EQ(target.AlphaAt(2, 2), 255);

  // A constant alpha over an opaque source, no per-pixel alpha.
  Canvas blue(2, 2, Rgb(0, 0, 255));
  Canvas white(2, 2);
  BlendFunction half;
  // The constant scales both sides: red and green are 0 + 255 * 127 / 255 = 127, and blue is 128 +
  // 127 = 255.
  half.source_constant_alpha = 128;
  ASSERT_TRUE(AlphaBlend(white.dc(), 0, 0, 2, 2, blue.dc(), 0, 0, 2, 2, half));
  EXPECT_EQ(white.At(0, 0), Rgb(127, 127, 255));

  // A source rectangle outside the source bitmap is refused.
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 4, 4, source.dc(), 1, 0, 4, 4, blend));
  // An empty target rectangle is refused too, although the source rectangle fits here.
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 0, 4, source.dc(), 0, 0, 4, 4, blend));
}

TEST(GdiBlit, TransparentPixelsLeaveTheTargetAlone) {
  Canvas source(2, 1, 0);
  source.Set(0, 0, 0, 0, 0, 0);        // fully transparent
  source.Set(1, 0, 255, 255, 255, 255);  // opaque white
  Canvas target(2, 1, Rgb(10, 20, 30));
  BlendFunction blend;
  blend.alpha_format = kAcSrcAlpha;
  ASSERT_TRUE(AlphaBlend(target.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 2, 1, blend));
  EXPECT_EQ(target.At(0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(target.At(1, 0), Rgb(255, 255, 255));
}

// A 4 x 4 checkerboard of black and white pixels.
void Checker(Canvas& canvas) {
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) SetPixel(canvas.dc(), x, y, ((x + y) & 1) ? 0xFFFFFF : 0);
}

TEST(GdiBlit, HalftoneAveragesWhatNearestPixelPicks) {
  Canvas checker(4, 4);
  Checker(checker);
  struct Case {
    int mode;
    bool grey;
  };
  for (const Case& c : zr::testing::Rows({Case{kHalftone, true}, Case{kColorOnColor, false}})) {
    SCOPED_TRACE(c.mode);
    // The starting colour is neither mid grey, black nor white, so a pixel the stretch did not
    // write fails in both modes.
    Canvas target(2, 2, Rgb(1, 2, 3));
    // The mode is a setting of the target's device context and has to be set before the stretch.
    SetStretchBltMode(target.dc(), c.mode);
    ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 2, 2, checker.dc(), 0, 0, 4, 4, kSrcCopy));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const ColorRef p = target.At(x, y);
        if (c.grey) {
          // Each target pixel covers a 2 x 2 block with two white and two black pixels, which
          // averages 510 / 4 = 127.5. The tolerance of 1 accepts rounding either way.
          EXPECT_NEAR(RedOf(p), 128, 1);
          EXPECT_EQ(RedOf(p), BlueOf(p));
        } else {
          EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << std::hex << p;
        }
      }
  }
}

TEST(GdiBlit, StretchScalesAndMirrors) {
  Canvas source(2, 1);
  SetPixel(source.dc(), 0, 0, Rgb(255, 0, 0));
  SetPixel(source.dc(), 1, 0, Rgb(0, 0, 255));
  Canvas wide(4, 2);
  ASSERT_TRUE(StretchBlt(wide.dc(), 0, 0, 4, 2, source.dc(), 0, 0, 2, 1, kSrcCopy));
  // Each source pixel grows to 2 x 2, so columns 0 and 1 are red and columns 2 and 3 are blue.
  EXPECT_EQ(wide.At(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(wide.At(1, 1), Rgb(255, 0, 0));
  EXPECT_EQ(wide.At(2, 0), Rgb(0, 0, 255));
  Canvas mirrored(2, 1);
  // A width of -2 starting at x = 1 runs leftwards over columns 1 and 0, so the red source column
  // 0 lands in column 1.
  ASSERT_TRUE(StretchBlt(mirrored.dc(), 1, 0, -2, 1, source.dc(), 0, 0, 2, 1, kSrcCopy));
  EXPECT_EQ(mirrored.At(0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(mirrored.At(1, 0), Rgb(255, 0, 0));
}

TEST(GdiBlit, BitBltCopiesCombinesAndHandlesOverlap) {
  Canvas canvas(8, 4);
  for (int x = 0; x < 8; ++x) SetPixel(canvas.dc(), x, 0, Rgb(static_cast<uint8_t>(x * 10), 0, 0));
  // Overlapping copy within one bitmap, rightwards: each pixel must come from the original.
  ASSERT_TRUE(BitBlt(canvas.dc(), 2, 0, 6, 1, canvas.dc(), 0, 0, kSrcCopy));
  // Column 4 must hold 20, the old value of column 2. A plain left-to-right copy in place would
  // have overwritten column 2 with 0 by then.
  for (int x = 2; x < 8; ++x) EXPECT_EQ(RedOf(canvas.At(x, 0)), (x - 2) * 10) << x;

  Canvas source(3, 3, Rgb(0x0F, 0xF0, 0x55));
  Canvas target(3, 3, Rgb(0xFF, 0x00, 0x0F));
  const std::string before = target.Snapshot();
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 3, source.dc(), 0, 0, kSrcInvert));
  // Per channel: 0x0F ^ 0xFF = 0xF0, 0xF0 ^ 0x00 = 0xF0 and 0x55 ^ 0x0F = 0x5A. The same XOR once
  // more brings the first picture back.
  EXPECT_EQ(target.At(1, 1), Rgb(0xF0, 0xF0, 0x5A));
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 3, source.dc(), 0, 0, kSrcInvert));
  EXPECT_EQ(target.Snapshot(), before);
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 3, source.dc(), 0, 0, kSrcAnd));
  EXPECT_EQ(target.At(0, 0), Rgb(0x0F, 0x00, 0x05));
  // This operation reads only the target, so no source device context is needed. It flips 0x0F,
  // 0x00, 0x05 to 0xF0, 0xFF, 0xFA.
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 3, 0, 0, 0, kDstInvert));
  EXPECT_EQ(target.At(0, 0), Rgb(0xF0, 0xFF, 0xFA));

  // Source pixels beyond the source bitmap leave the target as it was.
  Canvas small(2, 2, 0);
  Canvas big(4, 4);
  ASSERT_TRUE(BitBlt(big.dc(), 0, 0, 4, 4, small.dc(), 0, 0, kSrcCopy));
  EXPECT_EQ(big.At(1, 1), 0u);
  EXPECT_EQ(big.At(3, 3), 0xFFFFFFu);
}

// Fills a canvas with a pattern whose every pixel, alpha included, differs from its neighbours.
void Pattern(Canvas& canvas, int seed) {
  // The casts wrap modulo 256, as in row 16 with seed 5, where 16 * 29 + 5 = 469 is stored as 213.
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      canvas.Set(x, y, static_cast<uint8_t>(x * 13 + seed), static_cast<uint8_t>(y * 29 + seed),
                 static_cast<uint8_t>((x ^ y) + seed), static_cast<uint8_t>(x * 7 + y * 3 + seed));
}

// A same-size BitBlt copies rows directly; StretchBlt at the same size goes through the general
// sampling path. Both must leave every byte the same, with clipping, viewports, rectangles that
// run off either bitmap, opaque surfaces and copies within one bitmap.
TEST(GdiBlit, DirectCopyMatchesTheSampledOne) {
  struct Case {
    const char* name;
    int x, y, w, h, src_x, src_y;
    bool clip, viewport, opaque_source, same_bitmap;
  };
  // Targets are 20 x 17 and sources 13 x 11. The row "off the source" asks for 20 x 20 pixels from
  // (6, 7), where only 7 columns and 4 rows exist. The two overlap rows shift in opposite
  // directions, because a copy order that suits one would overwrite unread pixels in the other.
  const Case cases[] = {
      {"inside", 2, 3, 10, 8, 1, 1, false, false, false, false},
      {"clipped", -4, -2, 30, 25, 0, 0, true, false, false, false},
      {"off the source", 5, 4, 20, 20, 6, 7, false, false, false, false},
      {"negative source", 3, 3, 12, 12, -5, -2, true, true, false, false},
      {"viewport", 1, 0, 15, 15, 2, 2, true, true, false, false},
      {"opaque source", -1, 2, 18, 14, 3, -1, true, false, true, false},
      {"overlap downwards", 2, 3, 14, 12, 0, 0, false, false, false, true},
      {"overlap upwards", 0, 0, 14, 12, 3, 2, true, false, false, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    std::string results[2];
    // Everything is rebuilt for each way, so the second copy starts from the same bytes and not
    // from the first one's result.
    for (int way = 0; way < 2; ++way) {
      Canvas target(20, 17);
      Pattern(target, 5);
      Canvas alpha_source(13, 11);
      Pattern(alpha_source, 90);
      GdiObject opaque = CreateCompatibleBitmap(0, 13, 11);
      DcHandle opaque_dc = CreateCompatibleDC(0);
      GdiObject old = SelectObject(opaque_dc, opaque);
      ASSERT_TRUE(BitBlt(opaque_dc, 0, 0, 13, 11, alpha_source.dc(), 0, 0, kSrcCopy));
      DcHandle source = c.same_bitmap ? target.dc() : c.opaque_source ? opaque_dc : alpha_source.dc();
      const std::string before = target.Snapshot();
      if (c.clip) IntersectClipRect(target.dc(), 3, 2, 16, 13);
      if (c.viewport) {
        SetViewportOrgEx(target.dc(), 2, -1, nullptr);
        // With one shared bitmap, source and target are the same device context, and a second call
        // would replace the origin just set for the target.
        if (!c.same_bitmap) SetViewportOrgEx(source, -1, 2, nullptr);
      }
      if (way == 0) ASSERT_TRUE(BitBlt(target.dc(), c.x, c.y, c.w, c.h, source, c.src_x, c.src_y, kSrcCopy));
      else
        ASSERT_TRUE(StretchBlt(target.dc(), c.x, c.y, c.w, c.h, source, c.src_x, c.src_y, c.w, c.h, kSrcCopy));
      results[way] = target.Snapshot();
      // Two calls that both did nothing would also agree, so each must change the target.
      EXPECT_NE(results[way], before);
      // The old bitmap goes back in first, since GDI does not delete a bitmap that is still
      // selected into a device context.
      SelectObject(opaque_dc, old);
      DeleteDC(opaque_dc);
      DeleteObject(opaque);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST(GdiBlit, CopyFromAnOpaqueBitmapMakesOpaquePixels) {
  GdiObject bitmap = CreateCompatibleBitmap(0, 2, 2);
  DcHandle dc = CreateCompatibleDC(0);
  GdiObject old = SelectObject(dc, bitmap);
  Canvas target(2, 2, 0);
  // This pixel starts with a colour and zero alpha, so the black and the alpha of 255 checked
  // below can only come from the copy.
  target.Set(0, 0, 9, 9, 9, 0);
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 2, 2, dc, 0, 0, kSrcCopy));
  EXPECT_EQ(target.At(0, 0), 0u) << "a compatible bitmap starts black";
  EXPECT_EQ(target.AlphaAt(0, 0), 255);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
}  // namespace zr
