#include "platform/window/listening_step.h"

#if !defined(ZR_LISTENING_STEPS)

namespace zr::window_transport {

void ListeningStep() {}

}  // namespace zr::window_transport

#else

#include "platform/base/step_hook.h"

namespace zr::window_transport {
namespace {

StepHook& TheHook() {
  static StepHook* hook = new StepHook;  // a thread may start the listener as the process ends
  return *hook;
}

}  // namespace

void ListeningStep() {
  if (const std::function<void()> run = TheHook().Get())
    run();
}

void SetListeningStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

}  // namespace zr::window_transport

#endif
