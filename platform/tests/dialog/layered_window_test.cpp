/*
 * Paints a window and its layered children directly, sets alpha and a colour key on them, and
 * compares pixels of the composed picture. The children keep their own plain colours; blending and
 * keying show only in the capture. A last child without the layered style covers the keyed one and
 * must come out opaque.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Draws through a window DC, with no WM_PAINT involved; the rectangle is in the window's client
// coordinates.
void Paint(WindowHandle window, const Rect& rect, ColorRef color) {
  const DcHandle dc = GetDC(window);
  const GdiObject brush = CreateSolidBrush(color);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

// Turns blue, green, red, alpha bytes into a ColorRef. x and y must lie inside the picture.
ColorRef At(const std::vector<uint8_t>& bgra, int width, int x, int y) {
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return Rgb(p[2], p[1], p[0]);
}

// Two steps of play in each channel leave room for the rounding of a blend.
bool Near(ColorRef a, ColorRef b) {
  return std::abs(RedOf(a) - RedOf(b)) <= 2 && std::abs(GreenOf(a) - GreenOf(b)) <= 2 &&
         std::abs(BlueOf(a) - BlueOf(b)) <= 2;
}

// The navigation column of the main window: a pane at alpha 127 over the window, and tabs whose
// black is the transparent colour key. The saved picture shows them as the screen would.
TEST(LayeredWindows, AlphaAndColourKeyApplyWhenThePictureIsComposed) {
  testing::FreshMachineRoot root;
  WindowClassInfo info;
  info.name = u"LayeredHost";
  RegisterClass(info);
  CreateWindowArgs main;
  main.class_name = u"LayeredHost";
  main.style = WS_POPUP | WS_VISIBLE;
  main.width = 120;
  main.height = 60;
  const WindowHandle frame = CreateWindowEx(main);
  ASSERT_NE(frame, 0u);
  Paint(frame, Rect{0, 0, 120, 60}, Rgb(0, 0, 255));

  // Starts as a copy of the frame's arguments, so the children share its class.
  CreateWindowArgs child = main;
  child.style = WS_CHILD | WS_VISIBLE;
  child.ex_style = WS_EX_LAYERED;
  child.parent = frame;
  child.width = 40;
  child.height = 40;
  const WindowHandle pane = CreateWindowEx(child);
  // The tabs cover x 60 to 99. The plain child made later uses the same arguments and lands on top
  // of them.
  child.x = 60;
  const WindowHandle tabs = CreateWindowEx(child);
  ASSERT_TRUE(pane && tabs);
  Paint(pane, Rect{0, 0, 40, 40}, Rgb(0, 0, 0));
  Paint(tabs, Rect{0, 0, 40, 40}, Rgb(0, 0, 0));
  Paint(tabs, Rect{10, 10, 30, 30}, Rgb(255, 0, 0));
  ASSERT_TRUE(SetLayeredWindowAttributes(pane, 0, 127, LWA_ALPHA));
  // With LWA_COLORKEY alone the alpha of 0 isn't used; otherwise the red square would vanish too.
  ASSERT_TRUE(SetLayeredWindowAttributes(tabs, Rgb(0, 0, 0), 0, LWA_COLORKEY));

  int width = 0, height = 0;
  std::vector<uint8_t> picture;
  ASSERT_TRUE(CaptureWindowPicture(frame, &width, &height, &picture));
  const struct {
    int x, y;
    ColorRef expected;
    // For the first point, 127/255 of black and 128/255 of blue 255 add up to blue 128.
    const char* what;
  } points[] = {
      {20, 20, Rgb(0, 0, 128), "black pane at alpha 127 over blue"},
      {62, 2, Rgb(0, 0, 255), "the tabs' black is see-through"},
      {80, 20, Rgb(255, 0, 0), "the tabs' red stays"},
      {110, 50, Rgb(0, 0, 255), "the window itself"},
  };
  for (const auto& p : zr::testing::Rows(points))
    EXPECT_TRUE(Near(At(picture, width, p.x, p.y), p.expected))
        << p.what << ": " << std::hex << At(picture, width, p.x, p.y);

  // Without the attributes the children draw as they are.
  const WindowHandle plain = CreateWindowEx(child);
  Paint(plain, Rect{0, 0, 40, 40}, Rgb(0, 0, 0));
  // Clearing the extended style removes WS_EX_LAYERED. Point (62, 2), blue through the keyed tabs
  // before, now has to be black.
  SetWindowLongPtr(plain, GWL_EXSTYLE, 0);
  ASSERT_TRUE(CaptureWindowPicture(frame, &width, &height, &picture));
  EXPECT_EQ(At(picture, width, 62, 2), Rgb(0, 0, 0));
  // The children go with the frame, so no window of the class is left when it is unregistered.
  DestroyWindow(frame);
  UnregisterClass(u"LayeredHost");
}

}  // namespace
}  // namespace zr
