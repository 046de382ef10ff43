#include "platform/window/closing_step.h"

#if !defined(ZR_CLOSING_STEPS)

namespace zr::window_transport {

void ClosingStep(std::unique_lock<std::mutex>&, int) {}

void ConnectedStep() {}

}  // namespace zr::window_transport

#else

#include <mutex>

namespace zr::window_transport {
namespace {

std::mutex hook_mutex;
std::function<void(int)>* hook = new std::function<void(int)>;  // the transport thread runs until exit
std::function<void()>* connected_hook = new std::function<void()>;

}  // namespace

void ClosingStep(std::unique_lock<std::mutex>& core_lock, int fd) {
  std::function<void(int)> run;
  {
    std::lock_guard guard(hook_mutex);
    run = *hook;
  }
  if (!run)
    return;
  core_lock.unlock();
  run(fd);
  core_lock.lock();
}

void SetClosingStepHook(std::function<void(int)> hook_to_run) {
  std::lock_guard guard(hook_mutex);
  *hook = std::move(hook_to_run);
}

void ConnectedStep() {
  std::function<void()> run;
  {
    std::lock_guard guard(hook_mutex);
    run = *connected_hook;
  }
  if (run)
    run();
}

void SetConnectedStepHook(std::function<void()> hook_to_run) {
  std::lock_guard guard(hook_mutex);
  *connected_hook = std::move(hook_to_run);
}

}  // namespace zr::window_transport

#endif
