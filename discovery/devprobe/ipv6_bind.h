// The local IPv6 address that single requests to IPv6 devices are sent from: the up adapters'
// link-local addresses (with their scope, "fe80::1%eth1"), read once, and the chosen one, kept
// between requests. Shared by every request of the process, so guarded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zr::discovery {

inline constexpr size_t kIpv6TableSize = 64;

class Ipv6BindChoice {
 public:
  // Fills the table when it is empty; then keeps the chosen address, or takes the first, and
  // tries it with `probe`; when the probe gets nothing and a second address exists, that one
  // becomes the choice. Returns the choice ("" without addresses).
  std::string Choose(const std::function<bool(const std::string& bind_address)>& probe);
  int Count();
  void Reset();

 private:
  std::mutex mutex_;
  std::vector<std::string> table_;
  std::string bind_;
};

}  // namespace zr::discovery
