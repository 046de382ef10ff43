#include "platform/file/opener_step.h"

#if !defined(ZR_OPENER_STEPS)

namespace zr {

void OpenerStep() {}

}  // namespace zr

#else

#include <utility>

#include "platform/base/step_hook.h"

namespace zr {
namespace {

StepHook& TheHook() {
  static StepHook* hook = new StepHook;  // opens may come from threads still running at exit
  return *hook;
}

}  // namespace

void OpenerStep() {
  const std::function<void()> run = TheHook().Get();
  if (run)
    run();
}

void SetOpenerStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

}  // namespace zr

#endif
