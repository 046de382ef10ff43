// A stop asked of a blocking search from another thread. The caller's thread may not have reached
// the search yet when the stop comes, so a stop asked shortly before a search begins ends that
// search; an older one is forgotten, so that a stop left over from an earlier search (or given
// when nothing ran) never ends a later one at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace zr::discovery {

// Clock milliseconds a stop asked while no search runs stays for the next one.
inline constexpr uint64_t kStopCarryMs = 2000;

class StopRequest {
 public:
  // Any thread.
  void Ask();
  // A search begins: a stop older than kStopCarryMs is forgotten.
  void Begin();
  // The search has ended: its stop is used up.
  void End();
  bool asked() const { return asked_at_.load() != 0; }

 private:
  std::atomic<uint64_t> asked_at_{0};  // clock tick of the stop plus one; 0 when none is asked
};

}  // namespace zr::discovery
