// The preview window as the host opens it through the exports, made from the shipped English
// template: its scroll bars, the reading direction of the user's locale, its cursors and icons.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/controls/control_messages.h"
#include "platform/controls/scroll_bar.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

constexpr uint32_t kPreviewTemplate = 129;
constexpr uint32_t kView = 1073;
constexpr uint32_t kHorizontalBar = 1072;
constexpr uint32_t kVerticalBar = 1071;
constexpr uint32_t kSelectTool = 1059;
constexpr uint32_t kMoveTool = 1018;
constexpr uint32_t kZoomTool = 1070;
constexpr uint32_t kRotateTool = 1021;
constexpr uint32_t kZoomIn = 110004;
constexpr uint32_t kZoomOut = 110005;
constexpr uint32_t kZoomList = 1065;
constexpr uint32_t kScanButton = 1062;
constexpr int kZoom400 = 6;  // the item of 400 %
constexpr int kZoom100 = 2;
constexpr char16_t kImage[] = u"C:\\Users\\Public\\Documents\\Vorschau é.bmp";

class PreviewUiTest : public UiTest {
 protected:
  // A preview on its own outlives CloseUI: it goes first, while the host's record is still there.
  void TearDown() override {
    if (IsWindow(preview_)) {
      PostMessage(preview_, WM_CLOSE, 0, 0);
      EXPECT_TRUE(ui::WaitForWindowGone(preview_));
    }
    UiTest::TearDown();
  }
  // A page whose blue and green follow x and y (modulo 256), shown by a preview on its own.
  WindowHandle ShowPreview(int width, int height) {
    Image page;
    page.width = width;
    page.height = height;
    page.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = page.pixel(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 0xC0;
        p[3] = 0xFF;
      }
    }
    const std::filesystem::path file = root_->Map(kImage);
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(WriteBmpFile(file.string(), page, 24));
    if (!host_->Start(ScanConfig{}, &capability_, 0, false)) {
      return 0;
    }
    host_->Run([&] { host_->ui().ShowPreviewImage(kImage); });
    preview_ = Dialog(kPreviewTemplate);
    if (preview_ != 0) {
      ui::WaitIdle(preview_);
      view_ = ui::FindControl(preview_, kView);
    }
    return preview_;
  }
  // A point of the view (from its top-left corner) in the preview's client coordinates.
  Point InView(int dx, int dy) const {
    Rect rect;
    GetWindowRect(view_, &rect);
    Point point{rect.left + dx, rect.top + dy};
    ScreenToClient(preview_, &point);
    return point;
  }
  void Mouse(uint32_t message, WParam buttons, Point at) const {
    PostInputMessage(preview_, message, buttons, MakeLong(at.x, at.y));
    ASSERT_TRUE(ui::WaitIdle(preview_));
  }
  // The view's pixel as blue, green, red.
  ColorRef ViewPixel(int x, int y) const {
    const DcHandle dc = GetDC(view_);
    const ColorRef color = GetPixel(dc, x, y);
    ReleaseDC(view_, dc);
    return color;
  }
  int ViewWidth() const {
    Rect client;
    GetClientRect(view_, &client);
    return client.width();
  }
  ScrollInfo Bar(uint32_t id) const {
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_POS;
    GetScrollInfo(ui::FindControl(preview_, id), SB_CTL, &info);
    return info;
  }

  WindowHandle preview_ = 0;
  WindowHandle view_ = 0;
};

// The page's x that a view pixel shows: blue is x modulo 256.
int BlueOf(ColorRef color) { return static_cast<int>((color >> 16) & 0xFF); }
int GreenOf(ColorRef color) { return static_cast<int>((color >> 8) & 0xFF); }
bool Near(int a, int b) { return std::abs(((a - b) % 256 + 256 + 128) % 256 - 128) <= 2; }

