/*
 * Checks drawing through window device contexts and the pictures captured from window surfaces.
 * The fixture keeps window records in a map; the geometry provider that SetUp installs reads it
 * under a mutex, while Add fills in a record before creating the window's surface. Tests draw
 * through client, whole-window or paint contexts, then capture the picture, or save it as a PNG
 * and load it again, and compare single pixels. TearDown takes the provider out before it destroys
 * the surfaces of the recorded windows.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/image/image.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// A small window tree standing in for the window layer's records.
class WindowTree : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowGeometryProvider([this](WindowHandle window, WindowGeometry* geometry) {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(window);
      // An unknown handle gives false and leaves the caller's geometry unwritten.
      if (it == windows_.end()) return false;
      *geometry = it->second;
      return true;
    });
  }
  void TearDown() override {
    // The provider lambda holds a pointer to this fixture, so it has to go before the fixture
    // does.
    SetWindowGeometryProvider(nullptr);
    // A record stays in the map even when a test has destroyed the surface itself, as with 7101,
    // so this call can come a second time for the same window.
    for (const auto& [window, geometry] : windows_) WindowSurfaceDestroyed(window);
  }
  // The first rectangle places the window in its parent's client area; the second gives its client
  // area measured from the window's own top-left corner. Add a parent before its children, because
  // looking up an unknown parent here would create an empty record for it.
  void Add(WindowHandle window, WindowHandle parent, Rect in_parent, Rect client, bool visible = true) {
    {
      std::lock_guard lock(mutex_);
      WindowGeometry& g = windows_[window];
      g.window = in_parent;
      g.client = client;
      g.visible = visible;
      // New children go to the front, so the one added last is topmost: after 7002 and 7003 the
      // list reads 7003, 7002.
      if (parent != 0) windows_[parent].children.insert(windows_[parent].children.begin(), window);
    }
    // The mutex is free again by now; it is not recursive, so a provider call made from in here
    // would otherwise lock up.
    WindowSurfaceCreated(window, in_parent.right - in_parent.left, in_parent.bottom - in_parent.top);
  }
  static void Fill(WindowHandle window, ColorRef color, bool whole_window = false) {
    DcHandle dc = whole_window ? GetWindowDC(window) : GetDC(window);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_NE(dc, 0u);
    GdiObject brush = CreateSolidBrush(color);
    // The rectangle reaches past every edge of the test windows, so the context's own origin and
    // clipping decide which pixels change.
    FillRect(dc, Rect{-100, -100, 1000, 1000}, brush);
    DeleteObject(brush);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
  }
  static ColorRef At(const std::vector<uint8_t>& bgra, int width, int x, int y) {
    // Rows run from the top without padding, four bytes to a pixel with blue first. At width 100,
    // pixel (6, 6) starts at byte (6 * 100 + 6) * 4 = 2424.
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return Rgb(p[2], p[1], p[0]);
  }

  std::mutex mutex_;
  std::map<WindowHandle, WindowGeometry> windows_;
};

constexpr ColorRef kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kGrey = Rgb(90, 90, 90);

TEST_F(WindowTree, PictureHoldsVisibleChildrenInZOrderClippedToTheClientArea) {
  // Parent 100 x 80 with a 5-pixel frame; children in its client coordinates.
  Add(7001, 0, Rect{300, 200, 400, 280}, Rect{5, 5, 95, 75});
  Add(7002, 7001, Rect{10, 10, 40, 30}, Rect{0, 0, 30, 20});   // blue, below
  Add(7003, 7001, Rect{30, 20, 60, 40}, Rect{0, 0, 30, 20});   // green, on top, overlapping
  Add(7004, 7001, Rect{0, 50, 20, 60}, Rect{0, 0, 20, 10}, false);  // hidden
  Add(7005, 7001, Rect{80, 60, 120, 100}, Rect{0, 0, 40, 40});  // reaches past the client area
  Fill(7001, kGrey, true);
  // The red client fill has to follow the grey one, which covers the whole window; grey then
  // survives only in the frame.
  Fill(7001, kRed);
  Fill(7002, kBlue);
  Fill(7003, kGreen);
  Fill(7004, kBlue);
  Fill(7005, kBlue);

  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(CaptureWindowPicture(7001, &width, &height, &bgra));
  ASSERT_EQ(width, 100);
  ASSERT_EQ(height, 80);
  struct Probe {
    int x, y;
    ColorRef color;
    const char* what;
  };
  // Points are in picture coordinates, the 5-pixel frame plus a client position. (40, 30) lies in
  // both 7002, which covers x 15 to 44 and y 15 to 34, and 7003, which covers x 35 to 64 and y 25
  // to 44. Unclipped, 7005 would reach (97, 77), but the client area ends before x 95 and y 75.
  const Probe probes[] = {
      {1, 1, kGrey, "the frame, drawn through the window context"},
      {6, 6, kRed, "the parent's client area"},
      {5 + 12, 5 + 12, kBlue, "the lower child"},
      {5 + 35, 5 + 25, kGreen, "the upper child wins where they overlap"},
      {5 + 5, 5 + 55, kRed, "the hidden child is not drawn"},
      {5 + 85, 5 + 65, kBlue, "the child inside the client area"},
      {97, 77, kGrey, "the child is clipped at the client area's edge"},
  };
  for (const Probe& p : zr::testing::Rows(probes))
    EXPECT_EQ(At(bgra, width, p.x, p.y), p.color) << p.what;

  const std::string path = ::testing::TempDir() + "/window_picture.png";
  ASSERT_TRUE(SaveWindowPicture(7001, path));
  Image png;
  ASSERT_EQ(LoadImageFile(path, &png), ImageStatus::kOk);
  ASSERT_EQ(png.width, 100);
  EXPECT_EQ(png.bgra, bgra) << "the PNG holds the same picture";
  std::remove(path.c_str());
}

TEST_F(WindowTree, OwnerDrawnFaceComesOutInTheSavedPicture) {
  // A button face as the scan window paints it: a solid rectangle without outline, the caption in
  // white, bold DejaVu Sans of height 18, centred on one line.
  constexpr ColorRef kFace = Rgb(57, 181, 74), kBackground = Rgb(240, 240, 240);
  Add(7401, 0, Rect{0, 0, 160, 60}, Rect{0, 0, 160, 60});
  Add(7402, 7401, Rect{20, 15, 120, 45}, Rect{0, 0, 100, 30});
  Fill(7401, kBackground);
  DcHandle dc = GetDC(7402);
  GdiObject brush = CreateSolidBrush(kFace);
  GdiObject font = CreateFontW(18, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, u"DejaVu Sans");
  SelectObject(dc, brush);
  SelectObject(dc, GetStockObject(kNullPen));
  SelectObject(dc, font);
  // With a null pen GDI fills one pixel less in each direction, so 101 x 31 covers the 100 x 30
  // face.
  Rectangle(dc, 0, 0, 101, 31);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, Rgb(255, 255, 255));
  Rect r{0, 0, 100, 30};
  DrawTextW(dc, u"Scan", -1, &r, kDtCenter | kDtVCenter | kDtSingleLine);
  Rect measured{0, 0, 0, 0};
  // Measured while the caption's font is still selected; the box starts at 0, 0, so right and
  // bottom are the text's width and height.
  DrawTextW(dc, u"Scan", -1, &measured, kDtSingleLine | kDtCalcRect);
  // Stock objects replace the brush and font, so neither is selected in a context when it is
  // deleted.
  SelectObject(dc, GetStockObject(kWhiteBrush));
  SelectObject(dc, GetStockObject(kSystemFont));
  ReleaseDC(7402, dc);
  DeleteObject(brush);
  DeleteObject(font);

  const std::string path = ::testing::TempDir() + "/owner_drawn.png";
  ASSERT_TRUE(SaveWindowPicture(7401, path));
  Image picture;
  ASSERT_EQ(LoadImageFile(path, &picture), ImageStatus::kOk);
  std::remove(path.c_str());
  std::vector<uint8_t> bgra = picture.bgra;
  EXPECT_EQ(At(bgra, 160, 5, 5), kBackground);
  EXPECT_EQ(At(bgra, 160, 21, 16), kFace);
  EXPECT_EQ(At(bgra, 160, 118, 43), kFace);
  // The caption's light pixels lie in the middle of the face, within the measured text box.
  const int left = 20 + (100 - measured.right) / 2, top = 15 + (30 - measured.bottom) / 2;
  int light = 0;
  for (int y = 15; y < 45; ++y)
    for (int x = 20; x < 120; ++x) {
      const ColorRef p = At(bgra, 160, x, y);
      // The face has red 57 and green 181, so it is skipped along with the darker blends at the
      // glyph edges.
      if (GreenOf(p) < 200 || RedOf(p) < 200) continue;
      ++light;
      EXPECT_TRUE(x >= left && x <= left + measured.right && y >= top && y < top + measured.bottom) << x << "," << y;
    }
  // Without this count the loop would also pass on a button with no caption.
  EXPECT_GT(light, 20);
}

TEST_F(WindowTree, WindowContextsFollowTheirWindow) {
  Add(7101, 0, Rect{0, 0, 50, 40}, Rect{2, 2, 48, 38});
  DcHandle dc = GetDC(7101);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(WindowFromDC(dc), 7101u);
  DcHandle memory = CreateCompatibleDC(dc);
  EXPECT_EQ(WindowFromDC(memory), 0u);
  EXPECT_EQ(ReleaseDC(7102, dc), 0) << "released only by its own window";
  EXPECT_FALSE(DeleteDC(dc)) << "a window context goes back through ReleaseDC";

  // Only the surface changes size; the record in the map stays 50 x 40, so the width of 80 below
  // must come from the surface.
  WindowSurfaceResized(7101, 80, 60);
  GdiObject brush = CreateSolidBrush(kBlue);
  FillRect(dc, Rect{0, 0, 200, 200}, brush);
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(CaptureWindowPicture(7101, &width, &height, &bgra));
  EXPECT_EQ(width, 80);
  EXPECT_EQ(At(bgra, width, 30, 30), kBlue) << "an open context draws on the resized surface";

  WindowSurfaceDestroyed(7101);
  EXPECT_EQ(WindowFromDC(dc), 0u);
  EXPECT_EQ(FillRect(dc, Rect{0, 0, 10, 10}, brush), 1) << "drawing on a gone window goes nowhere";
  EXPECT_FALSE(CaptureWindowPicture(7101, &width, &height, &bgra));
  EXPECT_EQ(GetDC(7101), 0u);
  // A context outlives its window and can still be given back.
  EXPECT_EQ(ReleaseDC(7101, dc), 1);
  DeleteObject(brush);
  DeleteDC(memory);
}

TEST_F(WindowTree, PaintContextsAreClippedToTheUpdateRectangle) {
  Add(7201, 0, Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40});
  DcHandle dc = OpenPaintDC(7201, Rect{10, 10, 20, 20});
  ASSERT_NE(dc, 0u);
  GdiObject brush = CreateSolidBrush(kGreen);
  FillRect(dc, Rect{0, 0, 40, 40}, brush);
  DeleteObject(brush);
  // A wrong handle is refused and leaves the real paint context open for the next call.
  EXPECT_FALSE(ClosePaintDC(7201, 12345));
  EXPECT_TRUE(ClosePaintDC(7201, dc));
  std::vector<uint8_t> bgra;
  int width = 0;
  ASSERT_TRUE(CaptureWindowPicture(7201, &width, nullptr, &bgra));
  EXPECT_EQ(At(bgra, width, 15, 15), kGreen);
  // Pixels outside the update rectangle keep the white of a new surface.
  EXPECT_EQ(At(bgra, width, 5, 5), Rgb(255, 255, 255));
  EXPECT_EQ(At(bgra, width, 25, 15), Rgb(255, 255, 255));
}

TEST_F(WindowTree, ThreadsDrawOnTheirOwnWindowsAtOnce) {
  constexpr int kThreads = 4;
  // All windows exist before the first thread starts, so the threads never change the map.
  for (int i = 0; i < kThreads; ++i) Add(7300 + i, 0, Rect{0, 0, 64, 64}, Rect{0, 0, 64, 64});
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i] {
      for (int round = 0; round < 50; ++round) {
        DcHandle dc = GetDC(7300 + i);
        GdiObject brush = CreateSolidBrush(Rgb(static_cast<uint8_t>(i * 60), static_cast<uint8_t>(round), 0));
        FillRect(dc, Rect{0, 0, 64, 64}, brush);
        Ellipse(dc, 4, 4, 60, 60);
        DeleteObject(brush);
        ReleaseDC(7300 + i, dc);
      }
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    std::vector<uint8_t> bgra;
    int width = 0;
    ASSERT_TRUE(CaptureWindowPicture(7300 + i, &width, nullptr, &bgra));
    // The ellipse stays within 4 to 60, so (1, 1) keeps the fill of the last round: green is 49,
    // and red is 180 for thread 3.
    EXPECT_EQ(At(bgra, width, 1, 1), Rgb(static_cast<uint8_t>(i * 60), 49, 0));
  }
}

}  // namespace
}  // namespace zr
