#include "discovery/net/stop_request.h"

#include "platform/clock/clock.h"

namespace zr::discovery {

void StopRequest::Ask() {
  asked_at_.store(TickCount64() + 1);
}

void StopRequest::Begin() {
  uint64_t at = asked_at_.load();
  // A stop asked meanwhile replaces the old one and is kept.
  if (at != 0 && TickCount64() + 1 - at > kStopCarryMs)
    asked_at_.compare_exchange_strong(at, 0);
}

void StopRequest::End() {
  asked_at_.store(0);
}

}  // namespace zr::discovery
