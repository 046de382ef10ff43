// What peers' sends and notifications may hold in this process's queues, per receiving thread and
// over all threads (see the transport). A build with tests may lower both, so that a test fills
// them with a few sends rather than hundreds of mebibytes; built without tests, the usual bounds
// always hold and none can be set.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/base/export.h"

namespace zr::window_transport {

struct HeldBounds {
  size_t per_thread = 0;
  size_t overall = 0;
};

// `usual`, unless a test build has set other bounds.
HeldBounds HeldBoundsOr(HeldBounds usual);

// Bounds of zero give back the usual ones. Only a build with tests has it.
ZR_VISIBLE void SetHeldBoundsForTest(HeldBounds bounds);

// How long a peer that leaves what it is owed unread must have read nothing before its connection
// may make way for a newcomer: `usual`, unless a test build has set another wait (a short one for a
// peer that never reads, a long one for a peer that reads late on a busy machine).
std::chrono::milliseconds UnreadWaitOr(std::chrono::milliseconds usual);

// A zero wait gives back the usual one. Only a build with tests has it.
ZR_VISIBLE void SetUnreadWaitForTest(std::chrono::milliseconds wait);

}  // namespace zr::window_transport
