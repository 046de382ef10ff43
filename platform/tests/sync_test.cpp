/*
 * Tests events, threads and the waits that work on both. A finished thread counts as signaled just
 * as a set event does, so one wait call can mix them, and exit codes are read once the wait has
 * succeeded. Event objects are handles: a copy captured by a thread or a second object opened by
 * name acts on the same underlying event. One test drives time through a fake clock instead of
 * real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

namespace zr {
namespace {

TEST(Events, ManualResetStaysSetAutoResetServesOneWait) {
  // The first argument selects manual reset, the second the initial state, so only the second
  // event starts out set.
  Event manual = Event::Create(true, false);
  Event automatic = Event::Create(false, true);
  EXPECT_EQ(WaitForObject(manual, 0), kWaitTimedOut);
  manual.Set();
  EXPECT_EQ(WaitForObject(manual, 0), kWaitSignaled);
  EXPECT_EQ(WaitForObject(manual, 0), kWaitSignaled) << "a manual-reset event stays set";
  manual.Reset();
  EXPECT_EQ(WaitForObject(manual, 0), kWaitTimedOut);
  EXPECT_EQ(WaitForObject(automatic, 0), kWaitSignaled);
  EXPECT_EQ(WaitForObject(automatic, 0), kWaitTimedOut) << "the satisfied wait reset it";
  EXPECT_FALSE(Event().Set());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Events, NamesAreSharedWithinTheProcess) {
  Event first = Event::Create(true, false, u"ScanStartEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Event second = Event::Create(true, false, u"scanstartevent");
  // Creating an existing name still gives a usable event. Only the last error tells the two cases
  // apart, so it must be read before another call can change it.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  second.Set();
  EXPECT_TRUE(first.IsSet());
  EXPECT_TRUE(Event::Open(u"SCANSTARTEVENT").IsSet());
  EXPECT_FALSE(Event::Open(u"NoSuchEvent").valid());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Events, WaitOnSeveralGivesTheLowestSignalledIndex) {
  Event a = Event::Create(true, false), b = Event::Create(false, false), c = Event::Create(true, false);
  EXPECT_EQ(WaitForObjects({&a, &b, &c}, false, 10), kWaitTimedOut);
  c.Set();
  b.Set();
  // Both b (index 1) and c (index 2) are set. The wait reports 1 and consumes only b, which leaves
  // c for the next wait.
  EXPECT_EQ(WaitForObjects({&a, &b, &c}, false, 0), kWaitSignaled + 1);
  EXPECT_EQ(WaitForObjects({&a, &b, &c}, false, 0), kWaitSignaled + 2)
      << "b was auto-reset by the first wait";
  EXPECT_EQ(WaitForObjects({&a, &c}, true, 0), kWaitTimedOut) << "wait-all needs every one";
  a.Set();
  EXPECT_EQ(WaitForObjects({&a, &c}, true, 0), kWaitSignaled);
  EXPECT_EQ(WaitForObjects({}, false, 0), kWaitFailed);
  Event invalid;
  EXPECT_EQ(WaitForObjects({&a, &invalid}, false, 0), kWaitFailed);
}

TEST(Events, WaiterWakesWhenAnotherThreadSets) {
  Event go = Event::Create(false, false);
  // The lambda holds a copy of the event, and setting the original must still wake it. Exit code 5
  // means the wait was satisfied, 6 any other result.
  Thread waiter = Thread::Start([go] { return WaitForObject(go, kInfinite) == kWaitSignaled ? 5u : 6u; });
  EXPECT_EQ(WaitForObject(waiter, 20), kWaitTimedOut);
  go.Set();
  EXPECT_EQ(WaitForObject(waiter, kInfinite), kWaitSignaled);
  EXPECT_EQ(waiter.ExitCode(), 5u);
}

TEST(Events, TimeOutFollowsTheFakeClock) {
  FakeClock clock(false);
  Event never = Event::Create(true, false);
  std::atomic<bool> stop{false};
  // Each round moves the fake clock by 10 ms, so the 500 ms wait needs about 50 rounds.
  Thread ticker = Thread::Start([&] {
    while (!stop) {
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0u;
  });
  const uint64_t start = clock.Milliseconds();
  EXPECT_EQ(WaitForObject(never, 500), kWaitTimedOut);
  EXPECT_GE(clock.Milliseconds() - start, 500u) << "the wait lasted 500 ms of clock time";
  // The ticker uses the clock and the flag by reference, so it has to end before they go out of
  // scope.
  stop = true;
  EXPECT_EQ(WaitForObject(ticker, kInfinite), kWaitSignaled);
}

TEST(Threads, ExitCodesIncludingAnEscapedException) {
  Thread running = Thread::Start([] { return 0u; });
  Event hold = Event::Create(true, false);
  Thread blocked = Thread::Start([hold] { return WaitForObject(hold, kInfinite); });
  // This is certain only before hold is set, because until then the thread cannot leave its wait.
  EXPECT_EQ(blocked.ExitCode(), kThreadStillActive);
  hold.Set();
  // The exception must end this thread alone and turn into an exit code. The thread still becomes
  // signaled, or the wait-all below would never return.
  Thread throwing = Thread::Start([]() -> uint32_t { throw std::runtime_error("boom"); });
  EXPECT_EQ(WaitForObjects({&running, &blocked, &throwing}, true, kInfinite), kWaitSignaled);
  EXPECT_EQ(running.ExitCode(), 0u);
  EXPECT_EQ(blocked.ExitCode(), kWaitSignaled);
  EXPECT_EQ(throwing.ExitCode(), kThreadExceptionExit);
  EXPECT_NE(running.id(), blocked.id());
}

}  // namespace
}  // namespace zr
