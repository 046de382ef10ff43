#include "platform/devices/free_number_step.h"

#if !defined(ZR_FREE_NUMBER_STEPS)

namespace zr {

void FreeNumberStep() {}

}  // namespace zr

#else

#include <utility>

#include "platform/base/step_hook.h"

namespace zr {
namespace {

StepHook& TheHook() {
  static StepHook* hook = new StepHook;  // a search may run on a thread still going at exit
  return *hook;
}

}  // namespace

void FreeNumberStep() {
  const std::function<void()> run = TheHook().Get();
  if (run)
    run();
}

void SetFreeNumberStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

}  // namespace zr

#endif
