// The scan settings window as the user sees and drives it: texts, layout, tabs, requests to the
// host, keys, and its picture.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/window_surface.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

constexpr uint32_t kScan = 1059;
constexpr uint32_t kPreview = 1058;

Rect WindowRect(WindowHandle window) {
  Rect rect;
  GetWindowRect(window, &rect);
  return rect;
}

// The colour of a pixel of a window's picture (children included), at window coordinates.
ColorRef PixelOf(WindowHandle window, int x, int y) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  if (!CaptureWindowPicture(window, &width, &height, &bgra) || x >= width || y >= height) {
    // Rgb leaves the top byte zero, so this value equals no real colour and a failed capture fails
    // the comparison in the test.
    return 0xFFFFFFFF;
  }
  // Four bytes a pixel, rows without padding: in a picture 100 wide, x = 3 and y = 2 give byte (2
  // * 100 + 3) * 4 = 812. The bytes are blue, green, red, hence the reversed indexes in the next
  // line.
  const uint8_t* pixel = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  return Rgb(pixel[2], pixel[1], pixel[0]);
}

// The colour at the middle of a control, read from its top-level window's picture.
ColorRef ControlColour(WindowHandle top, WindowHandle control) {
  const Rect outer = WindowRect(top);
  const Rect inner = WindowRect(control);
  // Only x is the middle; y is two pixels below the control's top edge. Subtracting the window's
  // corner turns screen into window coordinates: a control from 110 to 150 in a window at 100 is
  // read at 130 - 100 = 30.
  return PixelOf(top, (inner.left + inner.right) / 2 - outer.left, inner.top + 2 - outer.top);
}

