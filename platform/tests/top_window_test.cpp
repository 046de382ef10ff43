/*
 * Checks how windows are listed, named, nested and mapped between coordinate spaces, first within
 * one process and then across processes that share a machine root. Each test gets a fresh root
 * from the fixture, so the exact lists it expects hold only the windows it made or had made.
 * TopLevel and Children turn the callback walks into vectors, which makes order part of each
 * comparison. Where a call should fail, GetLastError is read straight after it, before another
 * call can replace the code.
 */
#include "platform/window/top_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/helper_windows.h"

namespace zr {
namespace {

std::vector<WindowHandle> TopLevel() {
  std::vector<WindowHandle> windows;
  EnumWindows([&](WindowHandle window) {
    windows.push_back(window);
    // Returning false here would end the walk after this window.
    return true;
  });
  return windows;
}

// Collects descendants at every depth, not just direct children: an edit inside a panel is in the
// frame's list too.
std::vector<WindowHandle> Children(WindowHandle parent) {
  std::vector<WindowHandle> windows;
  EnumChildWindows(parent, [&](WindowHandle window) {
    windows.push_back(window);
    return true;
  });
  return windows;
}

class TopWindows : public ::testing::Test {
 protected:
  // Outlives the windows, which are locals of the test bodies and so are destroyed first.
  testing::FreshMachineRoot root_;
};

TEST_F(TopWindows, AreListedInCreationOrderUntilDestroyed) {
  Window first(u"First", u"one");
  // Held by pointer so that it can be destroyed mid-test while its neighbours live on.
  auto second = std::make_unique<Window>(u"Second", u"two");
  Window third(u"Third", u"");
  Window child(first.handle(), 7, u"Button", u"OK");
  ASSERT_TRUE(first.valid() && second->valid() && third.valid() && child.valid());
  EXPECT_EQ(TopLevel(), (std::vector<WindowHandle>{first.handle(), second->handle(), third.handle()}))
      << "child windows are not top-level";
  // Copied now, because second is null after the reset.
  const WindowHandle gone = second->handle();
  second.reset();
  EXPECT_EQ(TopLevel(), (std::vector<WindowHandle>{first.handle(), third.handle()}));
  // A length of 0 could also mean an empty title; the error code shows that the handle is dead.
  EXPECT_EQ(GetWindowTextW(gone, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  int visited = 0;
  // The first call makes visited 1, and 1 < 1 is false, so the walk stops with a window still
  // unvisited.
  EXPECT_FALSE(EnumWindows([&](WindowHandle) { return ++visited < 1; })) << "the visitor stops the walk";
  EXPECT_EQ(visited, 1);
}

TEST_F(TopWindows, NamesAndTitlesAreReadWithTheBufferRules) {
  // In this code page é is the single byte E9, so the narrow title has 11 bytes; UTF-8 would need
  // 12.
  SetAnsiCodePage(1252);
  Window window(u"Frame", u"Caf\u00e9 window");
  ASSERT_TRUE(window.valid());
  char narrow[260];
  char16_t wide[260];
  EXPECT_EQ(GetClassNameA(window.handle(), narrow, 260), 5);
  EXPECT_STREQ(narrow, "Frame");
  EXPECT_EQ(GetWindowTextA(window.handle(), narrow, 260), 11);
  EXPECT_STREQ(narrow, "Caf\xe9 window") << "the narrow title is in the ANSI code page";
  // Five units hold four characters and the terminator.
  EXPECT_EQ(GetWindowTextW(window.handle(), wide, 5), 4);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00e9") << "cut to the buffer, terminated";
  EXPECT_TRUE(window.SetTitle(u"Renamed"));
  EXPECT_EQ(GetWindowTextW(window.handle(), wide, 260), 7);
  EXPECT_EQ(GetDlgCtrlID(window.handle()), 0) << "a top-level window has no control id";
  uint32_t pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window.handle(), &pid), pid);
  EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
}

TEST_F(TopWindows, ChildrenAreWalkedDepthFirstWithTheirControlIds) {
  Window frame(u"Frame", u"");
  Window panel(frame.handle(), 2, u"Panel", u"");
  Window edit(panel.handle(), 1001, u"Edit", u"");
  Window button(frame.handle(), 1, u"Button", u"OK");
  // A breadth-first walk would give panel, button, edit instead.
  EXPECT_EQ(Children(frame.handle()),
            (std::vector<WindowHandle>{panel.handle(), edit.handle(), button.handle()}));
  EXPECT_EQ(Children(panel.handle()), (std::vector<WindowHandle>{edit.handle()}));
  EXPECT_EQ(GetDlgCtrlID(edit.handle()), 1001);
  EXPECT_EQ(GetDlgCtrlID(button.handle()), 1);
}

TEST_F(TopWindows, PointsMapBetweenClientAreasAndTheScreen) {
  Window left(u"Frame", u"");
  Window right(u"Frame", u"");
  ASSERT_TRUE(left.SetClientRect({10, 20, 110, 220}) && right.SetClientRect({300, 40, 400, 240}));
  Point points[3] = {{0, 0}, {5, 6}, {100, 200}};
  const int32_t offsets = MapWindowPoints(left.handle(), right.handle(), points, 3);
  // Client (5, 6) in left is (15, 26) on the screen, and (-285, -14) in right.
  EXPECT_EQ(points[1].x, 10 + 5 - 300);
  EXPECT_EQ(points[1].y, 20 + 6 - 40);
  // The shift is packed as x in the low 16 bits and y in the high ones; the casts bring back the
  // signs.
  EXPECT_EQ(static_cast<int16_t>(offsets & 0xFFFF), -290);
  EXPECT_EQ(static_cast<int16_t>(offsets >> 16), -20);

  ASSERT_TRUE(right.SetExStyle(kWsExLayoutRtl));
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLongW(right.handle(), kGwlExStyle)), kWsExLayoutRtl);
  Point point{310, 50};
  ASSERT_TRUE(ScreenToClient(right.handle(), &point));
  // The right edge is at 400, and 400 - 310 = 90.
  EXPECT_EQ(point.x, 90) << "a mirrored window counts x from its right edge";
  EXPECT_EQ(point.y, 10);
  Point corners[2] = {{310, 50}, {350, 60}};
  MapWindowPoints(0, right.handle(), corners, 2);
  // Mirroring turns 310 into 90 and 350 into 50; a call with two points treats them as a
  // rectangle, so the x values are swapped back into order.
  EXPECT_EQ(corners[0].x, 50) << "a rectangle keeps left < right";
  EXPECT_EQ(corners[1].x, 90);

