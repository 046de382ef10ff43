/*
 * Checks at construction whether an ICMP echo can be sent at all, then sends a single echo per
 * Ping call, choosing the protocol by whether the host text parses as IPv4.
 */
#include "discovery/devprobe/icmpping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "installer/common/debug_log.h"
#include "platform/net/icmp_echo.h"

namespace zr::discovery {

using installer::DebugLogA;

// One available family is enough, so ready() does not promise that the family Ping picks will
// work.
ICMPPING::ICMPPING() : ready_(EchoAvailable(AF_INET) || EchoAvailable(AF_INET6)) {}

bool ICMPPING::Ping(const char* host, uint32_t timeout_ms) const {
  if (host == nullptr || !ready_)
    return false;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  if (inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
    static const char kData[] = "Data Buffer";
    // The length of 4 sends only the bytes "Data" of the text.
    const EchoOutcome outcome = SendEcho(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4),
                                         reinterpret_cast<const uint8_t*>(kData), 4, timeout_ms);
    DebugLogA("IcmpSendEcho dwRetVal = %d\n", outcome == EchoOutcome::kReply ? 1 : 0);
    return outcome == EchoOutcome::kReply;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  addrinfo* found = nullptr;
  // A name that has only IPv4 addresses fails here, since the hints ask for IPv6.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  const EchoOutcome outcome = SendEcho(found->ai_addr, found->ai_addrlen, nullptr, 0, timeout_ms, 255);
  // Freed only after the echo, which reads its address from this list.
  freeaddrinfo(found);
  return outcome == EchoOutcome::kReply;
}

}  // namespace zr::discovery