TEST_F(UiTest, MainWindowShowsTheModelItsTextsAndItsPanes) {
  ASSERT_NE(OpenMain(), 0u);
  EXPECT_EQ(TextUtf8(main_), Utf16ToUtf8(kModel));
  EXPECT_EQ(TextUtf8(ui::FindControl(main_, 1007)), "Scan Settings");
  for (uint32_t pane : zr::testing::Rows({122u, 123u, 125u})) {
    const WindowHandle window = Dialog(pane, 2000);
    ASSERT_NE(window, 0u) << pane;
    // For an owned popup GetParent gives the owner, so this holds although the panes are not child
    // windows.
    EXPECT_EQ(GetParent(window), main_) << pane << " is owned by the main window";
    EXPECT_TRUE(ui::Visible(window)) << pane;
  }
  const WindowHandle tabs = Dialog(123);
  EXPECT_EQ(TextUtf8(ui::FindControl(tabs, 1014)), "Basic");
  EXPECT_EQ(TextUtf8(ui::FindControl(tabs, 1011)), "Imaging");
  EXPECT_EQ(TextUtf8(ui::FindControl(tabs, 1024)), "Advanced");
  // STM_GETIMAGE returns the bitmap of a static control, or 0 if it has none. Only the current tab
  // carries its picture, which is how the tests tell which tab is shown.
  EXPECT_NE(SendMessage(ui::FindControl(tabs, 1009), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "Basic's picture";
  EXPECT_EQ(SendMessage(ui::FindControl(tabs, 1012), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

// `right_to_left` is the expectation that goes with the language; the test does not derive it.
struct LayoutCase {
  uint16_t language;
  bool right_to_left;
};

class UiLayoutTest : public UiTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(UiLayoutTest, PanesSitWhereTheDialogUnitsOfTheWindowPutThem) {
  SetUserLanguage(GetParam().language);
  ASSERT_NE(OpenMain(), 0u);
  // A rectangle of 4 by 8 dialog units maps to the base width and height of the window's font,
  // from which `h` and `v` compute every other distance.
  Rect units{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(main_, &units));
  // MulDiv rounds to the nearest pixel, so distances are added after rounding and not before. With
  // a base width of 7, h(6) + h(193) is 11 + 338 = 349, while h(199) would be 348.
  const auto h = [&](int d) { return MulDiv(units.right, d, 4); };
  const auto v = [&](int d) { return MulDiv(units.bottom, d, 8); };
  const Rect w = WindowRect(main_);
  // Read from left to right, the column stands at 4 units and the pages follow its 67. Read from
  // right to left they change places: the pages stand at 6 units and the column follows their 193.
  const int column_x = GetParam().right_to_left ? w.left + h(6) + h(193) : w.left + h(4);
  const int pages_x = GetParam().right_to_left ? w.left + h(6) : w.left + h(4) + h(67);
  const Rect column{column_x, w.top + v(13), column_x + h(67), w.top + v(13) + v(229)};
  // The details begin 115 units below the top of the pages, which are 116 high, so the two overlap
  // by about one unit.
  const Rect details{pages_x, w.top + v(13) + v(115), pages_x + h(193), w.top + v(13) + v(115) + v(113)};
  EXPECT_EQ(WindowRect(Dialog(123)), column);
  EXPECT_EQ(WindowRect(Dialog(122)), column);
  EXPECT_EQ(WindowRect(Dialog(125)), details);
  // The pages are children: placed in the window's client coordinates at the same screen spot.
  const Rect pages{pages_x, w.top + v(13), pages_x + h(193), w.top + v(13) + v(116)};
  int seen = 0;
  // All three pages exist from the start and lie on the same spot; switching tabs is a matter of
  // which one is visible.
  EnumChildWindows(main_, [&](WindowHandle child) {
    const uint32_t id = DialogTemplateId(child);
    if (id == 124 || id == 127 || id == 128) {
      ++seen;
      EXPECT_EQ(WindowRect(child), pages) << "page " << id;
      EXPECT_EQ(ui::Visible(child), id == 124) << "page " << id;
    }
    return true;
  });
  // Without this count the test would pass if no page were found, as the checks above run only
  // inside the callback.
  EXPECT_EQ(seen, 3);

  // The details pane's buttons, in the pane's own units against the width of 193 main units.
  const WindowHandle pane = Dialog(126);
  ASSERT_NE(pane, 0u);
  EXPECT_EQ(WindowRect(pane), details);
  // The pane has base units of its own, which need not equal the main window's, so its buttons and
  // list height are measured with `hp` and `vp` while its width stays 193 main units.
  Rect pane_units{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(pane, &pane_units));
  const auto hp = [&](int d) { return MulDiv(pane_units.right, d, 4); };
  const auto vp = [&](int d) { return MulDiv(pane_units.bottom, d, 8); };
  const auto origin_in_pane = [&](uint32_t id) {
    const Rect rect = WindowRect(ui::FindControl(pane, id));
    Point point{rect.left, rect.top};
    ScreenToClient(pane, &point);
    return point;
  };
  // The buttons are set from the right edge. With both base widths at 8, the pane is 386 wide, a
  // button 138 and a gap 8: 1019 starts at 386 - 8 - 138 = 240 and 1020 at 386 - 276 - 16 = 94,
  // one button and one gap further left.
  EXPECT_EQ(origin_in_pane(1019), (Point{h(193) - hp(4) - hp(69), vp(143)}));
  EXPECT_EQ(origin_in_pane(1020), (Point{h(193) - 2 * hp(69) - 2 * hp(4), vp(143)}));
  const Rect list = WindowRect(ui::FindControl(pane, 1094));
  // The list is narrower than the pane by the width of a vertical scroll bar.
  EXPECT_EQ(list.width(), h(193) - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(list.height(), vp(135));
}

// 0x0409 is US English and 0x0401 is Arabic, which is read from right to left.
INSTANTIATE_TEST_SUITE_P(ReadingDirections, UiLayoutTest,
                         ::testing::Values(LayoutCase{0x0409, false}, LayoutCase{0x0401, true}));

TEST_F(UiTest, ACurrentTabClickSendsNothingAnotherTabIsShownWithANewTabsWindow) {
  ASSERT_NE(OpenMain(), 0u);
  const WindowHandle tabs = Dialog(123);
  ASSERT_TRUE(ui::Click(ui::FindControl(tabs, 1016)));
  ui::WaitIdle(main_);
  // The same handle still being valid is the proof that nothing was rebuilt. After the click on
  // another tab the old handle must be dead, and the window has to be looked up again.
  EXPECT_TRUE(IsWindow(tabs)) << "the current tab's click rebuilt the tabs";
  ASSERT_TRUE(ui::Click(ui::FindControl(tabs, 1010)));
  ui::WaitIdle(main_);
  EXPECT_FALSE(IsWindow(tabs));
  const WindowHandle rebuilt = Dialog(123);
  ASSERT_NE(rebuilt, 0u);
  EXPECT_NE(SendMessage(ui::FindControl(rebuilt, 1012), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "Imaging's picture";
  EXPECT_EQ(WindowRect(rebuilt), WindowRect(Dialog(122))) << "placed over the pane";
  // Changing tabs is the interface's own affair and is not reported to the host.
  EXPECT_TRUE(host_->Messages().empty());
}

TEST_F(UiTest, PreviewAndScanSendTheRecordWithoutFrameAndKeepTheWindowDisabledUntilEnabled) {
  host_->OnMessage(ACQPANEL_WM_UI_SCAN_REQUEST, [&](const host::HostMessage&) {
    // As a data source does: the progress window from inside the handler.
    host_->ui().ShowScanProgress();
  });
  ASSERT_NE(OpenMain(), 0u);
  const WindowHandle tabs = Dialog(123);
  const WindowHandle background = Dialog(125);
  for (const uint32_t button : zr::testing::Rows({kPreview, kScan})) {
    // The frame is put back in each round, because the request clears it. Otherwise the second
    // round would find no frame simply because the first had removed it.
    host_->Run([&] { host_->settings() = SettingsWithFrame(); });
    // The host keeps its messages across both rounds, so the wait is for one more than there were
    // before the click.
    const size_t before = host_->Count(ACQPANEL_WM_UI_SCAN_REQUEST);
    ASSERT_TRUE(ui::Click(ui::FindControl(main_, button)));
    ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, before + 1));
    const host::HostMessage request = host_->Messages().back();
    EXPECT_EQ(request.wparam, button == kPreview ? 1u : 0u);
    EXPECT_EQ(request.lparam, 0);
    EXPECT_EQ(request.settings.has_frame, 0);
    EXPECT_EQ(request.settings.left + request.settings.top + request.settings.right + request.settings.bottom, 0.0);
    EXPECT_EQ(request.settings.rotation, 1);
    EXPECT_EQ(request.settings.original_size, 3) << "the other settings stay";

    const WindowHandle progress = Dialog(130);
    ASSERT_NE(progress, 0u);
    EXPECT_EQ(GetParent(progress), main_);
    ui::WaitIdle(main_);
    EXPECT_FALSE(ui::Enabled(main_));
    EXPECT_FALSE(ui::Enabled(tabs));
    EXPECT_FALSE(ui::Enabled(background));

    // Cancel reports and leaves the window; the host closes it.
    ASSERT_TRUE(ui::Click(ui::FindControl(progress, 1076)));
    // Preview comes first, so the total of cancel messages is 1 in its round and 2 in the round
    // for Scan.
    ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_CANCEL, button == kPreview ? 1 : 2));
    EXPECT_TRUE(IsWindow(progress));
    // Closing the progress window is what enables the main window and its tabs again, as the
    // checks after it show.
    host_->Run([&] { host_->ui().CloseScanProgress(); });
    EXPECT_FALSE(IsWindow(progress));
    ui::WaitIdle(main_);
    EXPECT_TRUE(ui::Enabled(main_));
    EXPECT_TRUE(ui::Enabled(tabs));
  }
}

TEST_F(UiTest, KeysPreviewAndScanOnlyWithTheirCuesAndPreviewOnlyWhileEnabled) {
  ASSERT_NE(OpenMain(), 0u);
  // Cues hidden, as for a user of the mouse: the buttons draw without them and P does nothing.
  host_->Run([&] {
    // The low word says to set the state and the high word which one: hiding the underlined access
    // keys.
    SendMessage(main_, WM_UPDATEUISTATE, UIS_SET | (UISF_HIDEACCEL << 16), 0);
    InvalidateRect(ui::FindControl(main_, kScan), nullptr, true);
    InvalidateRect(ui::FindControl(main_, kPreview), nullptr, true);
  });
  ui::WaitIdle(main_);
  ASSERT_TRUE(ui::Key(main_, 'P'));
  ASSERT_TRUE(ui::Key(main_, 'S'));
  // A check that nothing was sent means something only after the keys have been handled, hence the
  // wait before the count.
  ui::WaitIdle(main_);
  EXPECT_EQ(host_->Count(ACQPANEL_WM_UI_SCAN_REQUEST), 0u) << "keys without their cues";
  ASSERT_TRUE(PostInputMessage(main_, WM_SYSKEYDOWN, VK_MENU, 0));  // Alt shows the cues
  ui::WaitIdle(main_);
  ASSERT_TRUE(ui::Key(main_, 'P'));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, 1));
  EXPECT_EQ(host_->Messages().back().wparam, 1u);
  // The request has left the window disabled, so it must be enabled before further keys can be
  // tried.
  host_->Run([&] { SendMessage(main_, 100001, 0, 1); });  // WM_UI_ENABLE 1, as a closing popup sends it

  const WindowHandle preview = ui::FindControl(main_, kPreview);
  host_->Run([&] { SendMessage(main_, WM_NULL, 0, 0); });
  EnableWindow(preview, false);
  ui::WaitIdle(main_);
  ASSERT_TRUE(ui::Key(main_, 'P'));
  ui::WaitIdle(main_);
  EXPECT_EQ(host_->Count(ACQPANEL_WM_UI_SCAN_REQUEST), 1u) << "P with Preview disabled";
  // The same window must still take S, which shows that P failed because of its disabled button
  // and not because keys had stopped working.
  ASSERT_TRUE(ui::Key(main_, 'S'));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, 2));
  EXPECT_EQ(host_->Messages().back().wparam, 0u);
}

