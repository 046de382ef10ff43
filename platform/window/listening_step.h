// A point in the start of this process's window listener, between the bind that gives its socket
// its name and the listen, at which a test can hold the starting thread: a busy machine may hold a
// thread there for seconds, while the name exists and nothing listens on it yet. Built without
// tests, ListeningStep() does nothing and no hook can be set.
#pragma once

#include <functional>

#include "platform/base/export.h"

namespace zr::window_transport {

// Called by the thread that starts the listener, no lock held but the listener's own start (other
// threads that need the listener wait for it).
void ListeningStep();

// The hook runs on the starting thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetListeningStepHook(std::function<void()> hook);

}  // namespace zr::window_transport
