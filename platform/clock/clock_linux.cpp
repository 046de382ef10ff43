/*
 * Runs sleeps, tick counts, wall time and timed waits on one clock, which is either the steady
 * clock divided by a scale or a FakeClock moved by hand. The functions first look at a
 * process-wide pointer to the fake clock; when it is null they use a base made once, holding the
 * start moments and the scale. Waits multiply by the scale and tick counts divide by it, so both
 * agree on how much time has passed. A fake clock puts itself into the pointer when constructed
 * and takes itself out when destroyed, so it must outlive the calls that use it.
 */
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/base/environment.h"
#include "platform/clock/clock.h"

namespace zr {
namespace {

using Steady = std::chrono::steady_clock;

struct ClockBase {
  Steady::time_point start = Steady::now();
  std::chrono::system_clock::time_point wall_start = std::chrono::system_clock::now();
  double scale = 1.0;

  ClockBase() {
    if (const std::optional<std::string> env = EnvironmentValue("ZR_TIME_SCALE")) {
      char* end = nullptr;
      const double value = std::strtod(env->c_str(), &end);
      // Text that does not start with a number, and values outside the range above 0 up to 1000,
      // leave the scale at 1. Zero must stay out because TickCount64 divides by it.
      if (end != env->c_str() && value > 0.0 && value <= 1000.0) scale = value;
    }
  }
};

ClockBase& Base() {
  // Never deleted, so threads and destructors that still ask for the time during process exit find
  // a live object.
  static ClockBase* base = new ClockBase;
  return *base;
}

std::atomic<FakeClock*> g_fake{nullptr};

}  // namespace

double TimeScale() { return Base().scale; }

void Sleep(uint32_t milliseconds) {
  if (FakeClock* fake = g_fake.load()) {
    fake->SleepFor(milliseconds);
    return;
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // With a scale of 0.01, Sleep(500) sleeps 5 real milliseconds, and TickCount64 turns those 5
  // back into 500.
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds * Base().scale));
}

uint64_t TickCount64() {
  if (FakeClock* fake = g_fake.load()) return fake->Milliseconds();
  // The base first: made by this call, its start must not lie after the moment read here.
  const ClockBase& base = Base();
  const auto real = std::chrono::duration<double, std::milli>(Steady::now() - base.start).count();
  return static_cast<uint64_t>(real / base.scale);
}

// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days of clock time. Unsigned
// subtraction of two counts still gives the right difference across one wrap.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

std::chrono::system_clock::time_point Now() {
  // At normal speed the system clock is read directly and follows later adjustments of it.
  // Otherwise the time is the wall time at the base's start plus the ticks since then.
  if (g_fake.load() == nullptr && Base().scale == 1.0) return std::chrono::system_clock::now();
  return Base().wall_start + std::chrono::milliseconds(TickCount64());
}

bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t milliseconds,
             const std::function<bool()>& ready) {
  if (milliseconds == kInfinite) {
    // An unlimited wait needs no clock, so it is the same under a real and a fake one and ends
    // only when ready() holds.
    cv.wait(lock, ready);
    return true;
  }
  if (g_fake.load() == nullptr) {
    return cv.wait_for(lock, std::chrono::duration<double, std::milli>(milliseconds * Base().scale), ready);
  }
  // Under a fake clock time moves by hand: look again in short real slices.
  const uint64_t deadline = TickCount64() + milliseconds;
  while (!ready()) {
    // ready() is asked once more at the deadline, so a condition that came true just then still
    // counts as success.
    if (TickCount64() >= deadline) return ready();
    // Nothing notifies this cv when the fake clock moves, hence the short slice. The wait also
    // releases the lock, which lets other threads change what ready() looks at.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

FakeClock::FakeClock(bool auto_advance) : auto_advance_(auto_advance) { g_fake.store(this); }

FakeClock::~FakeClock() {
  FakeClock* self = this;
  // Clears the pointer only if it still names this clock, so a clock installed later stays in
  // place.
  g_fake.compare_exchange_strong(self, nullptr);
}

void FakeClock::Advance(uint32_t milliseconds) {
  {
    std::lock_guard lock(mutex_);
    now_ms_ += milliseconds;
  }
  // Notifies after the lock is released, so woken sleepers can take the mutex at once. All are
  // woken because each has its own deadline to check.
  moved_.notify_all();
}

uint64_t FakeClock::Milliseconds() const {
  std::lock_guard lock(mutex_);
  return now_ms_;
}

size_t FakeClock::Sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

void FakeClock::SleepFor(uint32_t milliseconds) {
  if (auto_advance_) {
    Advance(milliseconds);
    return;
  }
  std::unique_lock lock(mutex_);
  // The deadline is fixed under the same lock that Advance takes, so no step is lost between
  // reading the time and starting to wait. At 100, a sleep of 50 ends once the clock reaches 150,
  // in one step or several.
  const uint64_t deadline = now_ms_ + milliseconds;
  ++sleepers_;
  moved_.wait(lock, [&] { return now_ms_ >= deadline; });
  --sleepers_;
}

}  // namespace zr
