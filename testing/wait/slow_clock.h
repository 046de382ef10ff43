// The platform clock of this process made to run `factor` times slower than real time while the
// object lives, so that a product's fixed window of a few seconds (a client's tries to reach the
// engine it has just started) stays open while a sanitizer-built peer comes up on a loaded machine.
// The product keeps its timings; only the test gives them more real time.
//
// Meant for a scope in which the test's own thread is the only one to sleep on the platform clock;
// waits of the test itself belong on the steady clock (testing/wait/wait.h), which this leaves alone.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"

namespace zr::testing {

class SlowClock {
 public:
  explicit SlowClock(double factor) : factor_(factor), pacer_([this] { Pace(); }) {}
  ~SlowClock() {
    stop_ = true;
    pacer_.join();
    // A sleeper still on the clock is let go before the clock goes.
    while (clock_.Sleepers() > 0) {
      clock_.Advance(1000);
      std::this_thread::yield();
    }
  }
  SlowClock(const SlowClock&) = delete;
  SlowClock& operator=(const SlowClock&) = delete;

 private:
  // Moves the clock on by the real time passed, divided by the factor.
  void Pace() {
    const auto start = std::chrono::steady_clock::now();
    uint64_t moved = 0;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double real =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const auto due = static_cast<uint64_t>(real / factor_);
      if (due > moved) {
        clock_.Advance(static_cast<uint32_t>(due - moved));
        moved = due;
      }
    }
  }

  const double factor_;
  FakeClock clock_{false};
  std::atomic<bool> stop_{false};
  std::thread pacer_;
};

}  // namespace zr::testing
