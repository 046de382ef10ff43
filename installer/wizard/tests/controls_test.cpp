/*
 * Checks the wizards' bitmaps, skinned button and progress bar by their results: something is
 * drawn, then single pixels are read back and compared with worked-out colours. The button is
 * repainted with InvalidateRect and UpdateWindow before its pixels are read, so that no old
 * picture is measured. The animation test puts a fake clock under the bars and moves time by hand;
 * as the frames come from another thread, it first waits until that thread sleeps.
 */
#include <gtest/gtest.h>

#include "installer/wizard/bmpapi.h"
#include "installer/wizard/custom_button.h"
#include "installer/wizard/progress_bar.h"
#include "installer/wizard/tests/fixtures.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/gdi/gdi.h"
#include "platform/window/top_window.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::wizard {
namespace {

// A top-level window with a client area of the size asked.
std::unique_ptr<Window> MakeWindow(int width, int height) {
  auto window = std::make_unique<Window>(u"Static", u"Zeichenfl\u00e4che");
  window->SetClientRect(Rect{100, 100, 100 + width, 100 + height});
  ShowWindow(window->handle(), SW_SHOW);
  return window;
}

GdiObject SolidBitmap(int width, int height, uint32_t bgra) {
  BitmapInfoHeader header;
  header.width = width;
  // A negative height makes the rows run top to bottom, so y in the bitmap counts as it does on
  // the screen.
  header.height = -height;
  header.bit_count = 32;
  void* bits = nullptr;
  const GdiObject bitmap = CreateDIBSection(0, header, &bits);
  // A 32-bit pixel fills four bytes, so rows carry no padding and width * height values cover the
  // whole bitmap. A value reads 0xAARRGGBB: 0xFFFF0000 is opaque red.
  std::fill_n(static_cast<uint32_t*>(bits), width * height, bgra);
  return bitmap;
}

// A fresh machine root for each test keeps the files one test writes out of the next; Map turns a
// Windows path into the real path below that root.
class WizardControls : public ::testing::Test {
 protected:
  zr::testing::FreshMachineRoot root_;
};

TEST_F(WizardControls, PngBecomesAPremultipliedTopDownBitmap) {
  std::vector<uint8_t> rgba(10 * 10 * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 255;
    rgba[i + 3] = 128;
  }
  rgba[0] = 10, rgba[1] = 20, rgba[2] = 30, rgba[3] = 255;  // the top-left pixel stays opaque
  const std::vector<uint8_t> png = testing::MakePng(10, 10, rgba);
  const GdiObject bitmap = BMPAPI::LoadPngFromMemory(png.data(), png.size());
  ASSERT_NE(bitmap, 0u);
  BitmapDescription description;
  ASSERT_NE(GetObjectW(bitmap, sizeof(description), &description), 0);
  ASSERT_EQ(description.width, 10);
  const auto* bytes = static_cast<const uint8_t*>(description.bits);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{30, 20, 10, 255})) << "top row first";
  // The second pixel is red 255 at alpha 128. Premultiplied, red becomes 255 * 128 / 255 = 128,
  // and the bytes lie as B, G, R, A. The opaque first pixel is only reordered, from 10, 20, 30 to
  // 30, 20, 10.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{0, 0, 128, 128}));
  DeleteObject(bitmap);

  testing::WriteBytes(root_.Map(u"C:\\App\\logo.png"), png);
  const GdiObject from_file = BMPAPI::LoadPngFromFile(u"C:\\App\\logo.png");
  EXPECT_NE(from_file, 0u);
  DeleteObject(from_file);
  // Half a PNG must give no bitmap at all, not a picture with its lower rows missing.
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
  EXPECT_EQ(BMPAPI::LoadPngFromMemory(cut.data(), cut.size()), 0u);
  EXPECT_EQ(BMPAPI::LoadPngFromFile(u"C:\\App\\missing.png"), 0u);
}

TEST_F(WizardControls, CentredBitmapsSitInTheMiddleOfTheClientArea) {
  auto window = MakeWindow(100, 50);
  const GdiObject bitmap = SolidBitmap(30, 20, 0xFFFF0000);  // opaque red
  const DcHandle dc = GetDC(window->handle());
  FillRect(dc, Rect{0, 0, 100, 50}, GetStockObject(kWhiteBrush));
  // The left edge is (100 - 30) / 2 = 35 and the top (50 - 20) / 2 = 15, so the bitmap covers x 35
  // to 64 and y 15 to 34. The probes below take two opposite corners and the pixels just beside
  // them.
  ASSERT_TRUE(BMPAPI::DrawBitmapCentered(dc, bitmap));
  EXPECT_EQ(GetPixel(dc, 35, 15), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 64, 34), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 34, 15), Rgb(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 65, 34), Rgb(255, 255, 255));
  ReleaseDC(window->handle(), dc);

  // A memory context has no window: the bitmap goes to (0, 0).
  const DcHandle memory = CreateCompatibleDC(0);
  const GdiObject target = SolidBitmap(40, 40, 0xFFFFFFFF);
  SelectObject(memory, target);
  ASSERT_TRUE(BMPAPI::DrawBitmapCentered(memory, bitmap));
  EXPECT_EQ(GetPixel(memory, 0, 0), Rgb(255, 0, 0));
  // The context goes first: GDI does not delete a bitmap that is still selected into one.
  DeleteDC(memory);
  DeleteObject(target);
  DeleteObject(bitmap);
}

