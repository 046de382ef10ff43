// A user-interface thread for dialog tests: it runs one job (a modal dialog, a message box) with an
// owner window of its own, while the test drives it from the test's thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/window/window_manager.h"

namespace zr::testing {

class UiThread {
 public:
  // Makes the owner window on the new thread, then runs `job(owner)` there; result() is its value.
  explicit UiThread(std::function<int64_t(WindowHandle owner)> job);
  ~UiThread();
  WindowHandle owner() const { return owner_; }
  // Waits for the job's end; its value.
  int64_t Join();

 private:
  std::thread thread_;
  std::atomic<WindowHandle> owner_{0};
  std::atomic<int64_t> result_{0};
};

}  // namespace zr::testing
