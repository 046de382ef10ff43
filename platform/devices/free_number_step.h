// A point inside the search for a free device number, once the key of the prefix's nodes is held
// and before the numbers are looked up below it, at which a test can act: another program that
// removes or replaces that key meanwhile must not make a number look free that a node bears. Built
// without tests, FreeNumberStep() does nothing and no hook can be set.
#pragma once

#include <functional>

#include "platform/base/export.h"

namespace zr {

// Called by the search once it holds the key of the nodes.
void FreeNumberStep();

// The hook runs on the searching thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetFreeNumberStepHook(std::function<void()> hook);

}  // namespace zr
