// The start time a process gives itself in its identity. A build with tests lets a test give a
// process another (ZR_TEST_START_TIME in its environment, in clock ticks since boot), so that two
// processes, each the first of a PID namespace of its own, surely share their id and start time
// rather than only when a busy machine happens to start both in one tick. Built without tests, a
// process always gives its own and reads no such variable.
#pragma once

#include <cstdint>

namespace zr::process_identity {

// `own`, unless a test build was given another start time.
uint64_t StartTimeOr(uint64_t own);

}  // namespace zr::process_identity
