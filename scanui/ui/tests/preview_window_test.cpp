// The preview window on its own thread, driven as a user: tools, drags, menu choices, reset, scan
// and close, with the host (and a main window) as real windows that record what they are sent.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/controls/control_messages.h"
#include "platform/controls/user_actions.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/preview_window.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

constexpr char16_t kFirstImage[] = u"C:\\Users\\Public\\Documents\\preview1.bmp";
constexpr char16_t kSecondImage[] = u"C:\\Users\\Public\\Documents\\preview2.bmp";

struct Received {
  uint32_t message;
  zr::WParam wparam;
  zr::LParam lparam;
  ScanConfig settings;  // as it was when the message came
};

// A window of the test thread that records the interface's messages.
class RecordingWindow {
 public:
  explicit RecordingWindow(const ScanConfig* settings) : settings_(settings) {
    static const uint16_t registered = [] {
      zr::WindowClassInfo info;
      info.name = u"PreviewTestRecorder";
      info.procedure = [](zr::WindowHandle w, uint32_t m, zr::WParam wp, zr::LParam lp) -> zr::LResult {
        auto* self = reinterpret_cast<RecordingWindow*>(zr::GetWindowLongPtr(w, zr::GWLP_USERDATA));
        if (self != nullptr && (m == msg::kScanRequest || (m >= 100000 && m <= 100020))) {
          self->received.push_back({m, wp, lp, *self->settings_});
          return 0;
        }
        return zr::DefWindowProc(w, m, wp, lp);
      };
      return zr::RegisterClass(info);
    }();
    (void)registered;
    zr::CreateWindowArgs args;
    args.class_name = u"PreviewTestRecorder";
    window = zr::CreateWindowEx(args);
    zr::SetWindowLongPtr(window, zr::GWLP_USERDATA, reinterpret_cast<int64_t>(this));
  }
  ~RecordingWindow() { zr::DestroyWindow(window); }
  std::vector<uint32_t> Messages() const {
    std::vector<uint32_t> all;
    for (const Received& r : received) all.push_back(r.message);
    return all;
  }

  zr::WindowHandle window = 0;
  std::vector<Received> received;

 private:
  const ScanConfig* settings_;
};

class PreviewWindow : public ::testing::Test {
 protected:
  std::filesystem::path WriteImage(const char16_t* path, int width = 600, int height = 800) {
    const std::filesystem::path file = machine_.root().Map(path);
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(zr::WriteBmpFile(file.string(), GradientPage(width, height), 24));
    return file;
  }
  PreviewContext Context(zr::WindowHandle main = 0) {
    PreviewContext context;
    context.module = machine_.module();
    context.host = host_.window;
    context.main = main;
    context.settings = &settings_;
    context.message_box = [this](zr::WindowHandle, int32_t code) -> int64_t {
      boxes_.push_back(code);
      return zr::IDYES;
    };
    return context;
  }
  // Posts input or a command to the preview and waits until its thread has handled it.
  void Post(const DlgPreview& preview, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
    if (message == zr::WM_COMMAND) {
      zr::PostMessage(preview.window(), message, wparam, lparam);
    } else {
      zr::PostInputMessage(preview.window(), message, wparam, lparam);
    }
    ASSERT_TRUE(zr::WaitForInputIdle(preview.window(), 10000));
  }
  void Drag(const DlgPreview& preview, zr::Point from, zr::Point to) {
    Post(preview, zr::WM_MOUSEMOVE, 0, zr::MakeLong(from.x, from.y));
    Post(preview, zr::WM_LBUTTONDOWN, 1, zr::MakeLong(from.x, from.y));
    Post(preview, zr::WM_MOUSEMOVE, 1, zr::MakeLong(to.x, to.y));
    Post(preview, zr::WM_LBUTTONUP, 0, zr::MakeLong(to.x, to.y));
  }
  zr::ColorRef ViewPixel(const DlgPreview& preview, int x, int y) {
    const zr::WindowHandle view = zr::GetDlgItem(preview.window(), 1073);
    const zr::DcHandle dc = zr::GetDC(view);
    const zr::ColorRef color = zr::GetPixel(dc, x, y);
    zr::ReleaseDC(view, dc);
    return color;
  }

  UiMachine machine_;
  ScanConfig settings_ = MiddleSettings();
  RecordingWindow host_{&settings_};
  std::vector<int32_t> boxes_;
};

