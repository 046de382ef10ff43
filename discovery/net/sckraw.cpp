/*
 * Creates datagram or other sockets, sends and receives on them with scaled timeouts, and keeps
 * failures in last_error_ as Windows-style codes. Create hands the descriptor to the caller
 * without storing it in the object, so the caller passes it to the other methods and ends with
 * CloseSocket. Create also records the family, which SendTo uses to resolve its host; an object
 * that creates sockets of two families therefore sends by the latest one.
 */
#include "discovery/net/sckraw.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "discovery/net/socket_errors.h"
#include "installer/common/debug_log.h"
#include "platform/clock/clock.h"

namespace zr::discovery {
namespace {

using installer::DebugLogA;

// At a scale of 0.25, 6000 ms becomes 1 s and 500000 µs. Rounding up keeps a tiny wait from
// becoming zero, which these socket options take as no timeout at all.
timeval ToTimeval(uint32_t milliseconds) {
  const double real = milliseconds * zr::TimeScale();
  const auto micros = static_cast<long long>(std::ceil(real * 1000.0));
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  return tv;
}

// Rounded up so that 1 ms at a scale of 0.25 stays 1 and does not turn poll into an immediate
// check. The cap matters because converting a larger double to int is undefined.
int RealMilliseconds(uint32_t milliseconds) {
  const double real = std::ceil(milliseconds * zr::TimeScale());
  return real > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(real);
}

// Gives null for a code without an entry; Bind then logs the number alone.
const char* BindErrorName(int error) {
  switch (error) {
    case kWsaEacces:
      return "   WSAEACCES\n";
    case kWsaEfault:
      return "   WSAEFAULT\n";
    case kWsaEinval:
      return "   WSAEINVAL\n";
    case kWsaEinprogress:
      return "   WSAEINPROGRESS\n";
    case kWsaEnotsock:
      return "   WSAENOTSOCK\n";
    case kWsaEaddrinuse:
      return "   WSAEADDRINUSE\n";
    case kWsaEaddrnotavail:
      return "   WSAEADDRNOTAVAIL\n";
    case kWsaEnetdown:
      return "   WSAENETDOWN\n";
    case kWsaEnobufs:
      return "   WSAENOBUFS\n";
    case kWsaNotInitialised:
      return "   WSANOTINITIALISED\n";
    default:
      return nullptr;
  }
}

}  // namespace

SCKRAW::SCKRAW() : family_(AF_INET) { DebugLogA("SCKRAW::SCKRAW()\n"); }

SCKRAW::~SCKRAW() {
  DebugLogA("SCKRAW::~SCKRAW() [%d]\n", socket_);
  if (socket_ != kInvalidSocket) {
    close(socket_);
  }
}

// Accepts the invalid marker, so the result of a failed Create can be passed in unchecked.
void SCKRAW::CloseSocket(int socket) {
  if (socket != kInvalidSocket) {
    close(socket);
  }
}

// Only a failed socket call gives kInvalidSocket. When a later option fails, the socket is
// returned as it stands and the remaining steps, the bind included, are skipped. A valid
// descriptor therefore does not prove that it is bound.
int SCKRAW::Create(int type, int protocol, int family, uint32_t timeout_ms, const char* bind_address) {
  family_ = family;
  const int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) {
    last_error_ = WsaErrorFromErrno(errno);
    return kInvalidSocket;
  }
  // RecvFrom does not depend on the receive timeout set here: it polls with its own limit and then
  // reads without blocking.
  const timeval tv = ToTimeval(timeout_ms);
  if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
    DebugLogA("Failed to set Socket receive timeout\n");
    return s;
  }
  if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
    DebugLogA("Failed to set Socket send timeout\n");
    return s;
  }
  const bool bind_wanted = bind_address != nullptr && bind_address[0] != '\0';
  if (family == AF_INET) {
    const int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
      DebugLogA("Failed to set SO_BROADCAST\n");
      return s;
    }
    if (bind_wanted) {
      // Port 0 lets the kernel pick a free port.
      Bind(s, bind_address, 0);
    }
    return s;
  }
  if (family == AF_INET6) {
    // Linux takes these as int options; the values are those of the one-byte Windows ones.
    const int loop = 0;
    const int hops = 8;
    if (setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop)) != 0 ||
        setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) != 0) {
      DebugLogA("Failed to set IPV6_MULTICAST_LOOP\n");
      return s;
    }
    if (bind_wanted) {
      DebugLogA(" tszBindAddr [%s]\n", bind_address);
      sockaddr_in6 local{};
      local.sin6_family = AF_INET6;
      // A link-local address names its adapter after "%" (fe80::1%eth1): the bind needs its scope.
      std::string text = bind_address;
      // For "fe80::1%3" the zone is "3". It is tried as an adapter name first, and only if none
      // matches and it is all digits is it read as index 3.
      const size_t zone = text.find('%');
      if (zone != std::string::npos) {
        const std::string name = text.substr(zone + 1);
        local.sin6_scope_id = if_nametoindex(name.c_str());
        if (local.sin6_scope_id == 0 && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
          local.sin6_scope_id = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        // inet_pton does not accept a zone, so only the bare address may reach it.
        text.resize(zone);
      }
      inet_pton(AF_INET6, text.c_str(), &local.sin6_addr);
      if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        last_error_ = WsaErrorFromErrno(errno);
        DebugLogA("Failed to bind\n");
      }
    }
  }
  return s;
}

