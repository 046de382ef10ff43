/*
 * Runs a test's hook at three points of the window transport, or compiles those points to empty
 * functions when ZR_CLOSING_STEPS is not defined. Each point has its own holder, which a setter
 * fills and the step reads anew on each pass, so a hook can be set or removed while the transport
 * runs.
 */
#include "platform/window/closing_step.h"

#if !defined(ZR_CLOSING_STEPS)

namespace zr::window_transport {

void ClosingStep(std::unique_lock<std::mutex>&, int) {}

void ConnectedStep() {}

void HandingStep(const std::function<bool()>&) {}

}  // namespace zr::window_transport

#else

#include "platform/base/step_hook.h"

namespace zr::window_transport {
namespace {

// The transport thread and the threads that send run until exit: no hook is ever destroyed.
BasicStepHook<int>& ClosingHook() {
  static BasicStepHook<int>* hook = new BasicStepHook<int>;
  return *hook;
}

StepHook& ConnectedHook() {
  static StepHook* hook = new StepHook;
  return *hook;
}

BasicStepHook<const std::function<bool()>&>& HandingHook() {
  static auto* hook = new BasicStepHook<const std::function<bool()>&>;
  return *hook;
}

}  // namespace

void ClosingStep(std::unique_lock<std::mutex>& core_lock, int fd) {
  // A local copy, so the call below does not depend on the holder keeping this hook.
  const std::function<void(int)> run = ClosingHook().Get();
  if (!run)
    return;
  // With no hook the lock is never let go; with one, state guarded by it may have changed by the
  // time the caller has it back.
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

// The hook gets `ended` by reference and must not keep it after returning.
void HandingStep(const std::function<bool()>& ended) {
  if (const std::function<void(const std::function<bool()>&)> run = HandingHook().Get())
    run(ended);
}

void SetHandingStepHook(std::function<void(const std::function<bool()>&)> hook_to_run) {
  HandingHook().Set(std::move(hook_to_run));
}

}  // namespace zr::window_transport

#endif
