#include "platform/window/closing_step.h"

#if !defined(ZR_CLOSING_STEPS)

namespace zr::window_transport {

void ClosingStep(std::unique_lock<std::mutex>&, int) {}

void ConnectedStep() {}

}  // namespace zr::window_transport

#else

#include "platform/base/step_hook.h"

namespace zr::window_transport {
namespace {

// The transport thread runs until exit: neither hook is ever destroyed.
BasicStepHook<int>& ClosingHook() {
  static BasicStepHook<int>* hook = new BasicStepHook<int>;
  return *hook;
}

StepHook& ConnectedHook() {
  static StepHook* hook = new StepHook;
  return *hook;
}

}  // namespace

void ClosingStep(std::unique_lock<std::mutex>& core_lock, int fd) {
  const std::function<void(int)> run = ClosingHook().Get();
  if (!run)
    return;
  core_lock.unlock();
  run(fd);
  core_lock.lock();
}

void SetClosingStepHook(std::function<void(int)> hook_to_run) {
  ClosingHook().Set(std::move(hook_to_run));
}

void ConnectedStep() {
  if (const std::function<void()> run = ConnectedHook().Get())
    run();
}

void SetConnectedStepHook(std::function<void()> hook_to_run) {
  ConnectedHook().Set(std::move(hook_to_run));
}

}  // namespace zr::window_transport

#endif
