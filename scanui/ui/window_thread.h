// The thread of a window that lives on its own thread (the profiles window, each preview). Its
// starter and waiter keep handling the messages sent to the calling thread meanwhile: the window
// sends to the main window or the host while it starts and ends, and those wait for the answer.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace oramektwain {

class WindowThread {
 public:
  WindowThread() = default;
  ~WindowThread() { Wait(); }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Runs `body` on a new thread and returns once it called Started() or ended. A thread started
  // before is waited for first.
  void Start(std::function<void()> body);
  // Called by the body once its window exists (or could not be made).
  void Started() { started_ = true; }
  // Waits for the body to end; from the thread itself it returns at once.
  void Wait();
  bool finished() const { return finished_; }
  bool on_this_thread() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{true};
};

}  // namespace oramektwain
