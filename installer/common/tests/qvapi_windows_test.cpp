/*
 * Runs the window searches against real windows, some owned by this process and some by a helper
 * process. A WindowSearch carries the mode and filters in and the found handle out, and
 * WindowSearchProc is called for one window after another until it returns false. The same set of
 * windows then serves the counting and per-process lookups of QVAPI. Expected results depend on
 * the order in which the fixture creates the windows. The last test maps a screen rectangle into a
 * window of its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/debug/debug_output.h"
#include "platform/window/top_window.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/helper_windows.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

// A parent of 0 walks the top-level windows; otherwise the windows below the parent are walked.
// The handle is returned through search->found, which has to be 0 beforehand for a miss to be
// recognisable, hence the braces wherever a search is declared.
WindowHandle RunSearch(WindowSearch* search, WindowHandle parent = 0) {
  const WindowVisitor visit = [search](WindowHandle window) { return WindowSearchProc(window, search); };
  if (parent)
    EnumChildWindows(parent, visit);
  else
    EnumWindows(visit);
  return search->found;
}

// Three windows of this process (the second with a control 1001) and the helper's: an untitled
// one, then "Other Frame" "Other title" with an "Edit" 1001 below a panel.
class WindowSearches : public ::testing::Test {
 protected:
  // The checks stand here rather than in a constructor because a failed ASSERT returns from its
  // function and then keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(setup_.valid() && progress_.valid() && control_.valid() && dialog_.valid());
    ASSERT_TRUE(helper_.started());
  }

  // The order of these members matters. The machine root must exist before the windows, control_
  // needs the handle of progress_, and the walks meet the windows in the order of creation, with
  // the helper's two at the end. That makes five top-level windows, as control_ is a child.
  testing::FreshMachineRoot root_;
  Window setup_{u"ZrMainFrame", u"Scanner Setup"};
  Window progress_{u"ZrMainFrame", u"Scanner Setup - Progress"};
  Window control_{progress_.handle(), 1001, u"Button", u"Cancel"};
  Window dialog_{u"Dialog", u"Scanner"};
  testing::HelperWindows helper_{root_.path(), ZR_MACHINE_HELPER, "Other Frame", "Other title"};
};

TEST_F(WindowSearches, ClassAndTitleFiltersFindTheFirstMatch) {
  // The handles are not known until the windows exist, so the table names its result and the
  // expected array translates it. Both must keep the same order, with kNone first as handle 0.
  enum Expect { kNone, kSetup, kProgress, kDialog, kOther };
  struct Case {
    const char* what;
    uint32_t mode;
    uint8_t exact;
    const char* class_name;
    const char* title;
    uint32_t id;
    Expect found;
  };
  // Mode 1 filters by class and title; mode 3 also wants a control with the given id below the
  // window. In the ZrMainFrame row setup_ has the right class but no control, so the walk must go
  // on to progress_. With 0xFE bit 0 is clear, so "Scanner" is a substring again and already
  // matches "Scanner Setup".
  const Case cases[] = {
      {"no filter takes the first window", 1, 0, nullptr, nullptr, 0, kSetup},
      {"a class substring", 1, 0, "MainF", nullptr, 0, kSetup},
      {"exact refuses a part of the class", 1, kWindowSearchExact, "MainF", nullptr, 0, kNone},
      {"exact class and title", 1, kWindowSearchExact, "ZrMainFrame", "Scanner Setup - Progress", 0,
       kProgress},
      {"a title substring", 1, 0, nullptr, "Progress", 0, kProgress},
      {"case counts", 1, 0, nullptr, "scanner", 0, kNone},
      {"exact title alone", 1, kWindowSearchExact, nullptr, "Scanner", 0, kDialog},
      {"only bit 0 means exact", 1, 0xFE, nullptr, "Scanner", 0, kSetup},
      {"another process's window", 1, kWindowSearchExact, "Other Frame", nullptr, 0, kOther},
      {"with a control: passes windows without it", 3, 0, "ZrMainFrame", nullptr, 1001, kProgress},
      {"with a control deeper down, in another process", 3, 0, "Other", "title", 1001, kOther},
  };
  const WindowHandle expected[] = {0, setup_.handle(), progress_.handle(), dialog_.handle(), helper_.window};
  for (const Case& test : zr::testing::Rows(cases)) {
    WindowSearch search{};
    search.mode = test.mode;
    search.exact = test.exact;
    search.class_name = test.class_name;
    search.title = test.title;
    search.id = test.id;
    EXPECT_EQ(RunSearch(&search), expected[test.found]) << test.what;
  }
}

TEST_F(WindowSearches, WithAControlAMatchWithoutItIsKeptButTheWalkGoesOn) {
  WindowSearch search{};
  search.mode = 3;
  search.class_name = "Dialog";
  search.id = 1001;
  int visited = 0;
  // EnumWindows returns true only if no callback stopped it. Since found is filled all the same, a
  // nonzero handle in this mode does not prove that the control exists.
  EXPECT_TRUE(EnumWindows([&](WindowHandle window) {
    ++visited;
    return WindowSearchProc(window, &search);
  }));
  EXPECT_EQ(visited, 5) << "every window was seen";
  EXPECT_EQ(search.found, dialog_.handle()) << "the class matched although no control 1001 is below it";
}

TEST_F(WindowSearches, ControlIdIsFoundAmongChildrenAndLogged) {
  InitDebugLog(u"deployer32", 1);
  DebugCapture capture;
  WindowSearch search{};
  // Mode 2 compares control ids, so it is run on the children of a window and not on the top
  // level.
  search.mode = 2;
  search.id = 1001;
  EXPECT_EQ(RunSearch(&search, progress_.handle()), control_.handle());
  EXPECT_TRUE(capture.Contains("nId = 1001"));
  WindowSearch other{};
  other.mode = 2;
  other.id = 1001;
  // The helper's control lies below a panel, so this succeeds only if the walk goes down through
  // all levels.
  EXPECT_EQ(RunSearch(&other, helper_.window), helper_.child);
  WindowSearch missing{};
  missing.mode = 2;
  missing.id = 7;
  EXPECT_EQ(RunSearch(&missing, progress_.handle()), 0u);
  // The log settings outlive a single test, so they are put back for the tests that follow.
  ResetDebugLog();
}

TEST_F(WindowSearches, TitlesAreLoggedForEveryWindow) {
  InitDebugLog(u"deployer32", 1);
  DebugCapture capture;
  WindowSearch search{};
  // Mode 4 logs titles and never stops the walk, which is why EnumWindows reports true. The empty
  // brackets below come from the helper's untitled window.
  search.mode = 4;
  EXPECT_TRUE(EnumWindows([&](WindowHandle window) { return WindowSearchProc(window, &search); }));
  for (const char* line :
       zr::testing::Rows({"WINDOW TITLE = [Scanner Setup]", "WINDOW TITLE = [Scanner Setup - Progress]",
                          "WINDOW TITLE = [Scanner]", "WINDOW TITLE = []", "WINDOW TITLE = [Other title]"}))
    EXPECT_TRUE(capture.Contains(line)) << line;
  EXPECT_FALSE(capture.Contains("WINDOW TITLE = [Cancel]")) << "children are not top-level";
  ResetDebugLog();
}

TEST_F(WindowSearches, TopWindowsAreCountedBeyondTheCapacity) {
  std::vector<WindowHandle> handles(2, 0);
  // The result is the number of windows that exist, not of handles stored: 5 with room for 2. A
  // caller must limit its loop to the capacity, and can pass no buffer at all to learn the size it
  // needs.
  EXPECT_EQ(QVAPI::EnumTopWindows(handles.data(), 2), 5);
  EXPECT_EQ(handles, (std::vector<WindowHandle>{setup_.handle(), progress_.handle()}));
  std::vector<WindowHandle> all(1024, 0);
  EXPECT_EQ(QVAPI::FindWindow(all.data(), 1024), 5);
  EXPECT_EQ(all[4], helper_.window);
  EXPECT_EQ(QVAPI::EnumTopWindows(nullptr, 0), 5);
}

TEST_F(WindowSearches, ProcessWindowPrefersATitle) {
  EXPECT_EQ(QVAPI::FindProcessWindow(helper_.pid()), helper_.window) << "its untitled first window is passed";
  EXPECT_EQ(QVAPI::FindProcessWindow(static_cast<uint32_t>(getpid())), setup_.handle());
  // With the titles gone, "Cancel" is the one title left in this process. It belongs to a child
  // window and so must not win over the top-level ones.
  ASSERT_TRUE(setup_.SetTitle(u"") && progress_.SetTitle(u"") && dialog_.SetTitle(u""));
  EXPECT_EQ(QVAPI::FindProcessWindow(static_cast<uint32_t>(getpid())), dialog_.handle())
      << "without a title the last window seen";
  EXPECT_EQ(QVAPI::FindProcessWindow(helper_.pid() + 100000), 0u);
}

TEST(ScreenRects, AreMappedToClientCoordinatesMirroredForRightToLeftWindows) {
  testing::FreshMachineRoot root;
  Window window(u"Frame", u"");
  ASSERT_TRUE(window.SetClientRect({100, 50, 500, 350}));
  // The window's client area starts at (100, 50) on the screen, so left becomes 150 - 100 = 50 and
  // top 60 - 50 = 10.
  Rect rect{150, 60, 250, 90};
  QVAPI::ScreenRectToClient(window.handle(), &rect);
  EXPECT_EQ(rect.left, 50);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 150);
  EXPECT_EQ(rect.bottom, 40);

  ASSERT_TRUE(window.SetExStyle(kWsExLayoutRtl));
  // The call overwrites the rectangle, so it is set again. In a mirrored window the old right edge
  // gives the new left, 500 - 250 = 250, and the old left gives the new right, 500 - 150 = 350;
  // without that exchange left would exceed right.
  rect = {150, 60, 250, 90};
  QVAPI::ScreenRectToClient(window.handle(), &rect);
  EXPECT_EQ(rect.left, 250) << "x counts from the right edge (500)";
  EXPECT_EQ(rect.right, 350);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.bottom, 40);
}

}  // namespace
}  // namespace zr::installer
