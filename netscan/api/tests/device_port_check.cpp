/*
 * Reads the kernel's socket tables and names the first socket that listens on a device port of the
 * wildcard address or of 127.0.0.1. The IPv4 table is searched first and the IPv6 one only when
 * that gave nothing. A table that cannot be opened yields no lines, so it counts as having no
 * listener.
 */
#include "device_port_check.h"

#include <fstream>
#include <sstream>

namespace orameksulve::testing {
namespace {

constexpr const char* kListenState = "0A";

struct Watched {
  const char* hex;
  const char* shown;
};

// Listening sockets of one /proc/net table whose local address is one of `addresses` and whose
// port is a device port.
std::string FindIn(const char* table, const Watched* addresses, size_t count) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || state != kListenState) {
      continue;
    }
    const size_t colon = local.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string port = local.substr(colon + 1);
    if (port != "2382" && port != "2383") {  // 9090, 9091
      continue;
    }
    for (size_t i = 0; i < count; ++i) {
      if (local.compare(0, colon, addresses[i].hex) == 0) {
        return std::string(addresses[i].shown) + (port == "2382" ? ":9090" : ":9091");
      }
    }
  }
  return {};
}

}  // namespace

std::string ForeignListenerOnDevicePorts() {
  static const Watched kIpv4[] = {{"00000000", "0.0.0.0"}, {"0100007F", "127.0.0.1"}};
  static const Watched kIpv6[] = {{"00000000000000000000000000000000", "[::]"}};
  std::string found = FindIn("/proc/net/tcp", kIpv4, 2);
  if (found.empty()) {
    found = FindIn("/proc/net/tcp6", kIpv6, 1);
  }
  return found;
}

}  // namespace orameksulve::testing
