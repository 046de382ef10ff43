// The computer's network adapters as the two system listings show them: the IPv4 adapter list
// (one entry per address of every adapter but loopback, 0.0.0.0 for an adapter without one) and
// the per-adapter IPv6 address list (unicast addresses with their scope, the adapter's
// operational state, type and name). Read afresh at every call.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

struct Ipv4AdapterAddress {
  std::string address;      // dotted text, "0.0.0.0" for an adapter without an address
  std::string mask;         // dotted text
  std::string description;  // the interface name
};

inline constexpr uint32_t kIfOperStatusUp = 1;
inline constexpr uint32_t kIfOperStatusDown = 2;
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypeLoopback = 24;

struct Ipv6Adapter {
  std::string name;
  uint32_t if_type = kIfTypeOther;
  uint32_t oper_status = kIfOperStatusDown;
  std::vector<sockaddr_in6> unicast;  // sin6_scope_id set for link-local addresses
};

// Adapters in the order of their interface index, addresses in the order the kernel lists them.
ZR_VISIBLE std::vector<Ipv4AdapterAddress> ListIpv4AdapterAddresses();
ZR_VISIBLE std::vector<Ipv6Adapter> ListIpv6Adapters();

}  // namespace zr
