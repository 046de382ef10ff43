/*
 * Picks the local IPv6 address to send from: it fills a table from the adapters, tests the current
 * choice and falls back to the second entry. One mutex covers both table and choice.
 */
#include "discovery/devprobe/ipv6_bind.h"

#include "discovery/devprobe/niclist.h"
#include "installer/common/debug_log.h"

namespace zr::discovery {

using installer::DebugLogA;

std::string Ipv6BindChoice::Choose(const std::function<bool(const std::string& bind_address)>& probe) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty table is not remembered as a result, so without addresses the adapters are read again
  // on the next call.
  if (table_.empty()) {
    NICLIST adapters;
    const int count = adapters.CountIPv6();
    for (int i = 0; i < count && table_.size() < kIpv6TableSize; ++i) {
      sockaddr_in6 kept{};
      char text[kAddressText] = {};
      if (adapters.GetIPv6(i, &kept) && NICLIST::AddressText(kept, text, sizeof(text)) != 0 && text[0] != '\0') {
        table_.emplace_back(text);
        DebugLogA("g_adapterAddr[g_nAdapter].szAddress [%s]\n", text);
      }
    }
  }
  if (!table_.empty()) {
    if (bind_.empty())
      bind_ = table_.front();
    // The fallback is not probed. With addresses A and B, a failed A selects B, and a later
    // failure of B keeps B.
    if (!probe(bind_) && table_.size() >= 2)
      bind_ = table_[1];
  }
  return bind_;
}

int Ipv6BindChoice::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(table_.size());
}

// Clearing both makes the next Choose read the adapters again.
void Ipv6BindChoice::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  table_.clear();
  bind_.clear();
}

}  // namespace zr::discovery
