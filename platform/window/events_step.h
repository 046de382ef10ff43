// A point on the transport thread before it waits for the next events of its connections, at which a
// test can hold the thread: what peers write meanwhile, and how their connections end, is all there
// at once when it goes on, as when a busy machine leaves the thread unscheduled. Built without tests,
// EventsStep() does nothing and no hook can be set.
#pragma once

#include <functional>

#include "platform/base/export.h"

namespace zr::window_transport {

// Called by the transport thread without the core lock, so that a held thread keeps nobody else
// waiting: the test's own messages still reach their connections.
void EventsStep();

// The hook runs on the transport thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetEventsStepHook(std::function<void()> hook);

// Whether a test has set the hook: while it has, every frame waits for the transport thread, and
// no waiting thread reads its connections itself (a thread held is a process that reads late).
bool EventsStepSet();

}  // namespace zr::window_transport
