/*
 * Turns the system's adapter list into two snapshots that the discoveries walk to choose the
 * addresses they send from. A count call clears and rebuilds its own snapshot, and the matching
 * Get call then reads it by index, so an index holds only until the next count and a Get before
 * any count finds nothing. The two AddressText forms turn addresses into text a socket can be
 * bound with, and ForEachIPv4Entry wraps the count and read steps for callers that need only the
 * IPv4 text.
 */
#include "discovery/devprobe/niclist.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cstring>
#include <set>

#include "installer/common/debug_log.h"

namespace zr::discovery {

using installer::DebugLogA;

int NICLIST::CountIPv4() {
  ipv4_.clear();
  std::vector<Ipv4AdapterAddress> all = ListIpv4AdapterAddresses();
  std::set<std::string> adapters;
  for (const Ipv4AdapterAddress& entry : all)
    adapters.insert(entry.description);
  // Adapters are told apart by description, so one with three addresses counts once; 33 different
  // descriptions give 0 and leave the snapshot empty rather than cut.
  if (adapters.size() > static_cast<size_t>(kMaxIpv4Adapters))
    return 0;  // the list does not fit the adapter area
  for (Ipv4AdapterAddress& entry : all)
    if (!entry.address.empty() && !entry.mask.empty())
      ipv4_.push_back(std::move(entry));
  return static_cast<int>(ipv4_.size());
}

bool NICLIST::GetIPv4(int index, std::string* address, std::string* mask, std::string* description) const {
  if (index < 0 || static_cast<size_t>(index) >= ipv4_.size())
    return false;
  const Ipv4AdapterAddress& entry = ipv4_[static_cast<size_t>(index)];
  if (address != nullptr)
    *address = entry.address;
  if (mask != nullptr)
    *mask = entry.mask;
  if (description != nullptr)
    *description = entry.description;
  return true;
}

int NICLIST::CountIPv6() {
  ipv6_.clear();
  for (const Ipv6Adapter& adapter : ListIpv6Adapters()) {
    DebugLogA("\tFriendly name: %s\n", adapter.name.c_str());
    for (const sockaddr_in6& address : adapter.unicast) {
      char text[kAddressText] = {};
      AddressText(AF_INET6, &address.sin6_addr, text, sizeof(text));
      // The comparison below is by lower-case characters; if the conversion failed, text is still
      // all zeros and matches nothing.
      for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      DebugLogA("IPADDRESS ....%s", text);
      if (std::strncmp(text, "fe80", 4) == 0) {
        DebugLogA("    Link local....\n");
        // Past the 32nd kept address the loop still runs, so the log covers every adapter.
        if (adapter.oper_status == kIfOperStatusUp && ipv6_.size() < static_cast<size_t>(kMaxIpv6Kept))
          ipv6_.push_back(address);
      }
    }
    if (adapter.unicast.empty())
      DebugLogA("\tNo Unicast Addresses\n");
    else
      DebugLogA("\tNumber of Unicast Addresses: %d\n", static_cast<int>(adapter.unicast.size()));
    DebugLogA("\tIfType: %ld\n", static_cast<long>(adapter.if_type));
    DebugLogA("\tOperStatus: %ld\n", static_cast<long>(adapter.oper_status));
    DebugLogA("---------------------\n");
  }
  return static_cast<int>(ipv6_.size());
}

bool NICLIST::GetIPv6(int index, sockaddr_in6* out) const {
  if (out == nullptr || index < 0 || static_cast<size_t>(index) >= ipv6_.size())
    return false;
  *out = ipv6_[static_cast<size_t>(index)];
  return true;
}

int NICLIST::AddressText(int family, const void* address, char* out, size_t size) {
  char text[INET6_ADDRSTRLEN] = {};
  // Converting into a local first keeps out untouched on failure; fe80::1 has 7 characters and
  // needs a size of at least 8 for the terminator.
  if (address == nullptr || out == nullptr || (family != AF_INET && family != AF_INET6) ||
      inet_ntop(family, address, text, sizeof(text)) == nullptr || std::strlen(text) >= size)
    return 0;
  std::memcpy(out, text, std::strlen(text) + 1);
  DebugLogA(" pStringBuf [%s]\n", out);
  return 1;
}

int NICLIST::AddressText(const sockaddr_in6& address, char* out, size_t size) {
  char text[kAddressText] = {};
  if (AddressText(AF_INET6, &address.sin6_addr, text, sizeof(text)) == 0)
    return 0;
  std::string full = text;
  char name[IF_NAMESIZE] = {};
  // A link-local address is ambiguous without its interface, hence the suffix; an index with no
  // name leaves the bare address, still a success.
  if (address.sin6_scope_id != 0 && if_indextoname(address.sin6_scope_id, name) != nullptr)
    full += std::string("%") + name;
  if (out == nullptr || full.size() >= size)
    return 0;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return 1;
}

void ForEachIPv4Entry(const std::function<void(const std::string& address)>& pass) {
  NICLIST adapters;
  const int count = adapters.CountIPv4();
  for (int i = 0; i < count; ++i) {
    std::string address, mask, description;
    adapters.GetIPv4(i, &address, &mask, &description);
    DebugLogA("NIC [%d]\n", i);
    DebugLogA("   IP   = [%s, %s]\n", address.c_str(), mask.c_str());
    DebugLogA("   DESC = [%s]\n", description.c_str());
    pass(address);
  }
}

}  // namespace zr::discovery
