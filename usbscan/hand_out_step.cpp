#include "usbscan/hand_out_step.h"

#if !defined(ZR_HAND_OUT_STEPS)

namespace oramektwain {

void HandOutStep() {}

}  // namespace oramektwain

#else

#include "platform/base/step_hook.h"

namespace oramektwain {
namespace {

zr::StepHook& TheHook() {
  static zr::StepHook* hook = new zr::StepHook;  // the watcher may still run at exit
  return *hook;
}

}  // namespace

void HandOutStep() {
  if (const std::function<void()> run = TheHook().Get())
    run();
}

void SetHandOutStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

}  // namespace oramektwain

#endif
