// The English bundle as it ships: the texts each setting code and zoom step shows, and every
// string, picture and template the windows ask for while a user goes through them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "scanui/ui/preview_view.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "scanui/ui/ui_language.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

using namespace oramektwain;

// A function pointer serves for every setting, so rows of different kinds share one table and one
// loop. `table` is used only to name the failing row; `text` is UTF-8, so the label is converted
// before the comparison.
struct LabelCase {
  const char* table;
  std::u16string (*label)(ResourceModule, int32_t);
  int32_t code;
  const char* text;
};

// The meaning of each code (the names in the profile file) and what an English reader must see.
constexpr LabelCase kLabels[] = {
    {"resolution", ResolutionLabel, 1, ""},  // 200 x 100
    {"resolution", ResolutionLabel, 2, "200 dpi"},
    {"resolution", ResolutionLabel, 3, ""},  // 200 x 400
    {"resolution", ResolutionLabel, 4, "300 dpi"},
    {"resolution", ResolutionLabel, 5, "400 dpi"},
    {"resolution", ResolutionLabel, 6, "600 dpi"},
    {"resolution", ResolutionLabel, 7, ""},  // 150 x 150
    {"resolution", ResolutionLabel, 8, "1200 dpi"},
    {"orientation", OrientationLabel, 1, "Portrait, Short Edge First"},
    {"orientation", OrientationLabel, 2, "Portrait, Long Edge First"},
    {"orientation", OrientationLabel, 3, "Landscape, Short Edge First"},
    {"orientation", OrientationLabel, 4, "Landscape, Long Edge First"},
    {"original size", OriginalSizeLabel, 1, "Auto"},
    {"original size", OriginalSizeLabel, 3, "A4"},
    {"original size", OriginalSizeLabel, 10, "Letter"},
    {"original size", OriginalSizeLabel, 18, "16K"},
    {"original size", OriginalSizeLabel, 19, "Hagaki"},
    {"original size", OriginalSizeLabel, 21, "Custom"},
    {"original size", OriginalSizeLabel, 22, "Monarch Envelope"},
    {"original size", OriginalSizeLabel, 23, "Envelope #10"},
    {"original size", OriginalSizeLabel, 30, "Youkei 4"},
    {"original size", OriginalSizeLabel, 31, "216 x 340 mm"},
    {"original size", OriginalSizeLabel, 32, "Executive"},
    {"sending size", SendingSizeLabel, 1, ""},  // same as the original
    {"sending size", SendingSizeLabel, 2, "Auto"},
    {"sending size", SendingSizeLabel, 4, "A4"},
    {"sending size", SendingSizeLabel, 21, "Oufuku Hagaki"},
    {"sending size", SendingSizeLabel, 22, "Monarch Envelope"},
    {"sending size", SendingSizeLabel, 31, "216 x 340 mm"},
    {"duplex", DuplexLabel, 1, "One-sided"},
    {"duplex", DuplexLabel, 2, "Two-sided"},
    {"duplex", DuplexLabel, 6, "Auto"},
    {"image quality", ImageQualityLabel, 1, "Text"},
    {"image quality", ImageQualityLabel, 2, "Text/Photo"},
    {"image quality", ImageQualityLabel, 3, "Photo"},
    {"image quality", ImageQualityLabel, 6, "Light Text"},
    {"exposure", ExposureLabel, 1, "Auto"},
    {"exposure", ExposureLabel, 10, "-3"},
    {"exposure", ExposureLabel, 16, "0"},
    {"exposure", ExposureLabel, 22, "+3"},
    {"contrast", ContrastLabel, 1, "-3"},
    {"contrast", ContrastLabel, 4, "0"},
    {"contrast", ContrastLabel, 7, "+3"},
    {"option", OptionLabel, 1, "Single File"},
    {"option", OptionLabel, 2, "One File per Page"},
};

// `role` goes only into the failure message; the test looks the text up by `id`.
struct StringCase {
  const char* role;
  uint32_t id;
  const char* text;
};

