// Waiting in tests for the condition a test checks: a state, a file, a process's end.
//
// Deadlines are real time on the steady clock, never the platform clock: a test that scales the
// product's clock (ZR_TIME_SCALE) or drives it by hand (FakeClock) still gives a loaded machine its
// full time, and no wait here sleeps on a clock the test moves itself. A deadline only bounds a
// failing test; a passing one goes on the moment its condition holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/process/process.h"

namespace zr::testing {

inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(20);

// Looks at `done` at once and then at intervals growing from 1 to 20 ms until it holds; false when
// `timeout` of real time passed first (`done` is looked at once more at the deadline).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDefaultWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return done();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

// Until the file (or folder) `path` exists.
inline bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout = kDefaultWait) {
  return WaitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      },
      timeout);
}

// Until the process has ended; its exit code is then there to read.
inline bool WaitForExit(const Process& process, std::chrono::milliseconds timeout = kDefaultWait) {
  return WaitUntil([&] { return process.Wait(0) == kWaitObject0; }, timeout);
}

}  // namespace zr::testing
