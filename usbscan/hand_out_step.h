// A point between the watcher's reading the oldest page id in the queue and its handing the page
// out (posting the id to the caller), at which a test can hold the watcher: an end marker posted
// meanwhile must wait for the page. Built without tests, HandOutStep() does nothing and no hook
// can be set.
#pragma once

#include <functional>

namespace oramektwain {

// Called by the watcher with the oldest page id read and the hand-out lock held.
void HandOutStep();

// The hook runs on the watcher's thread at the step; an empty one removes it. Only a build with
// tests has it.
void SetHandOutStepHook(std::function<void()> hook);

}  // namespace oramektwain
