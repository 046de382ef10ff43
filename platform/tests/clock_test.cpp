/*
 * Checks sleeping, tick counting and condition waits against real time and against FakeClock.
 * Constructing a FakeClock is enough for the free functions TickCount64, Now, Sleep and WaitFor to
 * follow it, so the tests never pass it to them. By default a sleep moves it on; with auto-advance
 * off, another thread has to call Advance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock/clock.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

TEST(Clock, RealTickCountFollowsSleep) {
  const uint64_t before = TickCount64();
  Sleep(static_cast<uint32_t>(20));
  const uint64_t elapsed = TickCount64() - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 2000u);
}

TEST(Clock, FakeClockAdvancesOnSleepWhenAsked) {
  FakeClock fake;
  const uint64_t start = TickCount64();
  const auto wall = Now();
  Sleep(500);
  Sleep(1500);
  EXPECT_EQ(TickCount64() - start, 2000u) << "auto-advance moves time by each sleep, at once";
  EXPECT_EQ(Now() - wall, std::chrono::milliseconds(2000));
}

TEST(Clock, ManualFakeClockBlocksSleepersUntilAdvanced) {
  FakeClock fake(/*auto_advance=*/false);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(1000);
    woke = true;
  });
  // The sleeper must be waiting before time moves. If Advance(999) came first, its 1000 ms would
  // count from the later time and the final Advance(1) would not wake it.
  EXPECT_TRUE(testing::WaitUntil([&] { return fake.Sleepers() > 0; }));
  fake.Advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke) << "999 ms of 1000 have passed";
  fake.Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(Clock, WaitForTimesOutOnClockTime) {
  FakeClock fake(/*auto_advance=*/false);
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  // Time moves on in steps until the wait gives up, however late the waiter starts.
  std::atomic<bool> done{false};
  std::thread advancer([&] {
    while (!done) {
      fake.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    std::unique_lock lock(mutex);
    const uint64_t start = TickCount64();
    EXPECT_FALSE(WaitFor(cv, lock, 3000, [&] { return ready; }));
    EXPECT_GE(TickCount64() - start, 3000u) << "the wait lasted its 3000 ms of clock time";
  }
  // Without this the advancer's loop would not end and join would hang.
  done = true;
  advancer.join();

  std::unique_lock lock(mutex);
  ready = true;
  EXPECT_TRUE(WaitFor(cv, lock, 0, [&] { return ready; }));
}

}  // namespace
}  // namespace zr