TEST_F(PreviewUiTest, EachScrollBarMovesTheViewInItsOwnDirection) {
  ASSERT_NE(ShowPreview(1200, 1600), 0u);
  Rect rect;
  GetWindowRect(ui::FindControl(preview_, kHorizontalBar), &rect);
  EXPECT_GT(rect.width(), rect.height()) << "the horizontal bar lies along the view's bottom";
  GetWindowRect(ui::FindControl(preview_, kVerticalBar), &rect);
  EXPECT_GT(rect.height(), rect.width()) << "the vertical bar stands beside the view";
  ASSERT_TRUE(ui::PickItem(ui::FindControl(preview_, kZoomList), kZoom400));
  EXPECT_EQ(TextUtf8(ui::FindControl(preview_, kZoomList)), "400%");
  EXPECT_EQ(Bar(kHorizontalBar).max, 1200);
  EXPECT_EQ(Bar(kVerticalBar).max, 1600);

  ASSERT_TRUE(ui::DragScrollBar(ui::FindControl(preview_, kHorizontalBar), 500));
  EXPECT_EQ(Bar(kHorizontalBar).pos, 500);
  EXPECT_EQ(Bar(kVerticalBar).pos, 0);
  ASSERT_TRUE(ui::DragScrollBar(ui::FindControl(preview_, kVerticalBar), 900));
  EXPECT_EQ(Bar(kVerticalBar).pos, 900);
  EXPECT_EQ(Bar(kHorizontalBar).pos, 500);
  // The view starts at the page's (500, 900): one view pixel is 1.25 page pixels at 400 %.
  const ColorRef corner = ViewPixel(4, 4);
  EXPECT_TRUE(Near(BlueOf(corner), 505)) << BlueOf(corner);
  EXPECT_TRUE(Near(GreenOf(corner), 905)) << GreenOf(corner);
}

// What the display's cursor is: "system <IDC number>" or "icon <number> <width>x<height>".
std::string CurrentCursor() {
  CursorSource source;
  if (!GetCursorSource(GetCursor(), &source)) {
    return "none";
  }
  if (source.module == 0) {
    return "system " + std::to_string(source.id);
  }
  return std::string(source.kind == kImageIcon ? "icon " : "cursor ") + std::to_string(source.id) + " " +
         std::to_string(source.width) + "x" + std::to_string(source.height);
}

// The pixels of an icon the way the resource library holds them.
std::vector<uint8_t> IconPixels(GdiObject icon) {
  BitmapDescription bitmap;
  if (icon == 0 || GetObjectW(icon, sizeof bitmap, &bitmap) == 0 || bitmap.bits == nullptr) {
    return {};
  }
  const auto* bits = static_cast<const uint8_t*>(bitmap.bits);
  return std::vector<uint8_t>(bits, bits + static_cast<size_t>(bitmap.width_bytes) * bitmap.height);
}

