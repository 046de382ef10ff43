// One ICMP or ICMPv6 echo request and the wait for its answer. A datagram ("ping") socket is used
// where the system allows one, a raw socket otherwise; with neither, echo is not available. An
// answer counts only when it is an echo reply from the target with this request's identifier
// (a datagram socket gets its own replies only) and sequence number.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "platform/base/export.h"

namespace zr {

enum class EchoOutcome {
  kReply,        // an echo reply came
  kNoReply,      // nothing (or only other messages) within the time-out
  kUnavailable,  // no socket for echo requests can be made here
};

// True when an echo socket of `family` (AF_INET or AF_INET6) can be made.
ZR_VISIBLE bool EchoAvailable(int family);

// Sends one echo request with `data` to `target` and waits up to `timeout_ms` (platform clock).
// `hop_limit` above 0 sets the TTL or hop limit.
ZR_VISIBLE EchoOutcome SendEcho(const sockaddr* target, socklen_t target_length, const uint8_t* data, size_t size,
                                uint32_t timeout_ms, int hop_limit = 0);

// The request an answer is matched against.
struct EchoRequest {
  int family;  // AF_INET or AF_INET6
  bool raw;    // read from a raw socket (an IPv4 one sees the IP header first)
  uint16_t identifier;
  uint16_t sequence;
};

// Whether `datagram`, as an echo socket read it, is the echo reply to `request` (the sender is
// checked apart).
ZR_VISIBLE bool IsEchoReply(const uint8_t* datagram, size_t size, const EchoRequest& request);

}  // namespace zr
