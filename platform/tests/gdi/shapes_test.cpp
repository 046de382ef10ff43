/*
 * Draws shapes on small canvases and compares the resulting pixels with worked-out positions and
 * colours. Table-driven tests hold captureless lambdas that take only a context, so one loop can
 * set up the canvas, run each shape and check it. Extents come from Canvas::Changed, single
 * colours from At, and whole pictures from Snapshot. Rectangles are half-open throughout: the
 * right and bottom values name the first column and row that stay untouched. Tests that create
 * pens or brushes select something else before deleting them.
 */
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/canvas.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::Canvas;

constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(GdiShapes, FillsCoverTheirRectangleWithoutRightAndBottomEdges) {
  struct Case {
    const char* name;
    void (*draw)(DcHandle dc);
    Rect changed;
  };
  // The expected boxes are exclusive on the right and bottom. The horizontal line from (2, 5) to
  // (9, 5) paints columns 2 to 8 of one row, hence (2,5)-(9,6); the vertical one paints rows 1 to
  // 10 of column 4, hence (4,1)-(5,11).
  const Case cases[] = {
      {"FillRect", [](DcHandle dc) {
         GdiObject brush = CreateSolidBrush(kRed);
         FillRect(dc, Rect{2, 3, 7, 9}, brush);
         DeleteObject(brush);
       }, Rect{2, 3, 7, 9}},
      {"Rectangle with the default pen and brush", [](DcHandle dc) { Rectangle(dc, 1, 1, 6, 5); }, Rect{1, 1, 6, 5}},
      {"Rectangle with a wide inside-frame pen", [](DcHandle dc) {
         // An inside-frame pen keeps its whole width within the bounds. An ordinary pen 3 pixels
         // wide is centred on the outline and would spill past (2,2)-(12,10).
         GdiObject pen = CreatePen(kPsInsideFrame, 3, kRed);
         GdiObject old = SelectObject(dc, pen);
         Rectangle(dc, 2, 2, 12, 10);
         SelectObject(dc, old);
         DeleteObject(pen);
       }, Rect{2, 2, 12, 10}},
      {"Ellipse", [](DcHandle dc) { Ellipse(dc, 3, 4, 15, 12); }, Rect{3, 4, 15, 12}},
      {"RoundRect", [](DcHandle dc) { RoundRect(dc, 0, 0, 16, 10, 6, 6); }, Rect{0, 0, 16, 10}},
      {"horizontal line leaves out its last point", [](DcHandle dc) {
         MoveToEx(dc, 2, 5, nullptr);
         LineTo(dc, 9, 5);
       }, Rect{2, 5, 9, 6}},
      {"vertical line", [](DcHandle dc) {
         MoveToEx(dc, 4, 1, nullptr);
         LineTo(dc, 4, 11);
       }, Rect{4, 1, 5, 11}},
      {"PatBlt BLACKNESS", [](DcHandle dc) { PatBlt(dc, 5, 5, 3, 2, kBlackness); }, Rect{5, 5, 8, 7}},
      {"FrameRect", [](DcHandle dc) { FrameRect(dc, Rect{4, 4, 10, 9}, GetStockObject(kBlackBrush)); }, Rect{4, 4, 10, 9}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // A new white canvas for each case, so Changed sees only this shape.
    Canvas canvas(20, 14);
    c.draw(canvas.dc());
    const Rect changed = canvas.Changed(kWhite);
    EXPECT_TRUE(SameRect(changed, c.changed)) << Show(changed) << " instead of " << Show(c.changed);
  }
}

TEST(GdiShapes, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  Canvas canvas(10, 10);
  GdiObject pen = CreatePen(kPsSolid, 1, kRed);
  GdiObject brush = CreateSolidBrush(kBlue);
  SelectObject(canvas.dc(), pen);
  SelectObject(canvas.dc(), brush);
  ASSERT_TRUE(Rectangle(canvas.dc(), 1, 1, 8, 7));
  EXPECT_EQ(canvas.At(1, 1), kRed);
  // With exclusive edges 8 and 7, the outline's last pixel is (7, 6), the brush covers columns 2
  // to 6 and rows 2 to 5, and (8, 7) stays white.
  EXPECT_EQ(canvas.At(7, 6), kRed);
  EXPECT_EQ(canvas.At(4, 1), kRed);
  EXPECT_EQ(canvas.At(2, 2), kBlue);
  EXPECT_EQ(canvas.At(6, 5), kBlue);
  EXPECT_EQ(canvas.At(8, 7), kWhite);
  // Selecting stock objects pushes the pen and brush out of the context, so both can be deleted.
  SelectObject(canvas.dc(), GetStockObject(kNullPen));
  SelectObject(canvas.dc(), GetStockObject(kNullBrush));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(pen)) << "a deleted handle reaches nothing";
}

