#include "platform/window/held_bounds.h"

#if !defined(ZR_HELD_BOUNDS_FOR_TESTS)

namespace zr::window_transport {

HeldBounds HeldBoundsOr(HeldBounds usual) {
  return usual;
}

}  // namespace zr::window_transport

#else

#include <atomic>

namespace zr::window_transport {
namespace {

// Read by the transport thread with the core lock held, set by a test between its cases.
std::atomic<size_t> test_per_thread{0};
std::atomic<size_t> test_overall{0};

}  // namespace

HeldBounds HeldBoundsOr(HeldBounds usual) {
  const size_t per_thread = test_per_thread.load();
  const size_t overall = test_overall.load();
  return HeldBounds{per_thread != 0 ? per_thread : usual.per_thread, overall != 0 ? overall : usual.overall};
}

void SetHeldBoundsForTest(HeldBounds bounds) {
  test_per_thread.store(bounds.per_thread);
  test_overall.store(bounds.overall);
}

}  // namespace zr::window_transport

#endif
