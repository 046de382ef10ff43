/*
 * Exercises sends: which thread runs the handler, how the result comes back, and how a send ends
 * when the receiver is stuck, gone or throwing. Most tests put a window on a thread of its own and
 * send from the test thread, which blocks until the answer, the time-out or the receiver's end.
 * Handlers there run on the other thread, so what they record is atomic. The remaining tests cover
 * pointer messages, copied data and broadcasts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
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

class MessageSends : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

TEST_F(MessageSends, ToAnotherThreadRunOnThatThreadAndReturnItsResult) {
  std::atomic<uint32_t> ran_on{0};
  testing::WindowThread receiver([&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message != WM_APP)
      return DefWindowProc(window, message, wparam, lparam);
    ran_on = GetCurrentThreadId();
    return static_cast<LResult>(wparam) * 3 + lparam;
  });
  // 5 * 3 - 1 = 14: the handler's own result is what SendMessage returns.
  EXPECT_EQ(SendMessage(receiver.window(), WM_APP, 5, -1), 14);
  EXPECT_EQ(ran_on.load(), receiver.thread_id());
  LResult result = 0;
  // Here the return value only says that the send was answered; the handler's 1 * 3 + 1 = 4
  // arrives through result.
  EXPECT_EQ(SendMessageTimeout(receiver.window(), WM_APP, 1, 1, SMTO_NORMAL, 1000, &result), 1);
  EXPECT_EQ(result, 4);
}

TEST_F(MessageSends, TwoThreadsSendingToEachOtherServeTheSendsWhileTheyWait) {
  // Filled in after both threads exist, as each handler needs the other's window. The handler that
  // reads it runs only once the send at the end of the test has started the chain.
  WindowHandle first_window = 0;
  testing::WindowThread second([&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message != WM_APP)
      return DefWindowProc(window, message, wparam, lparam);
    // The first thread waits in its own send to us; it still answers this one.
    return SendMessage(first_window, WM_APP + 1, wparam + 1, 0) * 10;
  });
  testing::WindowThread first([&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == WM_APP + 1)
      return static_cast<LResult>(wparam) + 100;
    if (message == WM_APP + 2)
      return SendMessage(second.window(), WM_APP, wparam, 0);
    return DefWindowProc(window, message, wparam, lparam);
  });
  first_window = first.window();
  // The 1 goes through first to second, which sends 2 back to first. First is still waiting in its
  // own send, answers 102, and second returns 1020. If a waiting thread did not serve incoming
  // sends, this would deadlock.
  EXPECT_EQ(SendMessage(first.window(), WM_APP + 2, 1, 0), (1 + 1 + 100) * 10);
}

TEST_F(MessageSends, TimeOutOnAThreadThatDoesNotPumpAndTheAbandonedSendNeverRuns) {
  std::atomic<int> handled{0};
  // The false argument keeps the thread from pumping until StartPumping, so its window exists but
  // answers nothing.
  testing::WindowThread idle(
      [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
        if (message == WM_APP)
          ++handled;
        return DefWindowProc(window, message, wparam, lparam);
      },
      false);
  // Starts at 77 so that the check below proves a timed-out send sets the result to 0.
  LResult result = 77;
  const uint64_t start = TickCount64();
  EXPECT_EQ(SendMessageTimeout(idle.window(), WM_APP, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0);
  EXPECT_LT(TickCount64() - start, 2000u);
  EXPECT_TRUE(SendNotifyMessage(idle.window(), WM_APP + 5, 0, 0)) << "a notify send does not wait";
  idle.StartPumping();
  // This send is answered once the thread pumps, and accounts for the single handled message. A
  // count of 2 would mean the abandoned one ran as well.
  EXPECT_EQ(SendMessage(idle.window(), WM_APP, 0, 0), 0);
  EXPECT_EQ(handled.load(), 1) << "the timed-out send was dropped, not run late";
}

TEST_F(MessageSends, StaleWindowsAndEndedThreadsAnswerAtOnce) {
  // Held by pointer so that the thread can be ended in mid-test while its window handle is kept.
  auto receiver = std::make_unique<testing::WindowThread>(DefWindowProc);
  const WindowHandle window = receiver->window();
  EXPECT_TRUE(IsWindow(window));
  receiver.reset();
  EXPECT_FALSE(IsWindow(window)) << "a thread's windows end with it";
  const uint64_t start = TickCount64();
  EXPECT_EQ(SendMessage(window, WM_APP, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessage(window, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  LResult result = 0;
  // The 10 s allowance against the 1 s limit below shows that a stale window fails without
  // waiting.
  EXPECT_EQ(SendMessageTimeout(window, WM_APP, 0, 0, SMTO_NORMAL, 10000, &result), 0);
  EXPECT_LT(TickCount64() - start, 1000u);
  EXPECT_FALSE(PostThreadMessage(123456789, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

  // A thread that ends while a sender waits on it.
  testing::WindowThread stuck(DefWindowProc, false);
  // The 50 ms pause lets the send below start waiting first, so the thread's end has to release a
  // blocked sender.
  std::thread ender([&] {
    Sleep(50);
    stuck.End();
  });
  EXPECT_EQ(SendMessage(stuck.window(), WM_APP, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  ender.join();
}

TEST_F(MessageSends, PointerMessagesCannotBePostedAndCopiedDataIsPadded) {
  testing::TestClass frame(u"PointerFrame", DefWindowProc);
  const WindowHandle window = testing::MakeWindow(frame.name());
  // These messages carry pointers in their parameters. A post returns before the receiver reads
  // them, when the memory may be gone, so posting is refused.
  for (uint32_t message : zr::testing::Rows(
           {WM_SETTEXT, WM_GETTEXT, WM_COPYDATA, WM_NOTIFY, WM_DRAWITEM, 0x0143u /* CB_ADDSTRING */})) {
    EXPECT_FALSE(PostMessage(window, message, 0, 0)) << message;
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY) << message;
  }
  EXPECT_TRUE(PostMessage(window, 0x014E /* CB_SETCURSEL */, 1, 0)) << "numbers only: posting is fine";
  DestroyWindow(window);

  // 1040 is a multiple of 8, so the zeros checked after the data cannot come from rounding the
  // size up to 8 bytes.
  const std::string payload(1040, 'x');
  std::atomic<bool> padded{false}, copied{false};
  testing::WindowThread receiver([&](WindowHandle hwnd, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message != WM_COPYDATA)
      return DefWindowProc(hwnd, message, wparam, lparam);
    const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
    const auto* bytes = static_cast<const char*>(data->bytes);
    // The address must differ even though both threads share one process: the receiver reads a
    // copy.
    copied = bytes != payload.data() && std::string(bytes, data->size) == payload;
    // Looks just past the data, at the first and the eighth byte, offsets 1040 and 1047.
    padded = bytes[data->size] == 0 && bytes[data->size + 7] == 0;
    return static_cast<LResult>(data->data + data->size + wparam);
  });
  const CopyDataStruct data{0x9001, static_cast<uint32_t>(payload.size()), payload.data()};
  EXPECT_EQ(SendMessage(receiver.window(), WM_COPYDATA, MakeLong(2, 0), reinterpret_cast<LParam>(&data)),
            0x9001 + 1040 + 2)
      << "wParam travels as given (kind and status, not a window)";
  EXPECT_TRUE(copied);
  EXPECT_TRUE(padded);
  // The text is set and read from outside the owning thread, and its non-ASCII characters must
  // survive both ways.
  EXPECT_TRUE(SetWindowText(receiver.window(), u"Gr\u00fc\u00dfe \u65e5\u672c"));
  EXPECT_EQ(GetWindowText(receiver.window()), u"Gr\u00fc\u00dfe \u65e5\u672c");
}