  EXPECT_EQ(GetWindowLongW(right.handle(), -16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MapWindowPoints(0, 12345, corners, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(TopWindows, AnotherProcessSeesTheWindowsAndDeadOwnersAreIgnored) {
  Window mine(u"Mine", u"here");
  testing::HelperWindows helper(root_.path(), testing::MachineHelperPath(), "Other Frame", "Other title");
  ASSERT_TRUE(helper.started());
  // The helper's hidden window is listed as well, and mine comes first because it was created
  // before the helper started.
  EXPECT_EQ(TopLevel(), (std::vector<WindowHandle>{mine.handle(), helper.hidden, helper.window}));
  char text[64];
  GetClassNameA(helper.window, text, 64);
  EXPECT_STREQ(text, "Other Frame");
  GetWindowTextA(helper.window, text, 64);
  EXPECT_STREQ(text, "Other title");
  EXPECT_EQ(GetDlgCtrlID(helper.child), 1001);
  uint32_t pid = 0;
  GetWindowThreadProcessId(helper.window, &pid);
  EXPECT_EQ(pid, helper.pid());

  testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\left.exe");
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\left.exe left-window Left Behind";
  Process left;
  ASSERT_EQ(Process::Start(options, &left), ERROR_SUCCESS);
  ASSERT_EQ(left.Wait(kInfinite), kWaitObject0);
  // Without a clean exit, the unchanged list below could just mean that the window was never made.
  ASSERT_EQ(left.ExitCode(), 0u);
  EXPECT_EQ(TopLevel(), (std::vector<WindowHandle>{mine.handle(), helper.hidden, helper.window}))
      << "a window whose process ended without destroying it is gone";
}

}  // namespace
}  // namespace zr