// Two texts differ from what their role suggests: a turn of 270 degrees clockwise must read as 90
// degrees counterclockwise. The degree signs also check that characters outside ASCII survive the
// bundle and the conversion to UTF-8.
constexpr StringCase kStrings[] = {
    {"colour mode 1", 202, "Color"},
    {"colour mode 2", 203, "Grayscale"},
    {"colour mode 3", 204, "Black and White"},
    {"off", 201, "Off"},
    {"on", 136, "On"},
    {"zoom in", 112, "Zoom In"},
    {"zoom out", 118, "Zoom Out"},
    {"turn 90 degrees clockwise", 119, "Rotate 90° Clockwise"},
    {"turn 270 degrees clockwise", 120, "Rotate 90° Counterclockwise"},
    {"turn 180 degrees", 121, "Rotate 180°"},
    {"preview title", 146, "Preview"},
};

class EnglishBundle : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The loops over the tables read `module_`, which is loaded by name; the user language matters
    // to the test that opens the windows, since the interface picks its own bundle by it.
    SetUserLanguage(0x0409);
    module_ = LoadUiResourceLibrary(u"en");
    // A fatal failure here keeps the test body from running with a module of 0.
    ASSERT_NE(module_, 0u);
  }
  void TearDown() override {
    // Released before the base fixture takes its part down, the reverse of the order in SetUp.
    FreeResourceLibrary(module_);
    UiTest::TearDown();
  }
  ResourceModule module_ = 0;
};

TEST_F(EnglishBundle, EachCodeAndZoomStepShowsItsText) {
  for (const LabelCase& c : zr::testing::Rows(kLabels)) {
    // EXPECT rather than ASSERT, so that one wrong text does not hide the rows after it. A row
    // with an empty text is a real check: resolution code 1 must give no label at all.
    EXPECT_EQ(Utf16ToUtf8(c.label(module_, c.code)), c.text) << c.table << " code " << c.code;
  }
  for (const StringCase& c : zr::testing::Rows(kStrings)) {
    EXPECT_EQ(Utf16ToUtf8(LoadUiString(module_, c.id)), c.text) << c.role;
  }
  // The expected text is built from the step's own percentage, so a step of 100 must load "100%".
  // A step added to the table is checked without a change here, but needs its string in the
  // bundle.
  for (const ZoomStep& step : kZoomSteps) {
    EXPECT_EQ(Utf16ToUtf8(LoadUiString(module_, step.string_id)), std::to_string(step.percent) + "%")
        << "zoom step " << step.string_id;
  }
}

TEST_F(EnglishBundle, EveryResourceTheWindowsAskForIsThere) {
  ASSERT_NE(OpenMain(), 0u);
  // The three pages, the profiles window with its add dialog, the about box.
  for (const uint32_t tab : zr::testing::Rows({1010u, 1013u, 1016u})) {
    // Tab 1016 is the one shown at opening, so the order 1010, 1013, 1016 makes each click a real
    // change of page and ends on the first page again. A change replaces the tabs window, which is
    // why Dialog(123) is looked up anew in each round, after the wait for the main window to
    // settle.
    ASSERT_TRUE(ui::Click(ui::FindControl(Dialog(123), tab))) << tab;
    ui::WaitIdle(main_);
  }
  // From here each window is reached through a button of the one before: 1020 in the details pane
  // opens 131, and 1063 in that opens 132.
  ASSERT_TRUE(ui::Click(ui::FindControl(Dialog(126), 1020)));
  const WindowHandle profiles = Dialog(131);
  ASSERT_NE(profiles, 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(profiles, 1063)));
  const WindowHandle add = Dialog(132);
  ASSERT_NE(add, 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(add, 1098)));
  // The add dialog must have gone before the profiles window under it is told to close.
  ASSERT_TRUE(ui::WaitForWindowGone(add));
  // A posted message returns before it is handled, so the wait that follows is what proves the
  // window closed.
  PostMessage(profiles, WM_CLOSE, 0, 0);
  ASSERT_TRUE(ui::WaitForWindowGone(profiles));
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, 1006)));  // the logo
  const WindowHandle about = Dialog(106);
  ASSERT_NE(about, 0u);
  PostMessage(about, WM_CLOSE, 0, 0);
  ASSERT_TRUE(ui::WaitForWindowGone(about));
  // Progress and a message box from the host.
  host_->Run([&] { host_->ui().ShowScanProgress(); });
  host_->Run([&] { host_->ui().ShowErrorMessage(8); });
  ASSERT_NE(Dialog(134), 0u);
  // The fixture finds every resource asked for and not found.
}

}  // namespace
}  // namespace zr::testing
