#include "platform/process/starter.h"

#include <unistd.h>

namespace zr {
namespace {

// Taken when the platform library loads, before main: an ended starter hands its children to
// another parent, so a different parent later means the starter is gone.
const pid_t g_starter = getppid();

}  // namespace

bool StarterEnded() { return getppid() != g_starter; }

}  // namespace zr