TEST_F(MessageSends, HandlerExceptionsStayInsideDispatch) {
  testing::TestClass frame(u"ThrowFrame", [](WindowHandle, uint32_t message, WParam, LParam) -> LResult {
    if (message == WM_APP)
      throw std::runtime_error("handler failure");
    // WM_NCCREATE has to answer nonzero or the window is not created; this handler does not fall
    // back on DefWindowProc.
    return message == WM_NCCREATE ? 1 : 0;
  });
  const WindowHandle window = testing::MakeWindow(frame.name());
  ASSERT_NE(window, 0u);
  // A handler that throws gives the sender 0.
  EXPECT_EQ(SendMessage(window, WM_APP, 0, 0), 0);
  PostMessage(window, WM_APP, 0, 0);
  // The posted message still counts as handled, and the exception does not reach the pump's
  // caller.
  EXPECT_EQ(PumpPendingMessages(), 1);
  DestroyWindow(window);
}

TEST_F(MessageSends, BroadcastsKeepTheirTimeOutsAndSkipMessageOnlyWindows) {
  std::atomic<int> answered{0};
  // One procedure serves all four windows, so answered shows how many of them the broadcast
  // reached.
  const auto count = [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == WM_DEVMODECHANGE + 0x8000)
      ++answered;
    return DefWindowProc(window, message, wparam, lparam);
  };
  testing::WindowThread hung(count, false);
  testing::WindowThread first(count);
  testing::WindowThread second(count);
  CreateWindowArgs args;
  args.class_name = u"TestThreadWindowClass";
  args.parent = kHwndMessage;
  const WindowHandle message_only = CreateWindowEx(args);
  // Gives the message-only window the counting procedure too; if the broadcast reached it, the
  // count would be 3.
  SetWindowProcedure(message_only, count);
  const uint32_t counted_before = BroadcastCount(WM_DEVMODECHANGE + 0x8000);  // the count is the process's
  const uint64_t start = TickCount64();
  LResult result = 0;
  // The window that does not pump uses up its 200 ms, and the broadcast as a whole still reports
  // success.
  EXPECT_EQ(SendMessageTimeout(kHwndBroadcast, WM_DEVMODECHANGE + 0x8000, 0, 0, SMTO_NORMAL, 200, &result), 1);
  EXPECT_LT(TickCount64() - start, 3000u);
  EXPECT_EQ(answered.load(), 2) << "the two pumping top-level windows; neither the hung nor the message-only one";
  // One broadcast adds one to the count, however many windows it reaches.
  EXPECT_EQ(BroadcastCount(WM_DEVMODECHANGE + 0x8000), counted_before + 1);
  DestroyWindow(message_only);
}

}  // namespace
}  // namespace zr
