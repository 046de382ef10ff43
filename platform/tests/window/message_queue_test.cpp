/*
 * Exercises the message queue of a thread: the order in which messages come out, the filters,
 * timers, key translation and what happens to the queue when a window is destroyed. The tests
 * create windows on the test's own thread, fill the queue by posting, and then peek or pump, so
 * the window procedures run here inside those calls. Several tests first drain what creating the
 * windows left behind, because they compare exact sequences. Windows are destroyed at the end, and
 * key state and timers are undone, since they belong to the thread and not to one test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

class MessageQueues : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

// What a pump saw, as names, so a failure shows the whole order.
std::string Name(uint32_t message) {
  switch (message) {
    case WM_APP + 1:
      return "sent";
    case WM_APP + 2:
      return "posted-1";
    case WM_APP + 3:
      return "posted-2";
    case WM_QUIT:
      return "quit";
    case WM_KEYDOWN:
      return "input";
    case WM_PAINT:
      return "paint";
    case WM_TIMER:
      return "timer";
    default:
      // Keeps the number, so an unexpected message can be identified from the failed comparison.
      return "other:" + std::to_string(message);
  }
}

TEST_F(MessageQueues, HandOutMessagesInWindowsOrder) {
  std::vector<std::string> seen;
  testing::TestClass frame(u"OrderFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    // A sent message goes straight to the procedure while the thread peeks and is not returned by
    // PeekMessage. It is therefore recorded here; "sent" in the list would mean it was handed out
    // like a posted one.
    if (message == WM_APP + 1)
      seen.push_back("handled-sent");
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle window = testing::MakeWindow(frame.name());
  ASSERT_NE(window, 0u);
  Message drain;
  while (PeekMessage(&drain, 0, 0, 0, PM_REMOVE))
    DispatchMessage(drain);

  // Queued in the opposite order to the one they come out in.
  ASSERT_NE(SetTimer(window, 1, 10), 0u);
  // Longer than the 10 ms period, so the timer is already due when peeking starts and still has to
  // come out last.
  Sleep(30);
  ASSERT_TRUE(InvalidateRect(window, nullptr, false));
  ASSERT_TRUE(PostInputMessage(window, WM_KEYDOWN, 'A', 0));
  // Quit is requested before the two posts, yet must come out after them.
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessage(window, WM_APP + 2, 0, 0));
  ASSERT_TRUE(PostMessage(window, WM_APP + 3, 0, 0));
  // The send comes from another thread because a send to a window of the calling thread would run
  // the procedure directly. It does not wait for an answer, so the join returns although this
  // thread is not pumping yet.
  std::thread([&] { EXPECT_TRUE(SendNotifyMessage(window, WM_APP + 1, 0, 0)); }).join();

  Message message;
  // Six messages are handed out; the seventh expected entry comes from the procedure. The bound
  // also keeps a repeating timer or paint from looping forever.
  for (int i = 0; i < 6 && PeekMessage(&message, 0, 0, 0, PM_REMOVE); ++i) {
    seen.push_back(Name(message.message));
    if (message.message == WM_QUIT)
      EXPECT_EQ(message.wparam, 3u) << "WM_QUIT carries the exit code";
    else
      DispatchMessage(message);  // DefWindowProc validates on WM_PAINT
    // Without this the timer could fall due again and the empty-queue check at the end would fail.
    if (message.message == WM_TIMER)
      KillTimer(window, 1);
  }
  const std::vector<std::string> expected = {"handled-sent", "posted-1", "posted-2", "quit", "input", "paint", "timer"};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE)) << "a validated window paints no more";
  DestroyWindow(window);
}

// Messages still queued for a window go with it: a later pump of the thread never sees them.
TEST_F(MessageQueues, ADestroyedWindowTakesItsQueuedMessagesWithIt) {
  testing::TestClass frame(u"GoneFrame", DefWindowProc);
  const WindowHandle gone = testing::MakeWindow(frame.name());
  const WindowHandle kept = testing::MakeWindow(frame.name());
  ASSERT_NE(gone, 0u);
  ASSERT_NE(kept, 0u);
  Message message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE))
    DispatchMessage(message);
  // The wParam values 1, 2 and 3 tell the messages apart once they are collected.
  ASSERT_TRUE(PostMessage(gone, WM_APP, 1, 0));
  ASSERT_TRUE(PostMessage(kept, WM_APP, 2, 0));
  ASSERT_TRUE(PostInputMessage(gone, WM_KEYDOWN, 'A', 0));
  // A thread message belongs to no window, so destroying one must not remove it. It comes back
  // with window 0.
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 3, 0));
  ASSERT_TRUE(DestroyWindow(gone));

  std::vector<std::pair<WindowHandle, WParam>> left;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE))
    left.emplace_back(message.window, message.wparam);
  const std::vector<std::pair<WindowHandle, WParam>> expected = {{kept, 2}, {0, 3}};
  EXPECT_EQ(left, expected) << "the destroyed window's posted and input messages are dropped";
  DestroyWindow(kept);
}

TEST_F(MessageQueues, FiltersPickByWindowAndRangeAndPeekCanLeaveTheMessage) {
  testing::TestClass frame(u"FilterFrame", DefWindowProc);
  const WindowHandle first = testing::MakeWindow(frame.name());
  const WindowHandle second = testing::MakeWindow(frame.name());
  Message message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE))
    DispatchMessage(message);
  PostMessage(first, WM_APP + 10, 1, 0);
  PostMessage(second, WM_APP + 20, 2, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_APP + 30, 3, 0);

  struct Case {
    WindowHandle window;
    uint32_t min, max;
    uint32_t expected;  // 0: nothing
  };
  // The first row must skip the older message of the other window. Window 0 with a range accepts
  // any window, and -1 accepts only messages without one. The last range starts at 11, just above
  // the 10 queued for that window, so it finds nothing.
  const Case cases[] = {
      {second, 0, 0, WM_APP + 20},
      {0, WM_APP + 25, WM_APP + 40, WM_APP + 30},
      {static_cast<WindowHandle>(-1), 0, 0, WM_APP + 30},
      {first, WM_APP + 11, WM_APP + 40, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Peeking without removing lets every row run against the same three messages.
    const bool got = PeekMessage(&message, c.window, c.min, c.max, PM_NOREMOVE);
    EXPECT_EQ(got ? message.message : 0u, c.expected) << "filter window " << c.window << " range " << c.min;
  }
  EXPECT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_APP + 10u) << "PM_NOREMOVE left everything in place";
  // A handle that names no window is an error with a code, unlike a queue that is merely empty.
  EXPECT_EQ(PeekMessage(&message, 99999, 0, 0, PM_REMOVE), false);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(first);
  DestroyWindow(second);
}

TEST_F(MessageQueues, ManyPostingThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::map<WParam, std::vector<LParam>> received;
  // The procedure runs on this thread during DispatchMessage, so the map needs no lock although
  // eight threads post.
  testing::TestClass frame(u"ManyFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    if (message == WM_APP)
      received[wparam].push_back(lparam);
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle window = testing::MakeWindow(frame.name());
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // Capturing by value gives each thread its own t; a reference would follow the loop variable.
    posters.emplace_back([=] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(PostMessage(window, WM_APP, static_cast<WParam>(t), i));
    });
  }
  int total = 0;
  Message message;
  // Pumps while the threads are still posting, up to 8 * 500 = 4000 messages. If one is lost, the
  // wait ends after 5 s and the count below fails instead of the test hanging.
  while (total < kThreads * kEach && GetMessageTimeout(&message, 5000) > 0) {
    DispatchMessage(message);
    if (message.message == WM_APP)
      ++total;
  }
  // Joined before the assertion, which returns on failure: destroying a std::thread that is still
  // joinable ends the process.
  for (std::thread& poster : posters)
    poster.join();
  ASSERT_EQ(total, kThreads * kEach);
  for (auto& [thread, values] : received)
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "posts of thread " << thread << " kept their order";
  DestroyWindow(window);
}

TEST_F(MessageQueues, TimersTickOnTheClockAndThreadTimersCallTheirProcedure) {
  int window_ticks = 0;
  testing::TestClass frame(u"TimerFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    if (message == WM_TIMER && wparam == 7)
      ++window_ticks;
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle window = testing::MakeWindow(frame.name());
  EXPECT_EQ(SetTimer(window, 7, 15), 7u);
  int procedure_ticks = 0;
  // With no window the requested id is not used, so the returned one has to be kept for KillTimer.
  const uint64_t thread_timer = SetTimer(0, 0, 15, [&](WindowHandle, uint32_t, uint64_t, uint32_t) { ++procedure_ticks; });
  EXPECT_NE(thread_timer, 0u);
  const uint64_t start = TickCount64();
  Message message;
  // Stops when both timers have ticked three times. The 5 s limit covers the whole loop and the 1
  // s limit a single wait, so a dead timer fails the checks below rather than blocking.
  while ((window_ticks < 3 || procedure_ticks < 3) && TickCount64() - start < 5000 && GetMessageTimeout(&message, 1000) > 0)
    DispatchMessage(message);
  EXPECT_GE(window_ticks, 3);
  EXPECT_GE(procedure_ticks, 3);
  EXPECT_TRUE(KillTimer(window, 7));
  EXPECT_TRUE(KillTimer(0, thread_timer));
  EXPECT_FALSE(KillTimer(window, 7)) << "a timer is killed once";
  // 60 ms is four periods of 15 ms, long enough for a timer that survived to show itself.
  EXPECT_EQ(GetMessageTimeout(&message, 60), -1) << "no timer left to tick";
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  DestroyWindow(window);
}

TEST_F(MessageQueues, KeysAreTranslatedAndKeyStateFollowsTheInput) {
  std::u16string typed;
  testing::TestClass frame(u"KeyFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    if (message == WM_CHAR)
      typed.push_back(static_cast<char16_t>(wparam));
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle window = testing::MakeWindow(frame.name());
  for (uint32_t key : zr::testing::Steps({'H', 'I', '7'})) {
    PostInputMessage(window, WM_KEYDOWN, key, 0);
    PostInputMessage(window, WM_KEYUP, key, 0);
  }
  // Shift goes down and is not released before Q, so Q arrives as a capital while the earlier
  // letters are lower case.
  PostInputMessage(window, WM_KEYDOWN, VK_SHIFT, 0);
  PostInputMessage(window, WM_KEYDOWN, 'Q', 0);
  // The pump turns key messages into the WM_CHAR messages that fill typed, and updates the key
  // state as it takes the input.
  EXPECT_GT(PumpPendingMessages(), 0);
  EXPECT_EQ(typed, u"hi7Q");
  // Bit 0x8000 is set while the key is down.
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000) << "shift is still down";
  EXPECT_FALSE(GetKeyState('H') & 0x8000);
  // The key state is the thread's: let go of the keys for whatever this thread runs next.
  PostInputMessage(window, WM_KEYUP, 'Q', 0);
  PostInputMessage(window, WM_KEYUP, VK_SHIFT, 0);
  PumpPendingMessages();
  PostQuitMessage(0);
  PumpPendingMessages();
  Message message;
  // GetMessage returns 0 for WM_QUIT. Had the pump swallowed it, an outer message loop would never
  // learn that it should end.
  EXPECT_EQ(GetMessage(&message, 0, 0, 0), 0) << "a WM_QUIT met by the pump is kept for the loop";
  DestroyWindow(window);
}

}  // namespace
}  // namespace zr