TEST_F(PreviewWindow, AFrameAndAQuarterTurnGoToTheHostWithTheScanRequest) {
  const std::filesystem::path file = WriteImage(kFirstImage);
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  const zr::Rect view = preview.view().view();
  ASSERT_GT(view.width(), 0);
  EXPECT_EQ(preview.view().image_width(), 600);

  Post(preview, zr::WM_COMMAND, 1059, 0);
  Drag(preview, {view.left + 20, view.top + 20}, {view.left + 25, view.top + 25});  // 3 mm: widened to 10
  EXPECT_EQ(preview.view().frame(), (MmFrame{13, 13, 23, 23}));
  Post(preview, zr::WM_COMMAND, kRotate90, 0);
  EXPECT_EQ(preview.view().angle(), 90);
  zr::Image turned;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &turned), zr::ImageStatus::kOk);
  EXPECT_EQ(turned.width, 800);

  zr::PostMessage(preview.window(), zr::WM_COMMAND, 1062, 0);
  preview.Wait();
  ASSERT_EQ(host_.received.size(), 1u);
  const Received& scan = host_.received[0];
  EXPECT_EQ(scan.message, msg::kScanRequest);
  EXPECT_EQ(scan.wparam, 0u);
  EXPECT_EQ(scan.settings.has_frame, 1);
  EXPECT_EQ(scan.settings.rotation, 2);
  EXPECT_EQ(scan.settings.left, 78);  // 101.6 mm high before the turn: 101.6 - 23
  EXPECT_EQ(scan.settings.top, 13);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(preview.open());
}

TEST_F(PreviewWindow, ZoomToolStepsAtThePointerAndStopsAt400) {
  WriteImage(kFirstImage, 1654, 2339);
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  const zr::Rect view = preview.view().view();
  Post(preview, zr::WM_COMMAND, kZoomIn, 0);
  for (int expected : zr::testing::Rows({150, 200, 300, 400, 400})) {
    Post(preview, zr::WM_LBUTTONDOWN, 1, zr::MakeLong(view.left + 30, view.top + 40));
    Post(preview, zr::WM_LBUTTONUP, 0, zr::MakeLong(view.left + 30, view.top + 40));
    EXPECT_EQ(preview.view().zoom_percent(), expected);
  }
  const int64_t item = zr::SendDlgItemMessage(preview.window(), 1065, zr::CB_GETCURSEL, 0, 0);
  EXPECT_EQ(zr::SendDlgItemMessage(preview.window(), 1065, zr::CB_GETITEMDATA, item, 0), 400);
  Post(preview, zr::WM_COMMAND, kZoomOut, 0);
  Post(preview, zr::WM_LBUTTONDOWN, 1, zr::MakeLong(view.left + 30, view.top + 40));
  EXPECT_EQ(preview.view().zoom_percent(), 300);
  // A scroll bar moves the view by ten image pixels a line.
  const double before = preview.view().scroll_y();
  Post(preview, zr::WM_VSCROLL, zr::SB_LINEDOWN, 0);
  EXPECT_DOUBLE_EQ(preview.view().scroll_y(), before + 10);
  preview.Close();
}

