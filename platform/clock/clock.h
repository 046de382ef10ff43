// The platform clock. Every sleep, tick count and time-out of the suite goes through it, so that
// waits of seconds run fast under test.
//
// ZR_TIME_SCALE (a factor, default 1) shrinks real time: with 0.01 a Sleep(500) sleeps 5 ms and
// the tick count runs 100 times faster, so elapsed-time arithmetic stays consistent. An in-process
// test may instead install a FakeClock and move time by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/base/export.h"

namespace zr {

ZR_VISIBLE void Sleep(uint32_t milliseconds);
// Milliseconds since the process started its clock (GetTickCount64 / GetTickCount).
ZR_VISIBLE uint64_t TickCount64();
ZR_VISIBLE uint32_t TickCount();
// Wall-clock time, moved on with the scaled or fake clock.
ZR_VISIBLE std::chrono::system_clock::time_point Now();
ZR_VISIBLE double TimeScale();

// Waits on `cv` until `ready()` holds or `milliseconds` of clock time have passed; returns
// ready(). 0xFFFFFFFF waits without limit, as INFINITE does.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
ZR_VISIBLE bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t milliseconds,
                        const std::function<bool()>& ready);

// A clock driven by hand. While one is alive it replaces the real clock for the whole process.
// With auto_advance, Sleep() moves the clock on by its argument and returns at once; without it,
// Sleep() blocks until Advance() has moved the clock past the deadline.
class ZR_VISIBLE FakeClock {
 public:
  explicit FakeClock(bool auto_advance = true);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void Advance(uint32_t milliseconds);
  uint64_t Milliseconds() const;
  // How many threads are blocked in Sleep() on this clock (manual mode).
  size_t Sleepers() const;

  // used by the clock functions
  void SleepFor(uint32_t milliseconds);
  bool auto_advance() const { return auto_advance_; }

 private:
  const bool auto_advance_;
  mutable std::mutex mutex_;
  std::condition_variable moved_;
  uint64_t now_ms_ = 0;
  size_t sleepers_ = 0;
};

}  // namespace zr
