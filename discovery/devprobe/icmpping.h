// ICMPPING: one echo request to a host. A dotted IPv4 text takes the ICMP echo; any other text
// (an IPv6 address or a name, resolved, first address) takes the ICMPv6 echo.
#pragma once

#include <cstdint>

namespace zr::discovery {

class ICMPPING {
 public:
  ICMPPING();
  bool ready() const { return ready_; }
  // True when an echo answer came within `timeout_ms`.
  bool Ping(const char* host, uint32_t timeout_ms) const;

 private:
  bool ready_ = false;
};

}  // namespace zr::discovery