TEST(GdiShapes, PieRunsCounterClockwiseFromTheFirstRadial) {
  Canvas canvas(24, 24);
  SelectObject(canvas.dc(), GetStockObject(kBlackBrush));
  // From the radial through the right edge's middle to the one through the top's middle.
  ASSERT_TRUE(Pie(canvas.dc(), 0, 0, 24, 24, 24, 12, 12, 0));
  // The centre is (12, 12), the first radial points right and the second up. Going
  // counter-clockwise sweeps just the upper right quarter; the other direction would fill the
  // three quarters checked below.
  EXPECT_EQ(canvas.At(17, 6), 0u) << "the upper right quarter is filled";
  EXPECT_EQ(canvas.At(6, 6), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(6, 17), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(17, 17), 0xFFFFFFu);
  SelectObject(canvas.dc(), GetStockObject(kWhiteBrush));
}

TEST(GdiShapes, XorDrawingTwiceRestoresThePixels) {
  Canvas canvas(24, 24);
  GdiObject brush = CreateSolidBrush(Rgb(10, 200, 30));
  FillRect(canvas.dc(), Rect{0, 0, 12, 24}, brush);  // half coloured, so XOR meets two backgrounds
  DeleteObject(brush);
  // The baseline for every case: all of them share this canvas, so each must leave it exactly as
  // it was.
  const std::string before = canvas.Snapshot();
  struct Case {
    const char* name;
    void (*draw)(DcHandle dc);
  };
  const Case cases[] = {
      {"rectangle", [](DcHandle dc) { Rectangle(dc, 2, 2, 20, 18); }},
      {"ellipse", [](DcHandle dc) { Ellipse(dc, 1, 3, 22, 20); }},
      {"diagonal line", [](DcHandle dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 23, 17);
       }},
      {"pie", [](DcHandle dc) { Pie(dc, 0, 0, 24, 24, 24, 12, 12, 0); }},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // XOR with white flips every colour bit, and a second flip undoes it: a green of 200 becomes
    // 55, then 200 again.
    GdiObject pen = CreatePen(kPsSolid, 1, Rgb(255, 255, 255));
    GdiObject old_pen = SelectObject(canvas.dc(), pen);
    // The null brush keeps the interior out, so the outline alone is drawn.
    GdiObject old_brush = SelectObject(canvas.dc(), GetStockObject(kNullBrush));
    // SetROP2 returns the mode it replaces, so from the second case on this also confirms that the
    // previous case put kR2CopyPen back.
    EXPECT_EQ(SetROP2(canvas.dc(), kR2XorPen), kR2CopyPen);
    c.draw(canvas.dc());
    EXPECT_NE(canvas.Snapshot(), before) << "the first pass changes pixels";
    c.draw(canvas.dc());
    EXPECT_EQ(canvas.Snapshot(), before) << "the second pass takes the shape away";
    SetROP2(canvas.dc(), kR2CopyPen);
    SelectObject(canvas.dc(), old_pen);
    SelectObject(canvas.dc(), old_brush);
    DeleteObject(pen);
  }
  // The focus rectangle inverts by itself, with the mode back at kR2CopyPen, so drawing it twice
  // also cancels out.
  ASSERT_TRUE(DrawFocusRect(canvas.dc(), Rect{3, 3, 20, 15}));
  EXPECT_NE(canvas.Snapshot(), before);
  // Both pixels lie in the coloured half (x below 12), so their difference comes from the dots and
  // not from the background.
  EXPECT_NE(canvas.At(3, 3), canvas.At(4, 3)) << "a dotted frame";
  ASSERT_TRUE(DrawFocusRect(canvas.dc(), Rect{3, 3, 20, 15}));
  EXPECT_EQ(canvas.Snapshot(), before);
}

