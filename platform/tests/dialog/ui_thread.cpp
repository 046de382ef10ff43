/*
 * Runs a job on a new thread under an owner window made there, and hands its result back through
 * Join.
 */
#include "platform/tests/dialog/ui_thread.h"

#include "testing/wait/wait.h"

namespace zr::testing {

UiThread::UiThread(std::function<int64_t(WindowHandle owner)> job) {
  std::atomic<bool> ready{false};
  thread_ = std::thread([this, &ready, job = std::move(job)] {
    WindowClassInfo info;
    info.name = u"UiTestOwner";
    RegisterClass(info);  // once per process
    CreateWindowArgs args;
    args.class_name = u"UiTestOwner";
    args.title = u"Owner";
    args.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    args.width = 800;
    args.height = 600;
    const WindowHandle owner = CreateWindowEx(args);
    owner_ = owner;
    // Set after owner_, so the waiting constructor sees the handle, and before the job, which may
    // block until the test drives it.
    ready = true;
    result_ = job(owner);
    DestroyWindow(owner);
  });
  WaitUntil([&] { return ready.load(); });
}

int64_t UiThread::Join() {
  // The destructor joins again after a test's own Join, and joining a finished std::thread twice
  // would throw.
  if (thread_.joinable())
    thread_.join();
  return result_;
}

UiThread::~UiThread() {
  Join();
}

}  // namespace zr::testing
