// Window messages between processes. Each process that has windows listens on one SOCK_SEQPACKET
// socket named after its process id and start time; peers of another user are refused both ways.
// One transport thread per process serves every connection with epoll, so a peer that connects and
// sends nothing (or sends garbage) never holds up another sender, the receiver or destruction.
//
// A frame holds one message; the data of WM_SETTEXT, WM_GETTEXT and WM_COPYDATA travels inside the
// frame, everything else as numbers. A send waits on the sender's queue like a send to another
// thread, so the waiting sender still handles messages sent to itself.
#pragma once

#include <memory>

#include "platform/window/window_core_linux.h"

namespace zr::window_transport {

// The largest data one frame carries (text or WM_COPYDATA bytes).
inline constexpr uint32_t kMaxFrameData = 128 * 1024;

// Starts this process's listener and transport thread (once); false when it cannot listen.
bool EnsureListening();

// Sends a message to a window of another process. On success the pending send is registered and
// the caller waits for its state to leave kQueued/kRunning; false (last error set) when the process
// cannot be reached or the data is too large. `send->data` holds the bytes to carry.
bool SendRemote(const window_core::RemoteWindow& target, const std::shared_ptr<window_core::PendingSend>& send);

// Posts a message to a window of another process.
bool PostRemote(const window_core::RemoteWindow& target, const Message& message);

// Forgets a pending send whose sender gave up (time-out); a late reply is dropped. Core lock held.
void ForgetLocked(const std::shared_ptr<window_core::PendingSend>& send);

}  // namespace zr::window_transport
