/*
 * Pins down the lifetime rules of GDI handles and the state a device context carries. The object
 * tests follow one handle through selection, refused deletion, release and final deletion; the
 * context tests change state and then read it back through return values or canvas pixels.
 * Throughout, an object has to leave its context before DeleteObject accepts it, so the order of
 * the select and delete calls is itself what is checked.
 */
#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/canvas.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(GdiObjects, SelectedAndStockObjectsSurviveDeletion) {
  DcHandle dc = CreateCompatibleDC(0);
  GdiObject pen = CreatePen(kPsSolid, 2, Rgb(1, 2, 3));
  const GdiObject stock_pen = SelectObject(dc, pen);
  EXPECT_EQ(stock_pen, GetStockObject(kBlackPen));
  EXPECT_FALSE(DeleteObject(pen)) << "still selected";
  EXPECT_TRUE(DeleteObject(GetStockObject(kWhiteBrush)));
  EXPECT_NE(GetStockObject(kWhiteBrush), 0u) << "stock objects stay";
  EXPECT_EQ(SelectObject(dc, stock_pen), pen);
  EXPECT_TRUE(DeleteObject(pen));
  // Cleared so that the error read below can only come from the failing SelectObject.
  SetLastError(0);
  EXPECT_EQ(SelectObject(dc, pen), 0u);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(SetTextColor(dc, 0), kClrInvalid);
}

TEST(GdiObjects, BitmapsGoIntoOneMemoryContextAtATime) {
  DcHandle first = CreateCompatibleDC(0);
  DcHandle second = CreateCompatibleDC(0);
  GdiObject bitmap = CreateCompatibleBitmap(first, 8, 8);
  const GdiObject original = SelectObject(first, bitmap);
  ASSERT_NE(original, 0u);
  EXPECT_EQ(SelectObject(second, bitmap), 0u);
  EXPECT_EQ(GetCurrentObject(first, kObjBitmap), bitmap);
  Size size;
  ASSERT_TRUE(GetBitmapSize(bitmap, &size));
  EXPECT_EQ(size.cx, 8);
  EXPECT_TRUE(DeleteDC(first)) << "deleting the context frees the bitmap for others";
  EXPECT_NE(SelectObject(second, bitmap), 0u);
  // Swaps the bitmap out of the second context, without which the deletion below would be refused.
  SelectObject(second, original);
  EXPECT_TRUE(DeleteObject(bitmap));
  DeleteDC(second);
}

TEST(GdiObjects, DibSectionsAreTopDownThirtyTwoBitsWithinTheCap) {
  BitmapInfoHeader header;
  header.width = 3;
  header.height = -2;
  header.bit_count = 32;
  void* bits = nullptr;
  GdiObject dib = CreateDIBSection(0, header, &bits);
  ASSERT_NE(dib, 0u);
  ASSERT_NE(bits, nullptr);
  BitmapDescription d;
  ASSERT_EQ(GetObjectW(dib, sizeof d, &d), static_cast<int>(sizeof d));
  EXPECT_EQ(d.width, 3);
  // The description reports the row count without the sign: -2 in the header becomes 2.
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(d.width_bytes, 12);
  EXPECT_EQ(d.bits, bits);
  // Three pixels of 4 bytes make 12 bytes a row, and two rows make 24, so index 23 is the last
  // byte.
  EXPECT_EQ(static_cast<uint8_t*>(bits)[23], 0) << "a new DIB section is zeroed";
  EXPECT_TRUE(DeleteObject(dib));

  struct Case {
    const char* name;
    int32_t width, height;
    uint16_t bits;
  };
  // Each row departs from the accepted 3 by -2 at 32 bits. INT32_MIN stands apart because its
  // positive counterpart doesn't fit in 32 bits.
  const Case refused[] = {
      {"bottom-up rows", 3, 2, 32}, {"24 bits", 3, -2, 24}, {"no width", 0, -2, 32},
      {"over the pixel cap", 100000, -100000, 32}, {"lowest height", 3, INT32_MIN, 32},
  };
  for (const Case& c : zr::testing::Rows(refused)) {
    SCOPED_TRACE(c.name);
    header.width = c.width;
    header.height = c.height;
    header.bit_count = c.bits;
    // A non-null start value makes the check below prove that a refused call clears the pointer.
    bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(0, header, &bits), 0u);
    EXPECT_EQ(bits, nullptr);
  }
}

TEST(GdiObjects, SavedStatesComeBack) {
  testing::Canvas canvas(4, 4);
  const int saved = SaveDC(canvas.dc());
  ASSERT_EQ(saved, 1);
  SetTextColor(canvas.dc(), Rgb(9, 9, 9));
  GdiObject brush = CreateSolidBrush(Rgb(1, 1, 1));
  SelectObject(canvas.dc(), brush);
  IntersectClipRect(canvas.dc(), 0, 0, 1, 1);
  FillRect(canvas.dc(), Rect{0, 0, 4, 4}, brush);
  EXPECT_EQ(canvas.At(2, 2), 0xFFFFFFu) << "clipped";
  ASSERT_TRUE(RestoreDC(canvas.dc(), -1));
  // SetTextColor returns the previous colour, so 0 shows that the restore replaced Rgb(9, 9, 9)
  // with the default black.
  EXPECT_EQ(SetTextColor(canvas.dc(), 0), 0u);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), kObjBrush), GetStockObject(kWhiteBrush));
  // Deletion works because RestoreDC has already put the stock brush back in this one's place.
  EXPECT_TRUE(DeleteObject(brush));
  FillRect(canvas.dc(), Rect{0, 0, 4, 4}, GetStockObject(kBlackBrush));
  EXPECT_EQ(canvas.At(3, 3), 0u) << "the clip came back too";
  // The single saved state was used up by the first restore, so nothing is left to go back to.
  EXPECT_FALSE(RestoreDC(canvas.dc(), -1));
}

TEST(GdiObjects, ViewportOriginMovesLogicalCoordinates) {
  testing::Canvas canvas(6, 6);
  SetViewportOrgEx(canvas.dc(), 2, 3, nullptr);
  SetPixel(canvas.dc(), 0, 0, Rgb(5, 6, 7));
  EXPECT_EQ(canvas.At(2, 3), Rgb(5, 6, 7));
  EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), Rgb(5, 6, 7));
  // Logical (10, 10) becomes device (12, 13), which lies outside the 6 by 6 bitmap.
  EXPECT_EQ(GetPixel(canvas.dc(), 10, 10), kClrInvalid);
}

}  // namespace
}  // namespace zr
