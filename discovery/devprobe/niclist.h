// NICLIST: the local adapters' addresses from which a discovery sends, read afresh at every count.
// IPv4: one entry per address of every adapter but loopback (0.0.0.0 for one without an address).
// IPv6: the link-local addresses of adapters that are up, at most 32, with their scope.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/network_adapters.h"

namespace zr::discovery {

inline constexpr int kMaxIpv4Adapters = 32;  // what the fixed adapter area holds
inline constexpr int kMaxIpv6Kept = 32;
inline constexpr int kAddressText = 64;

class NICLIST {
 public:
  int CountIPv4();
  // Each output may be null.
  bool GetIPv4(int index, std::string* address, std::string* mask, std::string* description) const;
  int CountIPv6();
  bool GetIPv6(int index, sockaddr_in6* out) const;
  // Numeric text of an address (AF_INET: 4 bytes, AF_INET6: 16 bytes) into `out`; non-zero on
  // success, 0 (output untouched) when it does not convert or fit.
  static int AddressText(int family, const void* address, char* out, size_t size);
  // A kept IPv6 address as text with its adapter's name after "%" when it has a scope
  // ("fe80::1%eth1"), so that a socket can be bound to it.
  static int AddressText(const sockaddr_in6& address, char* out, size_t size);

 private:
  std::vector<Ipv4AdapterAddress> ipv4_;
  std::vector<sockaddr_in6> ipv6_;
};

// Runs `pass` with the address of every IPv4 entry in turn, logging each entry as a pass begins.
void ForEachIPv4Entry(const std::function<void(const std::string& address)>& pass);

}  // namespace zr::discovery
