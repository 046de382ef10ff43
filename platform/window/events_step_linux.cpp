/*
 * Runs a test's hook at the events step when ZR_EVENTS_STEPS is defined, through one StepHook that
 * the setter, the step and the query share; otherwise the step is empty and the query answers
 * false.
 */
#include "platform/window/events_step.h"

#if !defined(ZR_EVENTS_STEPS)

namespace zr::window_transport {

void EventsStep() {}

bool EventsStepSet() {
  return false;
}

}  // namespace zr::window_transport

#else

#include "platform/base/step_hook.h"

namespace zr::window_transport {
namespace {

StepHook& TheHook() {
  static StepHook* hook = new StepHook;  // the transport thread runs until exit
  return *hook;
}

}  // namespace

void EventsStep() {
  if (const std::function<void()> run = TheHook().Get())
    run();
}

void SetEventsStepHook(std::function<void()> hook) {
  TheHook().Set(std::move(hook));
}

bool EventsStepSet() {
  return static_cast<bool>(TheHook().Get());
}

}  // namespace zr::window_transport

#endif
