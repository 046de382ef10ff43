// What peers' sends and notifications may hold in this process's queues, per receiving thread and
// over all threads (see the transport). A build with tests may lower both, so that a test fills
// them with a few sends rather than hundreds of mebibytes; built without tests, the usual bounds
// always hold and none can be set.
#pragma once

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

}  // namespace zr::window_transport
