#include "platform/window/welcome_step.h"

#if !defined(ZR_WELCOME_STEPS)

namespace zr::window_transport {

void WelcomeStep(std::unique_lock<std::mutex>&) {}

}  // namespace zr::window_transport

#else

namespace zr::window_transport {
namespace {

struct Hook {
  std::mutex lock;
  std::function<void()> run;
};

Hook& TheHook() {
  static Hook* hook = new Hook;  // the transport thread runs until exit
  return *hook;
}

}  // namespace

void WelcomeStep(std::unique_lock<std::mutex>& core_lock) {
  std::function<void()> run;
  {
    std::lock_guard lock(TheHook().lock);
    run = TheHook().run;
  }
  if (!run)
    return;
  core_lock.unlock();
  run();
  core_lock.lock();
}

void SetWelcomeStepHook(std::function<void()> hook) {
  std::lock_guard lock(TheHook().lock);
  TheHook().run = std::move(hook);
}

}  // namespace zr::window_transport

#endif
