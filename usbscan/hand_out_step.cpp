#include "usbscan/hand_out_step.h"

#if !defined(ZR_HAND_OUT_STEPS)

namespace oramektwain {

void HandOutStep() {}

}  // namespace oramektwain

#else

#include <mutex>

namespace oramektwain {
namespace {

struct Hook {
  std::mutex lock;
  std::function<void()> run;
};

Hook& TheHook() {
  static Hook* hook = new Hook;  // the watcher may still run at exit
  return *hook;
}

}  // namespace

void HandOutStep() {
  std::function<void()> run;
  {
    std::lock_guard lock(TheHook().lock);
    run = TheHook().run;
  }
  if (run)
    run();
}

void SetHandOutStepHook(std::function<void()> hook) {
  std::lock_guard lock(TheHook().lock);
  TheHook().run = std::move(hook);
}

}  // namespace oramektwain

#endif
