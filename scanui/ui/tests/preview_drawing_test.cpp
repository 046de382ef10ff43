// The preview's drawing keeps its picture between drawings: after every change of the image or of
// the view, what it draws is what a canvas drawing for the first time draws.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "scanui/ui/preview_drawing.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace oramektwain {
namespace {

constexpr char16_t kImagePath[] = u"C:\\Users\\Public\\Documents\\preview.bmp";
constexpr char16_t kOtherPath[] = u"C:\\Users\\Public\\Documents\\other.bmp";
// Much smaller than the 400 x 400 pages at the zooms used, so there is room to scroll both ways.
constexpr zr::Rect kView{0, 0, 90, 70};

// The bitmap file of a gradient page; `red` tells two pages apart.
std::string Gradient(int width, int height, uint8_t red) {
  const std::vector<uint8_t> bytes = zr::EncodeBmp(testing::GradientPage(width, height, red), 24);
  return std::string(bytes.begin(), bytes.end());
}

// A window-sized memory picture to draw into, read back pixel by pixel.
class Target {
 public:
  Target()
      : dc_(zr::CreateCompatibleDC(0)),
        bitmap_(zr::CreateCompatibleBitmap(dc_, kView.width(), kView.height())) {
    // The bitmap that the context came with is kept so that the destructor can put it back.
    previous_ = zr::SelectObject(dc_, bitmap_);
  }
  ~Target() {
    // The order matters: GDI does not delete a bitmap that is still selected into a context, so
    // the old one goes back in first.
    zr::SelectObject(dc_, previous_);
    zr::DeleteObject(bitmap_);
    zr::DeleteDC(dc_);
  }
  zr::DcHandle dc() const { return dc_; }
  // Row by row from the top left, 90 x 70 = 6300 values, so two targets compare equal only if each
  // pixel matches.
  std::vector<zr::ColorRef> Pixels() const {
    std::vector<zr::ColorRef> pixels;
    for (int y = 0; y < kView.height(); ++y) {
      for (int x = 0; x < kView.width(); ++x)
        pixels.push_back(zr::GetPixel(dc_, x, y));
    }
    return pixels;
  }

 private:
  // Declared before the bitmap because members are initialised in this order and the bitmap is
  // created from the context.
  zr::DcHandle dc_;
  zr::GdiObject bitmap_;
  zr::GdiObject previous_ = 0;
};

TEST(PreviewDrawing, AKeptPictureIsDrawnAnewWhenTheImageOrTheViewChanges) {
  zr::testing::FreshMachineRoot root;
  root.WriteFile(kImagePath, Gradient(400, 400, 0x10));
  root.WriteFile(kOtherPath, Gradient(400, 400, 0xE0));
  PreviewImage first;
  first.SetPath(kImagePath);
  PreviewImage other;
  other.SetPath(kOtherPath);
  // The steps switch this pointer to show the other page, so each drawing must use its current
  // value.
  PreviewImage* shown = &first;
  PreviewView view;
  view.Reset(kView, false);
  view.SetZoomPercent(400);

  // The steps build on one another, so their order counts. `picture_changes` says whether the
  // pixels differ from those of the step before. Scrolling to 1e6 already ends at the limit, so
  // 2e6 must give the same picture.
  const struct {
    const char* change;
    bool picture_changes;
    std::function<void()> make;
  } steps[] = {
      {"first drawing", true, [] {}},
      {"nothing", false, [] {}},
      {"image turned half round, same size", true, [&] { ASSERT_TRUE(first.Rotate(180)); }},
      {"scroll", true, [&] { view.ScrollTo(30, 20); }},
      {"scroll to its end", true, [&] { view.ScrollTo(1e6, 1e6); }},
      {"scroll past its end", false, [&] { view.ScrollTo(2e6, 2e6); }},
      {"zoom", true, [&] { view.SetZoomPercent(300); }},
      {"another image of the same size", true, [&] { shown = &other; }},
      {"back to the first", true, [&] { shown = &first; }},
  };
  // Lives through all steps and so can hold an outdated picture; the fresh canvas made in each
  // step cannot, and serves as the reference.
  PreviewCanvas kept;
  Target kept_target;
  std::vector<zr::ColorRef> before;
  for (const auto& step : zr::testing::Rows(steps)) {
    SCOPED_TRACE(step.change);
    step.make();
    ASSERT_TRUE(kept.Draw(kept_target.dc(), 0, 0, &view, shown));
    PreviewCanvas fresh;
    Target fresh_target;
    // Draw takes the view by pointer, so the reference drawing gets a copy and cannot alter the
    // view that the next steps go on with.
    PreviewView same = view;
    ASSERT_TRUE(fresh.Draw(fresh_target.dc(), 0, 0, &same, shown));
    const std::vector<zr::ColorRef> drawn = kept_target.Pixels();
    EXPECT_EQ(drawn, fresh_target.Pixels());
    // Without this check a step that changed nothing would pass unnoticed, as both canvases would
    // still agree. The first step has no earlier picture to compare with.
    if (!before.empty()) {
      EXPECT_EQ(drawn != before, step.picture_changes);
    }
    before = drawn;
  }
}

}  // namespace
}  // namespace oramektwain
