/*
 * Tests window calls that reach from one thread to another within a process. The first test
 * destroys an owner window and expects the popup that a second thread made for it to go too, with
 * WM_DESTROY handled on that second thread. The second keeps a WindowThread busy with slow
 * messages and checks what WaitForThreadIdle answers meanwhile, afterwards and for an unknown
 * thread. Procedures run on the threads of their windows, so results come back through atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

class WindowThreads : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

using testing::WaitUntil;

TEST_F(WindowThreads, AnOwnedWindowOfAnotherThreadGoesWithItsOwnerOnItsOwnThread) {
  testing::TestClass frame(u"OwnerFrame", [](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
    return DefWindowProc(w, m, wp, lp);
  });
  const WindowHandle owner = testing::MakeWindow(frame.name());
  std::atomic<uint32_t> destroyed_on{0};
  std::atomic<WindowHandle> owned{0};
  std::atomic<uint32_t> owned_thread{0};
  std::atomic<bool> stop{false};
  std::thread popup_thread([&] {
    testing::TestClass popup_class(u"OwnedPopup", [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
      if (m == WM_DESTROY)
        destroyed_on = GetCurrentThreadId();
      return DefWindowProc(w, m, wp, lp);
    });
    owned_thread = GetCurrentThreadId();
    // Stored after owned_thread, so a test that sees the handle can rely on the thread id.
    owned = testing::MakeWindow(popup_class.name(), u"Fen\u00eatre", owner, WS_POPUP);
    Message message;
    while (!stop) {
      if (GetMessageTimeout(&message, 20) == 1)
        DispatchMessage(message);
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return owned != 0; }));
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);

  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(owned); })) << "the owned window stayed after its owner";
  EXPECT_EQ(destroyed_on.load(), owned_thread.load()) << "its procedure ran on its own thread";
  // The popup thread pumps until here, since its window can be destroyed there only while it
  // handles messages.
  stop = true;
  popup_thread.join();
}

TEST_F(WindowThreads, WaitingForAThreadToBeIdleSeesItsQueueEmptyAndWaiting) {
  std::atomic<int> handled{0};
  testing::WindowThread worker([&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
    if (m == WM_APP) {
      // Three messages at 30 ms each take about 90 ms: far more than the first wait's 5, far less
      // than the second's 5000.
      Sleep(30);
      ++handled;
      return LResult{0};
    }
    return DefWindowProc(w, m, wp, lp);
  });
  ASSERT_NE(worker.window(), 0u);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(PostMessage(worker.window(), WM_APP, 0, 0));
  SetLastError(0);
  EXPECT_FALSE(WaitForThreadIdle(worker.thread_id(), 5)) << "busy with the posted messages";
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_TRUE(WaitForThreadIdle(worker.thread_id(), 5000));
  EXPECT_EQ(handled.load(), 3) << "idle only after every posted message";

  EXPECT_FALSE(WaitForThreadIdle(0x7FFFFFF0u, 100));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

}  // namespace
}  // namespace zr