TEST_F(WizardControls, SkinnedButtonPaintsItsGradientAndFallsBackWithoutBitmaps) {
  auto parent = MakeWindow(200, 100);
  Window button(parent->handle(), 12324, kButtonClass, u"Weiter >");
  SetWindowPos(button.handle(), 0, 10, 10, 80, 20, SWP_NOZORDER | SWP_SHOWWINDOW);
  CCustomButton skin;
  EXPECT_FALSE(skin.Attach(0)) << "no window, no subclass";
  EXPECT_FALSE(skin.IsAttached());
  skin.SetStyle(CCustomButton::kStyleGradient);
  skin.SetColors(Rgb(0, 0, 0), Rgb(200, 100, 0), Rgb(1, 2, 3));
  ASSERT_TRUE(skin.Attach(button.handle()));
  EXPECT_EQ(GetProp(button.handle(), kCustomButtonProperty), reinterpret_cast<uintptr_t>(&skin));
  SetWindowText(button.handle(), u"");  // no caption over the rows read below
  InvalidateRect(button.handle(), nullptr, true);
  UpdateWindow(button.handle());
  const DcHandle dc = GetDC(button.handle());
  EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(1, 2, 3)) << "the frame colour";
  EXPECT_EQ(GetPixel(dc, 40, 10), Rgb(100, 50, 0)) << "row 10 of 20 is half way";
  // The rows run from the first colour to the second: row 18 of 20 is 0.9 of (200, 100, 0), hence
  // (180, 90, 0).
  EXPECT_EQ(GetPixel(dc, 40, 18), Rgb(180, 90, 0));

  SendMessage(button.handle(), WM_ENABLE, 0, 0);
  EXPECT_TRUE(skin.disabled());
  SendMessage(button.handle(), WM_ENABLE, 1, 0);
  EXPECT_FALSE(skin.disabled());
  Message key;
  key.window = button.handle();
  key.message = WM_KEYDOWN;
  key.wparam = VK_RETURN;
  // A dialog asks a control about a key by passing the key message in lparam. The answer for Enter
  // has to contain DLGC_WANTALLKEYS, or the dialog would keep the key for its default button.
  EXPECT_NE(SendMessage(button.handle(), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LParam>(&key)) & DLGC_WANTALLKEYS, 0);
  EXPECT_EQ(SendMessage(button.handle(), WM_CHAR, VK_RETURN, 0), 0);

  // Style 2 needs all three pieces; without the middle one the button paints as a plain button.
  const GdiObject left = SolidBitmap(5, 20, 0xFF00FF00), middle = SolidBitmap(1, 20, 0xFF00FF00),
                  right = SolidBitmap(5, 20, 0xFF00FF00);
  skin.SetStyle(CCustomButton::kStyleThreePiece);
  skin.SetBitmaps(left, 0, right);
  InvalidateRect(button.handle(), nullptr, true);
  UpdateWindow(button.handle());
  // The point (2, 10) lies inside the left piece, which is set, so green here would mean that an
  // incomplete set was drawn.
  EXPECT_NE(GetPixel(dc, 2, 10), Rgb(0, 255, 0));
  skin.SetBitmaps(left, middle, right);
  InvalidateRect(button.handle(), nullptr, true);
  UpdateWindow(button.handle());
  // In a button 80 wide the end pieces take x 0 to 4 and 75 to 79. The probes at 3, 40 and 77 thus
  // fall on the left, middle and right piece in turn.
  EXPECT_EQ(GetPixel(dc, 3, 10), Rgb(0, 255, 0));
  EXPECT_NE(GetPixel(dc, 2, 10), Rgb(0, 255, 0)) << "the focus rectangle: the Enter question gave the button the focus";
  EXPECT_EQ(GetPixel(dc, 40, 10), Rgb(0, 255, 0)) << "the middle piece tiles";
  EXPECT_EQ(GetPixel(dc, 77, 10), Rgb(0, 255, 0));
  ReleaseDC(button.handle(), dc);

  EXPECT_TRUE(skin.Detach());
  EXPECT_FALSE(skin.Detach());
  EXPECT_EQ(GetProp(button.handle(), kCustomButtonProperty), 0u);
  for (GdiObject bitmap : zr::testing::Steps({left, middle, right}))
    DeleteObject(bitmap);
}

