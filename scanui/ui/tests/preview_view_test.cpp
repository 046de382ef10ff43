// The preview's geometry: zoom steps, scroll bounds, frames drawn with the selection tool,
// rotations, and what a scan request stores.
#include <gtest/gtest.h>

#include "scanui/ui/preview_view.h"
#include "testing/rows/table_rows.h"

namespace oramektwain {
namespace {

constexpr zr::Rect kView{10, 20, 410, 520};  // 400 x 500 screen pixels
constexpr int32_t kA4Width = 1654;           // 210 mm at 200 dpi
constexpr int32_t kA4Height = 2339;          // 297 mm

PreviewView A4View(bool right_to_left = false) {
  PreviewView view;
  view.Reset(kView, right_to_left);
  view.SetImageSize(kA4Width, kA4Height);
  return view;
}

// Drags with the selection tool from `from` to `to` (screen points) and lets go.
void DragFrame(PreviewView* view, zr::Point from, zr::Point to) {
  view->Press(from);
  view->Drag(to);
  view->Release();
}

TEST(PreviewZoom, StepsStayAtTheEndsAndUnknownPercentagesTakeTheList) {
  const struct {
    int percent;
    bool in;
    int expected;
  } cases[] = {{50, false, 50}, {50, true, 75}, {100, true, 150}, {100, false, 75},
               {300, true, 400}, {400, true, 400}, {400, false, 300}, {120, true, 200}};
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(NextZoomStep(c.percent, c.in, 200), c.expected) << c.percent << (c.in ? " in" : " out");
  }
  EXPECT_DOUBLE_EQ(ZoomFactor(100), 0.2);
  EXPECT_DOUBLE_EQ(ZoomFactor(400), 0.8);
}

TEST(PreviewScroll, StaysWithinTheImageAndAtZeroWhileTheImageIsSmallerThanTheView) {
  PreviewView view = A4View();
  view.ScrollTo(500, 500);  // at 100 % the page (331 x 468) fits the view
  EXPECT_EQ(view.scroll_x(), 0);
  EXPECT_EQ(view.scroll_y(), 0);

  view.SetZoomPercent(400);
  view.ScrollTo(5000, -3);
  EXPECT_DOUBLE_EQ(view.scroll_x(), kA4Width - 400 / 0.8);
  EXPECT_EQ(view.scroll_y(), 0);

  view.MoveBy(40, -80);  // the image follows the pointer: scroll moves the other way
  EXPECT_DOUBLE_EQ(view.scroll_x(), kA4Width - 400 / 0.8 - 50);
  EXPECT_DOUBLE_EQ(view.scroll_y(), 100);
}

TEST(PreviewZoom, ZoomAtAPointCentresTheViewOnIt) {
  PreviewView view = A4View();
  view.SetZoomPercent(300);
  view.ZoomAt({kView.left + 200, kView.top + 200}, true);  // image point (333.3, 333.3)
  EXPECT_EQ(view.zoom_percent(), 400);
  EXPECT_NEAR(view.scroll_x(), 200 / 0.6 - 400 / 1.6, 1e-9);
  EXPECT_NEAR(view.scroll_y(), 200 / 0.6 - 500 / 1.6, 1e-9);
}

TEST(PreviewFrame, NarrowFramesWidenTo10MillimetresInTheDirectionOfTheDrag) {
  const struct {
    const char* label;
    zr::Point from, to;
    MmFrame expected;
  } cases[] = {
      // 20 px at 100 % are 100 image pixels, 12.7 mm; 5 px are 3 mm.
      {"3 mm to the right and down", {kView.left + 20, kView.top + 20}, {kView.left + 25, kView.top + 25}, {13, 13, 23, 23}},
      {"3 mm to the left and up", {kView.left + 100, kView.top + 100}, {kView.left + 95, kView.top + 95}, {54, 54, 64, 64}},
      {"at the right edge", {kView.left + 325, kView.top + 20}, {kView.left + 329, kView.top + 120}, {200, 13, 210, 77}},
      {"leftwards at the origin", {kView.left + 2, kView.top + 2}, {kView.left, kView.top + 100}, {0, 1, 10, 63}},
      {"wide enough as it is", {kView.left + 10, kView.top + 10}, {kView.left + 110, kView.top + 210}, {6, 6, 70, 133}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    PreviewView view = A4View();
    DragFrame(&view, c.from, c.to);
    EXPECT_EQ(view.frame(), c.expected) << c.label;
  }
}

TEST(PreviewFrame, APressWithoutADragLeavesNoFrameAndScansWithout) {
  PreviewView view = A4View();
  DragFrame(&view, {kView.left + 20, kView.top + 20}, {kView.left + 80, kView.top + 80});
  ASSERT_FALSE(view.frame().empty());
  view.Press({kView.left + 150, kView.top + 150});
  view.Release();
  EXPECT_TRUE(view.frame().empty());

  ScanConfig settings{};
  settings.has_frame = 1;
  settings.left = 4;
  view.StoreInto(&settings);
  EXPECT_EQ(settings.has_frame, 0);
  EXPECT_EQ(settings.left, 0);
  EXPECT_EQ(settings.rotation, 1);
}

TEST(PreviewFrame, PressesOutsideTheImageAndPressesNearTheCornerResize) {
  PreviewView view = A4View();
  view.Press({kView.left + 350, kView.top + 20});  // right of the page at 100 %
  EXPECT_FALSE(view.dragging());

  DragFrame(&view, {kView.left + 20, kView.top + 20}, {kView.left + 80, kView.top + 80});
  const MmFrame first = view.frame();
  const zr::Rect on_screen = view.FrameOnScreen();
  EXPECT_TRUE(view.NearFrameCorner({on_screen.right + 4, on_screen.bottom - 4}));
  EXPECT_FALSE(view.NearFrameCorner({on_screen.right + 5, on_screen.bottom}));
  DragFrame(&view, {on_screen.right + 2, on_screen.bottom + 2}, {kView.left + 120, kView.top + 140});
  EXPECT_EQ(view.frame().left, first.left);
  EXPECT_EQ(view.frame().top, first.top);
  EXPECT_GT(view.frame().right, first.right);
  EXPECT_GT(view.frame().bottom, first.bottom);
}

TEST(PreviewFrame, AFrameOnAnImageUnder10MillimetresNeverGetsANegativeEdge) {
  for (bool leftwards : zr::testing::Rows({false, true})) {
    PreviewView view;
    view.Reset(kView, false);
    view.SetImageSize(50, 40);  // 6.35 x 5.08 mm: 10 x 8 screen pixels at 100 %
    const zr::Point from{kView.left + (leftwards ? 8 : 2), kView.top + (leftwards ? 6 : 2)};
    const zr::Point to{kView.left + (leftwards ? 6 : 4), kView.top + (leftwards ? 4 : 4)};
    DragFrame(&view, from, to);
    const MmFrame f = view.frame();
    EXPECT_GE(f.left, 0);
    EXPECT_GE(f.top, 0);
    EXPECT_LE(f.left, f.right);
    EXPECT_LE(f.top, f.bottom);
  }
}

TEST(PreviewRotation, AnglesAddUpAndTheFrameTurnsWithTheImage) {
  PreviewView view = A4View();
  view.SetFrame({10, 20, 50, 80});
  view.Rotate(90);
  EXPECT_EQ(view.frame(), (MmFrame{297 - 80, 10, 297 - 20, 50}));
  view.SetImageSize(kA4Height, kA4Width);  // the file is now turned
  view.Rotate(90);
  EXPECT_EQ(view.angle(), 180);
  ScanConfig settings{};
  view.StoreInto(&settings);
  EXPECT_EQ(settings.rotation, 3);
  EXPECT_EQ(settings.has_frame, 1);

  PreviewView other = A4View();
  other.SetFrame({10, 20, 50, 80});
  other.Rotate(270);
  EXPECT_EQ(other.frame(), (MmFrame{20, 210 - 50, 80, 210 - 10}));
  other.SetImageSize(kA4Height, kA4Width);
  other.Rotate(90);
  EXPECT_EQ(other.angle(), 0);
  EXPECT_EQ(other.ReverseTurn(), 0);
  other.StoreInto(&settings);
  EXPECT_EQ(settings.rotation, 1);

  PreviewView half = A4View();
  half.SetFrame({10, 20, 50, 80});
  half.Rotate(180);
  EXPECT_EQ(half.frame(), (MmFrame{210 - 50, 297 - 80, 210 - 10, 297 - 20}));
  half.Rotate(90);
  EXPECT_EQ(half.angle(), 270);
  EXPECT_EQ(half.ReverseTurn(), 90);
  half.StoreInto(&settings);
  EXPECT_EQ(settings.rotation, 4);
}

TEST(PreviewScan, RightToLeftMirrorsTheFrameAcrossTheImageWidth) {
  PreviewView view = A4View(true);
  view.SetFrame({10, 20, 50, 80});
  ScanConfig settings{};
  view.StoreInto(&settings);
  EXPECT_EQ(settings.has_frame, 1);
  EXPECT_EQ(settings.left, 160);
  EXPECT_EQ(settings.right, 200);
  EXPECT_EQ(settings.top, 20);
  EXPECT_EQ(settings.bottom, 80);

  view.ClearFrame();
  view.StoreInto(&settings);
  EXPECT_EQ(settings.has_frame, 0);
  EXPECT_EQ(settings.right, 0);

  // The part of the image shown starts from the far side.
  view.SetZoomPercent(400);
  view.ScrollTo(100, 0);
  EXPECT_DOUBLE_EQ(view.SourceArea().x, view.max_scroll_x() - 100);
}

TEST(PreviewGeometry, MillimetresAndScreenPointsConvertBothWays) {
  PreviewView view = A4View();
  view.SetZoomPercent(200);
  view.ScrollTo(100, 200);
  for (int mm : zr::testing::Rows({30, 37, 60})) {
    const zr::Point p = view.MmToScreen(mm, mm);
    EXPECT_EQ(view.ScreenToMmX(p.x), mm);
    EXPECT_EQ(view.ScreenToMmY(p.y), mm);
  }
  EXPECT_EQ(view.MmToScreen(0, 0).x, kView.left);          // left of the scroll: clamped
  EXPECT_EQ(view.MmToScreen(500, 500).y, kView.bottom);    // beyond the view: clamped
}

}  // namespace
}  // namespace oramektwain
