// What the tests' socket peers on loopback share: connecting to the simulated device, and taking
// the connections their listener accepts until they are told to stop.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "testing/devicesim/loopback_listener.h"

namespace orameksulve::testing {

// A connected TCP socket to `port` of the IPv4 `address`, or -1 when it cannot be made.
int ConnectTo(const std::string& address, int port);

// Accepts every connection of `listener` (its HTTP port, and its HTTPS port where it has one) until
// `stop` is set, looking at it at least every `look_ms`; each accepted socket goes to `take` with
// whether it came on the HTTPS port, and is `take`'s to close.
void AcceptUntilStopped(const zr::devicesim::LoopbackListener& listener, const std::atomic<bool>& stop,
                        int look_ms, const std::function<void(int client, bool tls)>& take);

}  // namespace orameksulve::testing
