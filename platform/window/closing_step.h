// A point on the transport thread between its choosing a peer's connection to close for a newcomer
// and its shutting that connection's reading side, at which a test can hold the thread: a send the
// peer writes meanwhile comes in as the connection closes, which runs nothing that comes so, and
// the peer must send it again rather than fail it. Built without tests, ClosingStep() does nothing
// and no hook can be set.
#pragma once

#include <functional>
#include <mutex>

#include "platform/base/export.h"

namespace zr::window_transport {

// Called by the transport thread with the core lock held in `core_lock`; `fd` is the connection's
// socket, still open. A hook runs with the lock let go, so that a test's own messages still reach
// their connections; the caller finds the lock held again.
void ClosingStep(std::unique_lock<std::mutex>& core_lock, int fd);

// The hook runs on the transport thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetClosingStepHook(std::function<void(int fd)> hook);

// A point in a thread of this process that connects to another process, between the connect and
// the watching of the connection for the receiver's answer, no lock held: a test holds one thread
// there while another sends to the same process, whose frame goes on the connection under way, as
// when a thread that connects waits for a processor. Does nothing built without tests.
void ConnectedStep();

// The hook runs on the connecting thread at the step; an empty one removes it. Only a build with
// tests has it.
ZR_VISIBLE void SetConnectedStepHook(std::function<void()> hook);

// A point in a thread of this process that hands a frame to a connection, between its having the
// connection and its handing the frame over, no lock held: a test holds the thread there while the
// receiver takes the connection and closes it to make room, as a busy machine leaves the thread
// unscheduled. `ended` tells whether the connection has ended here (it takes the core lock). Does
// nothing built without tests.
void HandingStep(const std::function<bool()>& ended);

// The hook runs on the handing thread at the step; an empty one removes it. Only a build with tests
// has it.
ZR_VISIBLE void SetHandingStepHook(std::function<void(const std::function<bool()>& ended)> hook);

}  // namespace zr::window_transport