// Returns 0 whether or not the bind worked; a failure shows only in last_error_ and the log. An
// empty or null address binds to all adapters.
int SCKRAW::Bind(int socket, const char* address, int port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port > 0 ? static_cast<uint16_t>(port) : 0);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (address != nullptr && address[0] != '\0') {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) == 0 && found != nullptr) {
      local.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    } else if (inet_pton(AF_INET, address, &local.sin_addr) != 1) {
      // Replaces the wildcard set above, so an address that cannot be read does not turn into a
      // bind to all adapters.
      local.sin_addr.s_addr = htonl(INADDR_NONE);
    }
    if (found != nullptr) {
      freeaddrinfo(found);
    }
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    last_error_ = WsaErrorFromErrno(errno);
    DebugLogA("BIND error %x\n", last_error_);
    if (const char* name = BindErrorName(last_error_)) {
      DebugLogA("%s", name);
    }
  }
  return 0;
}

// Returns the number of bytes sent, -1 when sendto fails, or the code in last_error_ when the host
// cannot be resolved. Only the first resolved address is tried.
int SCKRAW::SendTo(int socket, const char* host, int port, const uint8_t* data, int length) {
  char service[16];
  std::snprintf(service, sizeof(service), "%d", port);
  addrinfo hints{};
  hints.ai_family = family_;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // A null host is not passed on as null, because getaddrinfo would resolve that to the loopback
  // address.
  const int resolved = getaddrinfo(host != nullptr ? host : "", service, &hints, &found);
  if (resolved != 0 || found == nullptr) {
    last_error_ = WsaErrorFromResolver(resolved != 0 ? resolved : EAI_NONAME);
    return last_error_;
  }
  const ssize_t sent = sendto(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL, found->ai_addr,
                              found->ai_addrlen);
  freeaddrinfo(found);
  if (sent < 0) {
    last_error_ = WsaErrorFromErrno(errno);
    DebugLogA("sendto() failed - %d\n", last_error_);
    return -1;
  }
  return static_cast<int>(sent);
}

// Timeouts, errors and empty datagrams all return 0. The first two set last_error_, but success
// does not clear it, so an old code can still be there after a good read.
int SCKRAW::RecvFrom(int socket, uint8_t* buffer, int size, char* sender, uint32_t timeout_ms, int* sender_port) {
  pollfd waiting{socket, POLLIN, 0};
  int ready = 0;
  do {
    // A signal restarts the wait with the full timeout, so interruptions can lengthen it.
    ready = poll(&waiting, 1, RealMilliseconds(timeout_ms));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    DebugLogA("RecvFrom - Timeout\n");
    last_error_ = kSckrawErrorTimeout;
    return 0;
  }
  sockaddr_storage from{};
  socklen_t from_length = sizeof(from);
  // When poll failed, its errno is kept for the conversion below. MSG_DONTWAIT covers the case
  // where poll reports data that the kernel then drops, as with a bad checksum. A datagram longer
  // than the buffer is cut.
  const ssize_t received = ready < 0 ? -1
                                     : recvfrom(socket, buffer, static_cast<size_t>(size > 0 ? size : 0),
                                                MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (received < 0) {
    last_error_ = WsaErrorFromErrno(errno);
    DebugLogA("Receive Data failed - %d\n", last_error_);
    return 0;
  }
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  // The numeric flags avoid a name lookup for each datagram. If the conversion fails, the sender
  // text is empty and the port 0.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&from), from_length, host, sizeof(host), port, sizeof(port),
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    host[0] = '\0';
    port[0] = '\0';
  }
  if (sender != nullptr) {
    // The caller's buffer must hold kSenderTextSize bytes; longer text is cut to leave room for
    // the terminating zero.
    const size_t kept = std::min(std::strlen(host), static_cast<size_t>(kSenderTextSize - 1));
    std::memcpy(sender, host, kept);
    sender[kept] = '\0';
  }
  if (sender_port != nullptr) {
    *sender_port = std::atoi(port);
  }
  return static_cast<int>(received);
}

// Uses the first address found for the family. A null host, a failed lookup or a failed conversion
// gives an empty string.
std::string SCKRAW::NumericAddress(const char* host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::string();
  }
  char text[NI_MAXHOST] = {};
  const int error = getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(found);
  return error == 0 ? std::string(text) : std::string();
}

bool SCKRAW::HasIPv6() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // A null host with AI_PASSIVE asks for wildcard addresses to listen on, so an IPv6 entry shows
  // that the resolver offers the family. No socket is opened, and nothing is learned about routes.
  const int error = getaddrinfo(nullptr, "161", &hints, &found);
  if (error != 0) {
    DebugLogA("ERROR: getaddrinfo failed with error %d\r\n", WsaErrorFromResolver(error));
    return false;
  }
  bool ipv6 = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    ipv6 = ipv6 || a->ai_family == AF_INET6;
  }
  freeaddrinfo(found);
  return ipv6;
}

}  // namespace zr::discovery
