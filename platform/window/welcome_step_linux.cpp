/*
 * Holds the transport thread at the welcome step while a test's hook runs, or compiles to a
 * pass-through when ZR_WELCOME_STEPS is not defined. The hook and the replacement wait are
 * process-wide and may be set from another thread.
 */
#include "platform/window/welcome_step.h"

#if !defined(ZR_WELCOME_STEPS)

namespace zr::window_transport {

void WelcomeStep(std::unique_lock<std::mutex>&) {}

std::chrono::milliseconds WelcomeWait(std::chrono::milliseconds usual) {
  return usual;
}

}  // namespace zr::window_transport

#else

#include <atomic>

#include "platform/base/step_hook.h"

namespace zr::window_transport {
namespace {

std::atomic<int64_t> test_welcome_wait_ms{0};

StepHook& TheHook() {
  static StepHook* hook = new StepHook;  // the transport thread runs until exit
  return *hook;
}

}  // namespace

void WelcomeStep(std::unique_lock<std::mutex>& core_lock) {
  // A local copy, so replacing the hook while it runs does not destroy the function being called.
  const std::function<void()> run = TheHook().Get();
  if (!run)
    return;
  core_lock.unlock();
  run();
  core_lock.lock();
}

void SetWelcomeStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

std::chrono::milliseconds WelcomeWait(std::chrono::milliseconds usual) {
  const int64_t wait = test_welcome_wait_ms.load();
  return wait > 0 ? std::chrono::milliseconds(wait) : usual;
}

void SetWelcomeWaitForTest(std::chrono::milliseconds wait) {
  test_welcome_wait_ms.store(wait.count());
}

}  // namespace zr::window_transport

#endif