TEST_F(PreviewWindow, APageIsTheScrollBarsOwnLengthAtTheZoom) {
  WriteImage(kFirstImage, 2000, 2000);
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  const zr::Rect view = preview.view().view();
  Post(preview, zr::WM_COMMAND, kZoomIn, 0);
  for (int step = 0; step < 4; ++step) {
    Post(preview, zr::WM_LBUTTONDOWN, 1, zr::MakeLong(view.left + 30, view.top + 40));
    Post(preview, zr::WM_LBUTTONUP, 0, zr::MakeLong(view.left + 30, view.top + 40));
  }
  ASSERT_EQ(preview.view().zoom_percent(), 400);
  // Bars shorter than the view, as a translated template may lay them out.
  struct Bar {
    uint32_t id, message;
    bool horizontal;
  } bars[] = {{1072, zr::WM_HSCROLL, true}, {1071, zr::WM_VSCROLL, false}};
  for (const Bar& bar : zr::testing::Rows(bars)) {
    SCOPED_TRACE(bar.horizontal ? "horizontal" : "vertical");
    const zr::WindowHandle control = zr::GetDlgItem(preview.window(), bar.id);
    zr::Rect rect;
    zr::GetWindowRect(control, &rect);
    const int32_t width = bar.horizontal ? view.width() / 2 : rect.width();
    const int32_t height = bar.horizontal ? rect.height() : view.height() / 2;
    ASSERT_TRUE(zr::SetWindowPos(control, 0, 0, 0, width, height, zr::SWP_NOMOVE | zr::SWP_NOZORDER));
    zr::Rect client;
    zr::GetClientRect(control, &client);
    const int32_t length = bar.horizontal ? client.width() : client.height();
    ASSERT_NE(length, bar.horizontal ? view.width() : view.height());

    Post(preview, bar.message, zr::SB_TOP, static_cast<zr::LParam>(control));
    Post(preview, bar.message, zr::SB_PAGEDOWN, static_cast<zr::LParam>(control));
    const double page = length / preview.view().zoom();
    EXPECT_DOUBLE_EQ(bar.horizontal ? preview.view().scroll_x() : preview.view().scroll_y(), page);
    Post(preview, bar.message, zr::SB_PAGEUP, static_cast<zr::LParam>(control));
    EXPECT_DOUBLE_EQ(bar.horizontal ? preview.view().scroll_x() : preview.view().scroll_y(), 0);
  }
  preview.Close();
}

TEST_F(PreviewWindow, ResetFrom270TurnsTheFileBackAndStartsAgain) {
  const std::filesystem::path file = WriteImage(kFirstImage);
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  zr::Image original;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &original), zr::ImageStatus::kOk);
  Post(preview, zr::WM_COMMAND, 1059, 0);
  const zr::Rect view = preview.view().view();
  Drag(preview, {view.left + 10, view.top + 10}, {view.left + 60, view.top + 60});
  Post(preview, zr::WM_COMMAND, kRotate270, 0);
  EXPECT_EQ(preview.view().angle(), 270);
  Post(preview, zr::WM_COMMAND, 1063, 0);
  EXPECT_EQ(boxes_, (std::vector<int32_t>{105}));
  EXPECT_EQ(preview.view().angle(), 0);
  EXPECT_TRUE(preview.view().frame().empty());
  EXPECT_EQ(preview.view().zoom_percent(), 100);
  zr::Image back;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &back), zr::ImageStatus::kOk);
  EXPECT_EQ(back.bgra, original.bgra);
  preview.Close();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PreviewWindow, TwoPreviewsOnTheirOwnKeepTheirOwnImagesAndFiles) {
  const std::filesystem::path first = WriteImage(kFirstImage, 600, 800);
  const std::filesystem::path second = WriteImage(kSecondImage, 300, 200);
  DlgPreview one(Context());
  DlgPreview two(Context());
  ASSERT_TRUE(one.Show(kFirstImage));
  ASSERT_TRUE(two.Show(kSecondImage));
  EXPECT_EQ(one.view().image_width(), 600);
  EXPECT_EQ(two.view().image_width(), 300);
  one.Close();
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_TRUE(two.open());
  // A new image for an open preview closes the one it shows first.
  const std::filesystem::path third = WriteImage(kFirstImage, 100, 100);
  ASSERT_TRUE(two.Show(kFirstImage));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(two.view().image_width(), 100);
  two.Close();
  EXPECT_FALSE(std::filesystem::exists(third));
  EXPECT_TRUE(host_.received.empty());
}

TEST_F(PreviewWindow, WithTheMainWindowTheScanGoesThroughItAndAPressWithoutDragLeavesNoFrame) {
  WriteImage(kFirstImage);
  RecordingWindow main(&settings_);
  DlgPreview preview(Context(main.window));
  ASSERT_TRUE(preview.Show(kFirstImage));
  EXPECT_EQ(main.Messages(), (std::vector<uint32_t>{msg::kEnable, msg::kActivePopup}));
  EXPECT_EQ(main.received[1].wparam, preview.window());
  const zr::Rect view = preview.view().view();
  Post(preview, zr::WM_COMMAND, 1059, 0);
  Post(preview, zr::WM_LBUTTONDOWN, 1, zr::MakeLong(view.left + 30, view.top + 30));
  Post(preview, zr::WM_LBUTTONUP, 0, zr::MakeLong(view.left + 30, view.top + 30));
  zr::PostMessage(preview.window(), zr::WM_COMMAND, 1062, 0);
  preview.Wait();
  ASSERT_EQ(main.Messages().back(), msg::kScanSelection);
  EXPECT_EQ(main.received.back().settings.has_frame, 0);
  EXPECT_EQ(main.received.back().settings.rotation, 1);
  EXPECT_TRUE(host_.received.empty());
}