TEST(GdiShapes, EdgesUseTheSystemColoursAndAdjustTheRectangle) {
  struct Case {
    uint32_t edge;
    ColorRef outer_top_left, outer_bottom_right, inner_top_left, inner_bottom_right;
  };
  // An edge consists of two one-pixel rings, and each ring has one colour for its top and left
  // sides and another for its bottom and right sides.
  const Case cases[] = {
      {kEdgeRaised, GetSysColor(kColor3dLight), GetSysColor(kColor3dDkShadow), GetSysColor(kColorBtnHighlight),
       GetSysColor(kColorBtnShadow)},
      {kEdgeSunken, GetSysColor(kColorBtnShadow), GetSysColor(kColorBtnHighlight), GetSysColor(kColor3dDkShadow),
       GetSysColor(kColor3dLight)},
      {kEdgeEtched, GetSysColor(kColorBtnShadow), GetSysColor(kColorBtnHighlight), GetSysColor(kColorBtnHighlight),
       GetSysColor(kColorBtnShadow)},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.edge);
    Canvas canvas(12, 10, Rgb(1, 2, 3));
    Rect r{1, 1, 11, 9};
    ASSERT_TRUE(DrawEdge(canvas.dc(), &r, c.edge, kBfRect | kBfMiddle | kBfAdjust));
    // kBfAdjust shrinks the rectangle by both rings on every side: (1,1)-(11,9) becomes
    // (3,3)-(9,7).
    EXPECT_TRUE(SameRect(r, Rect{3, 3, 9, 7})) << Show(r);
    // The samples sit along the sides, away from the corners where two colours meet. The outer
    // ring is at column 1 or 10 and row 1 or 8; the inner one is a pixel further in.
    EXPECT_EQ(canvas.At(5, 1), c.outer_top_left);
    EXPECT_EQ(canvas.At(1, 5), c.outer_top_left);
    EXPECT_EQ(canvas.At(5, 8), c.outer_bottom_right);
    EXPECT_EQ(canvas.At(10, 5), c.outer_bottom_right);
    EXPECT_EQ(canvas.At(5, 2), c.inner_top_left);
    EXPECT_EQ(canvas.At(9, 5), c.inner_bottom_right);
    // kBfMiddle fills what lies inside the rings.
    EXPECT_EQ(canvas.At(5, 5), GetSysColor(kColorBtnFace));
    EXPECT_EQ(canvas.At(0, 0), Rgb(1, 2, 3));
  }
}

TEST(GdiShapes, GradientRunsFromTheFirstCornerToTheSecond) {
  Canvas canvas(4, 256);
  TriVertex corners[2];
  corners[0] = TriVertex{0, 0, 0, 0, 0, 0};
  // Vertex colours have 16 bits per channel with the visible value in the high byte: 0xFF00 is 255
  // and 0x8000 is 128.
  corners[1] = TriVertex{4, 256, 0xFF00, 0x8000, 0, 0};
  GradientRect rect{0, 1};
  ASSERT_TRUE(GradientFill(canvas.dc(), corners, 2, &rect, 1, kGradientFillRectV));
  EXPECT_EQ(canvas.At(0, 0), Rgb(0, 0, 0));
  // Row 128 of 256 is halfway: 0xFF00 halves to 0x7F80, whose high byte is 127, and 0x8000 halves
  // to 0x4000, which is 64.
  EXPECT_EQ(canvas.At(3, 128), Rgb(127, 64, 0));
  // The second corner lies just past the last row, so red reaches 255 * 255 / 256, about 254, and
  // not the full 255.
  EXPECT_NEAR(RedOf(canvas.At(0, 255)), 254, 1);
  // Index 7 points past the two vertices, so the call has to refuse it.
  GradientRect bad{0, 7};
  EXPECT_FALSE(GradientFill(canvas.dc(), corners, 2, &bad, 1, kGradientFillRectH));
}

TEST(GdiShapes, PatternBrushTilesFromTheContextOrigin) {
  Canvas pattern(2, 2, kWhite);
  SetPixel(pattern.dc(), 0, 0, kRed);
  SetPixel(pattern.dc(), 1, 1, kRed);
  GdiObject brush = CreatePatternBrush(pattern.bitmap());
  ASSERT_NE(brush, 0u);
  Canvas canvas(8, 8, 0);
  FillRect(canvas.dc(), Rect{1, 1, 7, 7}, brush);
  // Pattern coordinates are the canvas coordinates modulo 2: (2, 2) takes pattern pixel (0, 0),
  // red; (3, 2) takes (1, 0), white; (3, 3) takes (1, 1), red.
  EXPECT_EQ(canvas.At(2, 2), kRed);
  EXPECT_EQ(canvas.At(3, 2), kWhite);
  EXPECT_EQ(canvas.At(3, 3), kRed);
  EXPECT_EQ(canvas.At(0, 0), 0u);
  DeleteObject(brush);
}

}  // namespace
}  // namespace zr