TEST_F(PreviewUiTest, EachMouseStepShowsTheCursorOfTheToolAndTheButtonsShowTheirIcons) {
  ASSERT_NE(ShowPreview(1200, 1600), 0u);  // 240 x 320 view pixels at 100 %
  const ResourceModule library = LoadResourceLibrary(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.dll");
  ASSERT_NE(library, 0u);
  const auto icon_of = [&](uint32_t button) {
    return IconPixels(static_cast<GdiObject>(
        SendMessage(ui::FindControl(preview_, button), BM_GETIMAGE, IMAGE_ICON, 0)));
  };
  const auto library_icon = [&](uint32_t id) {
    const GdiObject icon = LoadPngResource(library, kRtGroupIcon, id);
    std::vector<uint8_t> pixels = IconPixels(icon);
    DeleteObject(icon);
    return pixels;
  };
  for (const auto& [button, icon] : zr::testing::Rows(
           {std::pair{kSelectTool, 295u}, {kMoveTool, 300u}, {kZoomTool, 298u}, {kRotateTool, 297u}})) {
    EXPECT_FALSE(icon_of(button).empty()) << button;
    EXPECT_EQ(icon_of(button), library_icon(icon)) << button << " shows icon " << icon;
  }

  struct Step {
    const char* what;
    uint32_t message;  // 0: a command to the window instead
    WParam wparam;
    Point at;
    const char* cursor;
  };
  const Point outside = InView(-3, 40);  // left of the view, in the window
  const Step steps[] = {
      {"no tool: the window's arrow", WM_MOUSEMOVE, 0, InView(20, 20), "system 32512"},
      {"selection tool on", WM_COMMAND, kSelectTool, {}, "system 32512"},
      {"selection over the view", WM_MOUSEMOVE, 0, InView(20, 20), "system 32515"},
      {"press", WM_LBUTTONDOWN, 1, InView(20, 20), "system 32515"},
      {"drag (the cursor chosen before the band follows)", WM_MOUSEMOVE, 1, InView(120, 150), "system 32515"},
      {"release", WM_LBUTTONUP, 0, InView(120, 150), "system 32515"},
      {"inside the frame", WM_MOUSEMOVE, 0, InView(60, 60), "system 32515"},
      {"at its far corner", WM_MOUSEMOVE, 0, InView(118, 148), "system 32642"},
      {"leaving the view", WM_MOUSEMOVE, 0, outside, "system 32512"},
      {"move tool on", WM_COMMAND, kMoveTool, {}, "system 32512"},
      {"move over the view", WM_MOUSEMOVE, 0, InView(50, 50), "icon 300 16x16"},
      {"press to move", WM_LBUTTONDOWN, 1, InView(50, 50), "icon 300 16x16"},
      {"moving", WM_MOUSEMOVE, 1, InView(40, 30), "icon 301 16x16"},
      {"let go", WM_LBUTTONUP, 0, InView(40, 30), "icon 300 16x16"},
      {"zoom out chosen", WM_COMMAND, kZoomOut, {}, "icon 300 16x16"},
      {"zoom over the view", WM_MOUSEMOVE, 0, InView(60, 60), "icon 302 16x16"},
      {"zoom in chosen", WM_COMMAND, kZoomIn, {}, "icon 302 16x16"},
      {"zoom in over the view", WM_MOUSEMOVE, 0, InView(61, 60), "icon 298 16x16"},
      {"leaving again", WM_MOUSEMOVE, 0, outside, "system 32512"},
  };
  for (const Step& step : zr::testing::Rows(steps)) {
    if (step.message == WM_COMMAND) {
      PostMessage(preview_, WM_COMMAND, step.wparam, 0);
      ASSERT_TRUE(ui::WaitIdle(preview_));
    } else {
      Mouse(step.message, step.wparam, step.at);
    }
    EXPECT_EQ(CurrentCursor(), step.cursor) << step.what;
    if (step.wparam == kZoomOut || step.wparam == kZoomIn) {
      EXPECT_EQ(icon_of(kZoomTool), library_icon(step.wparam == kZoomOut ? 302 : 298)) << step.what;
    }
  }
  FreeResourceLibrary(library);
}

struct DirectionCase {
  uint16_t language;
  bool right_to_left;
  double left, right;  // the frame the scan stores, millimetres
  uint32_t resize_cursor;  // at the frame's far corner
};

class PreviewDirectionTest : public PreviewUiTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(PreviewDirectionTest, TheUsersReadingDirectionMirrorsTheViewAndTheStoredFrame) {
  SetUserLanguage(GetParam().language);
  ASSERT_NE(ShowPreview(1654, 400), 0u);  // 210.058 mm wide
  // At 400 % the view shows the page's right end first when the user reads from the right.
  ASSERT_TRUE(ui::PickItem(ui::FindControl(preview_, kZoomList), kZoom400));
  const double widest_scroll = 1654 - ViewWidth() / 0.8;
  const int first_x = static_cast<int>((GetParam().right_to_left ? widest_scroll : 0) + 4 / 0.8);
  EXPECT_TRUE(Near(BlueOf(ViewPixel(4, 4)), first_x)) << BlueOf(ViewPixel(4, 4)) << " for " << first_x;
  ASSERT_TRUE(ui::PickItem(ui::FindControl(preview_, kZoomList), kZoom100));

  ASSERT_TRUE(ui::Click(ui::FindControl(preview_, kSelectTool)));
  Mouse(WM_MOUSEMOVE, 0, InView(20, 20));
  Mouse(WM_LBUTTONDOWN, 1, InView(20, 20));
  Mouse(WM_MOUSEMOVE, 1, InView(70, 90));
  Mouse(WM_LBUTTONUP, 0, InView(70, 90));
  Mouse(WM_MOUSEMOVE, 0, InView(69, 79));  // the band stopped at the page's bottom, 80 view pixels down
  EXPECT_EQ(CurrentCursor(), "system " + std::to_string(GetParam().resize_cursor));
  ASSERT_TRUE(ui::Click(ui::FindControl(preview_, kScanButton)));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, 1));
  const host::HostMessage scan = host_->Messages().back();
  EXPECT_EQ(scan.wparam, 0u);
  EXPECT_EQ(scan.settings.has_frame, 1);
  EXPECT_EQ(scan.settings.left, GetParam().left);
  EXPECT_EQ(scan.settings.right, GetParam().right);
  EXPECT_EQ(scan.settings.top, 13);
}

// From 100 to 350 page pixels across: left 12.7 mm rounded to 13, right 13 + 31.75 rounded to 45;
// or mirrored across the 210.058 mm of the page (210.058 - 45 and 210.058 - 13, truncated).
INSTANTIATE_TEST_SUITE_P(Locales, PreviewDirectionTest,
                         ::testing::Values(DirectionCase{0x0409, false, 13, 45, IDC_SIZENWSE},
                                           DirectionCase{0x0401, true, 165, 197, IDC_SIZENESW},
                                           DirectionCase{0x040D, true, 165, 197, IDC_SIZENESW}));

}  // namespace
}  // namespace zr::testing