TEST_F(UiTest, EnterOnAKeyboardStopShowsItsTab) {
  ASSERT_NE(OpenMain(), 0u);
  const WindowHandle tabs = Dialog(123);
  // This 1009 belongs to the main window; the control with the same number in the tabs window is
  // Basic's picture.
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, 1009)));  // the stop that stands for Imaging
  ui::WaitIdle(main_);
  // Enter must do what a click on the tab does: the tabs window is replaced and the new one shows
  // Imaging's picture.
  ASSERT_TRUE(ui::Key(main_, VK_RETURN));
  ui::WaitIdle(main_);
  EXPECT_FALSE(IsWindow(tabs));
  const WindowHandle rebuilt = Dialog(123);
  EXPECT_NE(SendMessage(ui::FindControl(rebuilt, 1012), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  ASSERT_TRUE(ui::Key(main_, VK_TAB));
  ui::WaitIdle(main_);
  EXPECT_TRUE(host_->Messages().empty());
}

TEST_F(UiTest, PictureOfTheMainWindowShowsTheButtonAndTabColours) {
  ASSERT_NE(OpenMain(), 0u);
  const WindowHandle tabs = Dialog(123);
  ui::WaitIdle(main_);
  EXPECT_TRUE(SaveWindowPicture(main_, std::string(ZR_UI_PICTURE_FOLDER) + "/main_window.png"));
  EXPECT_TRUE(SaveWindowPicture(tabs, std::string(ZR_UI_PICTURE_FOLDER) + "/main_window_tabs.png"));
  const WindowHandle scan = ui::FindControl(main_, kScan);
  EXPECT_EQ(ControlColour(main_, scan), Rgb(57, 181, 74));
  EXPECT_EQ(ControlColour(main_, ui::FindControl(main_, kPreview)), Rgb(80, 80, 80));
  const Rect tab = WindowRect(ui::FindControl(tabs, 1016));
  const Rect outer = WindowRect(tabs);
  // Two pixels inside the corner lies the tab's background. The current tab and the others have
  // different colours, so both are read.
  EXPECT_EQ(PixelOf(tabs, tab.left - outer.left + 2, tab.top - outer.top + 2), Rgb(223, 5, 35));
  const Rect other = WindowRect(ui::FindControl(tabs, 1010));
  EXPECT_EQ(PixelOf(tabs, other.left - outer.left + 2, other.top - outer.top + 2), Rgb(38, 104, 128));

  ASSERT_TRUE(ui::Click(scan));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, 1));
  ui::WaitIdle(main_);
  // Nothing here answers the request by enabling the window again, so the button is read in the
  // colour it has while the window waits for the host.
  EXPECT_EQ(ControlColour(main_, scan), Rgb(121, 247, 155));
}

}  // namespace
}  // namespace zr::testing
