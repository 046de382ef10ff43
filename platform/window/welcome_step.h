// A point on the transport thread between a receiver's answer arriving on a new connection of ours
// and its being read, at which a test can hold the thread: frames handed to the connection
// meanwhile wait in its outbox, behind which the frames a closed connection to the same process
// left must still go first. Built without tests, WelcomeStep() does nothing and no hook can be set.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "platform/base/export.h"

namespace zr::window_transport {

// Called by the transport thread with the core lock held in `core_lock`. A hook runs with the lock
// let go, so that a test's own messages can still reach the connection; the caller finds the lock
// held again, and the connection may have ended meanwhile.
void WelcomeStep(std::unique_lock<std::mutex>& core_lock);

// The hook runs on the transport thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetWelcomeStepHook(std::function<void()> hook);

// How long a new connection of ours waits for the receiver's welcome: `usual`, unless a test build
// has set another wait, so that a test holding the step decides alone when the welcome is read.
std::chrono::milliseconds WelcomeWait(std::chrono::milliseconds usual);

// A zero wait gives back the usual one. Only a build with tests has it.
ZR_VISIBLE void SetWelcomeWaitForTest(std::chrono::milliseconds wait);

}  // namespace zr::window_transport
