/*
 * Returns the caller's start time, which only a build with ZR_START_TIME_FOR_TESTS lets the
 * environment replace.
 */
#include "platform/window/start_time_for_tests.h"

#if !defined(ZR_START_TIME_FOR_TESTS)

namespace zr::process_identity {

uint64_t StartTimeOr(uint64_t own) {
  return own;
}

}  // namespace zr::process_identity

#else

#include <cerrno>
#include <cstdlib>

namespace zr::process_identity {

uint64_t StartTimeOr(uint64_t own) {
  const char* given = std::getenv("ZR_TEST_START_TIME");
  // strtoull alone would accept leading spaces or a sign.
  if (given == nullptr || *given < '0' || *given > '9')
    return own;
  char* end = nullptr;
  errno = 0;
  const unsigned long long start = std::strtoull(given, &end, 10);
  // "12x", "0" and an overflowing number (ERANGE) all give own.
  return errno == 0 && *end == 0 && start != 0 ? static_cast<uint64_t>(start) : own;
}

}  // namespace zr::process_identity

#endif
