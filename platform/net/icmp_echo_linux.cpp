/*
 * Sends one ICMP or ICMPv6 echo request and waits for the answer that belongs to it. SendEcho
 * opens a socket for the call, builds the packet by hand, then reads messages until one passes
 * both the sender check and IsEchoReply or the deadline is reached. Whether the socket is raw
 * travels from EchoSocket into the match, because it decides where the ICMP header starts and
 * whether the identifier counts. The only state shared between calls is the sequence counter.
 */
#include "platform/net/icmp_echo.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/clock/clock.h"

namespace zr {
namespace {

// Owns the descriptor for one call. It cannot be copied, since two owners would close the same
// descriptor twice.
struct EchoSocket {
  int fd = -1;
  bool raw = false;
  EchoSocket(int family) {
    const int protocol = family == AF_INET6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
      fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
      // Set only when the datagram attempt failed and the raw one worked; IsEchoReply relies on
      // it.
      raw = fd >= 0;
    }
  }
  ~EchoSocket() {
    if (fd >= 0)
      close(fd);
  }
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;
};

// Internet checksum over big-endian 16-bit words, an odd last byte counting as the high half of a
// word. Carries are folded back in: FF FF 00 02 sums to 0x10001, folds to 0x0002 and gives 0xFFFD.
uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0)
    sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool SameHost(const sockaddr_storage& from, const sockaddr* target) {
  if (from.ss_family != target->sa_family)
    return false;
  if (target->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(target)->sin_addr.s_addr;
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(target)->sin6_addr, sizeof(in6_addr)) == 0;
}

// Atomic, so that concurrent calls in one process, which share an identifier, take different
// numbers; it wraps from 65535 to 0.
std::atomic<uint16_t> next_sequence{1};

}  // namespace

bool EchoAvailable(int family) {
  if (family != AF_INET && family != AF_INET6)
    return false;
  return EchoSocket(family).fd >= 0;
}

EchoOutcome SendEcho(const sockaddr* target, socklen_t target_length, const uint8_t* data, size_t size,
                     uint32_t timeout_ms, int hop_limit) {
  if (target == nullptr || (target->sa_family != AF_INET && target->sa_family != AF_INET6) || size > 1024)
    return EchoOutcome::kUnavailable;
  const int family = target->sa_family;
  EchoSocket echo(family);
  if (echo.fd < 0)
    return EchoOutcome::kUnavailable;
  if (hop_limit > 0) {
    if (family == AF_INET)
      setsockopt(echo.fd, IPPROTO_IP, IP_TTL, &hop_limit, sizeof(hop_limit));
    else
      setsockopt(echo.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hop_limit, sizeof(hop_limit));
  }
  const uint8_t request_type = family == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST;
  const uint16_t identifier = static_cast<uint16_t>(getpid() & 0xFFFF);
  const uint16_t sequence = next_sequence.fetch_add(1);
  std::vector<uint8_t> packet(8 + size, 0);
  packet[0] = request_type;
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  if (size > 0)
    std::memcpy(packet.data() + 8, data, size);
  // An IPv4 raw socket sends the ICMP checksum as given, so it is filled in here, computed while
  // its own two bytes are still zero. For ICMPv6 the kernel computes it, as it also covers IP
  // addresses.
  if (family == AF_INET) {
    const uint16_t sum = Checksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
  }
  if (sendto(echo.fd, packet.data(), packet.size(), 0, target, target_length) < 0)
    return EchoOutcome::kNoReply;

  const uint64_t deadline = TickCount64() + timeout_ms;
  uint8_t reply[1500];
  while (true) {
    // The remaining time is taken afresh on each pass, so signals and unrelated messages cannot
    // extend the wait.
    const uint64_t now = TickCount64();
    if (now >= deadline)
      return EchoOutcome::kNoReply;
    pollfd waiting{echo.fd, POLLIN, 0};
    // Rounded up so that a short remainder does not become a zero wait and spin: 1 ms at a scale
    // of 0.25 polls for 1 ms.
    const int wait = static_cast<int>(std::ceil(static_cast<double>(deadline - now) * TimeScale()));
    const int ready = poll(&waiting, 1, wait);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return EchoOutcome::kNoReply;
    sockaddr_storage from{};
    socklen_t from_length = sizeof(from);
    const ssize_t got = recvfrom(echo.fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got <= 0)
      continue;
    if (SameHost(from, target) &&
        IsEchoReply(reply, static_cast<size_t>(got), EchoRequest{family, echo.raw, identifier, sequence}))
      return EchoOutcome::kReply;
  }
}

bool IsEchoReply(const uint8_t* datagram, size_t size, const EchoRequest& request) {
  size_t offset = 0;
  if (request.raw && request.family == AF_INET) {
    if (size == 0)
      return false;
    // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes, so at
    // least 28 bytes must have come.
    offset = static_cast<size_t>(datagram[0] & 0x0F) * 4;  // a raw IPv4 socket sees the IP header
  }
  if (size < offset + 8)
    return false;
  const uint8_t* icmp = datagram + offset;
  const uint8_t reply_type = request.family == AF_INET ? ICMP_ECHOREPLY : ICMP6_ECHO_REPLY;
  const uint16_t got_id = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
  const uint16_t got_sequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
  // A datagram socket's identifier is chosen by the system and its replies reach it alone.
  return icmp[0] == reply_type && icmp[1] == 0 && got_sequence == request.sequence &&
         (!request.raw || got_id == request.identifier);
}

}  // namespace zr