TEST_F(WizardControls, ProgressBarFillsToThePercentage) {
  auto parent = MakeWindow(200, 100);
  const GdiObject fill = CreateSolidBrush(Rgb(0, 128, 0)), background = CreateSolidBrush(Rgb(255, 255, 255));
  QV_PROCESSBAR bar;
  EXPECT_EQ(bar.Create(parent->handle(), 0, 0, 101, 20, fill, background, Rgb(0, 0, 0)), 0);
  ASSERT_NE(bar.window(), 0u);
  QV_PROCESSBAR second;
  second.Create(parent->handle(), 0, 40, 50, 20, fill, background, 0);
  EXPECT_NE(second.window(), 0u) << "a class that exists already is accepted";

  struct Case {
    int minimum, maximum, position;
    int percent;
  };
  // The percentage is the position's share of the range, held to 0 to 100: 200 in 100 to 300 is
  // 100 / 200 = 50. The empty range 10 to 10 must give 0 instead of a division by zero.
  const Case cases[] = {{0, 100, 37, 37}, {0, 100, -5, 0}, {0, 100, 250, 100}, {10, 10, 10, 0}, {100, 300, 200, 50}};
  for (const Case& c : zr::testing::Rows(cases)) {
    bar.SetRange(c.minimum, c.maximum);
    bar.SetPos(c.position);
    EXPECT_EQ(bar.Percent(c.position), c.percent);
    const DcHandle dc = GetDC(bar.window());
    // Column 0 is the frame. At 37 percent column 36 is still filled and 37 is background; at 0
    // the one-pixel minimum fills column 1, so the edge is 2.
    const int edge = std::max(2, c.percent);  // the fill's right edge: at least one pixel
    EXPECT_EQ(GetPixel(dc, edge - 1, 1), Rgb(0, 128, 0)) << c.position;
    // At 100 percent the fill reaches column 99 and the next one is the frame, so no background is
    // left to probe.
    if (edge < 99) {
      EXPECT_EQ(GetPixel(dc, edge, 1), Rgb(255, 255, 255)) << c.position;
    }
    EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(0, 0, 0)) << "black frame";
    ReleaseDC(bar.window(), dc);
  }
  EXPECT_EQ(bar.FillWidth(0, 101), 1) << "at least one pixel";
  bar.SetText(u"Entpacke Gr\u00fc\u00dfe", 0);
  bar.SetPos(10);
  DeleteObject(fill);
  DeleteObject(background);
}

TEST_F(WizardControls, AnimationsRunOnTheClockAndStopWithinAFrame) {
  // Declared before the bars so that it is destroyed after them, as their threads sleep on it.
  FakeClock clock(false);
  auto parent = MakeWindow(200, 100);
  const GdiObject fill = CreateSolidBrush(Rgb(0, 128, 0)), background = CreateSolidBrush(Rgb(255, 255, 255));
  QV_PROCESSBAR sweep;
  sweep.Create(parent->handle(), 0, 0, 100, 20, fill, background, 0);
  sweep.SetPos(5);
  sweep.StartAnimation(QV_PROCESSBAR::kModeBar);
  // A sleeper shows that the thread has finished its first frame, so the position can be read
  // without a race: it has gone from 5 to 6.
  EXPECT_TRUE(zr::testing::WaitUntil([&] { return clock.Sleepers() > 0; }))
      << "the animation waits for its next frame";
  EXPECT_EQ(sweep.position(), 6) << "one frame drawn";
  // The stop is asked for while the thread sleeps, and only then does time move. The other way
  // round, the thread could wake and draw another frame before it saw the request.
  sweep.RequestStop();
  clock.Advance(20);
  sweep.WaitAnimationEnd();
  EXPECT_EQ(sweep.position(), 100);

  QV_PROCESSBAR spinner;
  spinner.Create(parent->handle(), 0, 30, 40, 30, fill, background, 0);
  spinner.StartAnimation(QV_PROCESSBAR::kModeSpinner);
  Rect client;
  GetClientRect(spinner.window(), &client);
  // The spinner asked for 40 x 30 and gets a square with the shorter side.
  EXPECT_EQ(client.width(), 30);
  EXPECT_EQ(client.height(), 30);
  EXPECT_TRUE(zr::testing::WaitUntil([&] { return clock.Sleepers() > 0; }))
      << "the animation waits for its next frame";
  clock.Advance(70);
  const DcHandle dc = GetDC(spinner.window());
  // White stands for "nothing drawn yet" and keeps the wait below going. The pixel read, (13, 3),
  // is 2 left of and 12 above the centre (15, 15), which is about 99.5 degrees counted
  // anticlockwise from the right.
  ColorRef ring = 0xFFFFFF;
  // The first frame, drawn by the animation thread; the pixel at 100 degrees lies inside the
  // segment that starts at 90.
  zr::testing::WaitUntil([&] { return (ring = GetPixel(dc, 13, 3)) != 0xFFFFFF; });
  EXPECT_EQ(GetPixel(dc, 15, 15), Rgb(255, 255, 255)) << "the white middle";
  EXPECT_EQ(RedOf(ring), 0);
  EXPECT_GT(GreenOf(ring), 100) << "a green segment at the top";
  ReleaseDC(spinner.window(), dc);
  spinner.RequestStop();
  clock.Advance(70);
  spinner.WaitAnimationEnd();
  EXPECT_EQ(spinner.position(), 100);
  DeleteObject(fill);
  DeleteObject(background);
}

}  // namespace
}  // namespace zr::wizard