// The view's pixels as the picture control shows them.
zr::Image ViewPicture(const DlgPreview& preview) {
  const zr::Rect view = preview.view().view();
  zr::Image picture;
  picture.width = view.width();
  picture.height = view.height();
  zr::BitmapInfoHeader header;
  header.width = picture.width;
  header.height = -picture.height;
  header.bit_count = 32;
  void* bits = nullptr;
  const zr::DcHandle memory = zr::CreateCompatibleDC(0);
  const zr::GdiObject bitmap = zr::CreateDIBSection(memory, header, &bits);
  const zr::GdiObject old = zr::SelectObject(memory, bitmap);
  const zr::WindowHandle control = zr::GetDlgItem(preview.window(), 1073);
  const zr::DcHandle dc = zr::GetDC(control);
  zr::BitBlt(memory, 0, 0, picture.width, picture.height, dc, 0, 0, zr::kSrcCopy);
  zr::ReleaseDC(control, dc);
  const auto* bytes = static_cast<const uint8_t*>(bits);
  picture.bgra.assign(bytes, bytes + picture.stride() * picture.height);
  for (size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 0xFF;
  zr::SelectObject(memory, old);
  zr::DeleteObject(bitmap);
  zr::DeleteDC(memory);
  return picture;
}

void WritePng(const zr::Image& image, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_BGRA;
  EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, image.bgra.data(), 0, nullptr));
}

int Difference(const uint8_t* a, const uint8_t* b) {
  int most = 0;
  for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
  return most;
}

TEST_F(PreviewWindow, PictureOfAFrameAt150Percent) {
  WriteImage(kFirstImage, 1654, 2339);
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  const zr::Rect view = preview.view().view();
  const zr::WindowHandle zoom = zr::GetDlgItem(preview.window(), 1065);
  zr::SendMessage(zoom, zr::kComboChooseItem, 3, 0);  // 150 %
  ASSERT_TRUE(zr::WaitForInputIdle(preview.window(), 10000));
  ASSERT_EQ(preview.view().zoom_percent(), 150);
  Post(preview, zr::WM_COMMAND, 1059, 0);
  Drag(preview, {view.left + 60, view.top + 50}, {view.left + 300, view.top + 360});
  const zr::Rect frame = preview.view().FrameOnScreen();
  const zr::Image picture = ViewPicture(preview);
  WritePng(picture, std::filesystem::path(ZR_UI_PICTURES) / "preview.png");

  const uint8_t black[3] = {0, 0, 0};
  EXPECT_EQ(Difference(picture.pixel(0, view.height() / 2), black), 0) << "the view's border";
  // The dotted frame inverts every other pixel of its edge: they stand out from the image below.
  const int top = frame.top - view.top;
  int marked = 0;
  int along = 0;
  for (int x = frame.left - view.left + 2; x < frame.right - view.left - 2; ++x, ++along) {
    if (Difference(picture.pixel(x, top), picture.pixel(x, top + 3)) > 64) ++marked;
  }
  EXPECT_GT(along, 100);
  EXPECT_GT(marked, along / 3);
  // Inside the frame the page shows as it is: blue follows x (the image's own gradient).
  const uint8_t* inside = picture.pixel(frame.left - view.left + 20, top + 20);
  EXPECT_EQ(inside[2], 0xC0);
  preview.Close();
}

TEST_F(PreviewWindow, AnUnreadableImageLeavesTheViewGrey) {
  const std::filesystem::path file = machine_.root().WriteFile(kFirstImage, "BM this is no bitmap");
  DlgPreview preview(Context());
  ASSERT_TRUE(preview.Show(kFirstImage));
  const zr::Rect view = preview.view().view();
  EXPECT_EQ(ViewPixel(preview, view.width() / 2, view.height() / 2), zr::Rgb(64, 64, 64));
  Post(preview, zr::WM_COMMAND, kRotate90, 0);  // the angle turns, the file stays
  EXPECT_EQ(preview.view().angle(), 90);
  preview.Close();
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace oramektwain::testing
