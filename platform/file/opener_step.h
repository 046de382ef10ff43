// A point inside the one opener, between its look at what bears a name and its opening of what it
// saw, at which a test can act: whatever is put at the name meanwhile (a FIFO, a link out of the
// root, another file) must not be what the opener hands back. Built without tests, OpenerStep()
// does nothing and no hook can be set.
#pragma once

#include <functional>

#include "platform/base/export.h"

namespace zr {

// Called by the opener once it has seen a plain file at the name and before it opens it.
void OpenerStep();

// The hook runs on the opener's thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetOpenerStepHook(std::function<void()> hook);

}  // namespace zr
