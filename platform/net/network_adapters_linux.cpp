/*
 * Builds the IPv4 and IPv6 adapter lists from one getifaddrs snapshot per call. That snapshot
 * holds separate entries for the addresses of an interface, so both functions first get the
 * distinct names in index order and then go through the whole list again for each name, gathering
 * what belongs to it. If the snapshot fails, the list is null and the result is empty.
 */
#include "platform/net/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace zr {
namespace {

struct IfAddrs {
  ifaddrs* list = nullptr;
  IfAddrs() {
    if (getifaddrs(&list) != 0)
      list = nullptr;
  }
  ~IfAddrs() {
    if (list != nullptr)
      freeifaddrs(list);
  }
  IfAddrs(const IfAddrs&) = delete;
  IfAddrs& operator=(const IfAddrs&) = delete;
};

std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (address != nullptr && address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
  return text;
}

// Interfaces in index order, each once, by name.
std::vector<std::string> InterfaceNames(const ifaddrs* list) {
  // The map both sorts by index and drops repeats, as emplace keeps the first name stored for an
  // index.
  std::map<unsigned, std::string> by_index;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    by_index.emplace(if_nametoindex(entry->ifa_name), entry->ifa_name);
  std::vector<std::string> names;
  for (const auto& [index, name] : by_index)
    names.push_back(name);
  return names;
}

}  // namespace

std::vector<Ipv4AdapterAddress> ListIpv4AdapterAddresses() {
  std::vector<Ipv4AdapterAddress> entries;
  IfAddrs addrs;
  for (const std::string& name : InterfaceNames(addrs.list)) {
    bool loopback = false;
    // Held back until every entry of the name has been seen, because one loopback flag discards
    // them all.
    std::vector<Ipv4AdapterAddress> own;
    for (const ifaddrs* entry = addrs.list; entry != nullptr; entry = entry->ifa_next) {
      if (name != entry->ifa_name)
        continue;
      loopback = loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
      if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
        own.push_back({Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask), name});
    }
    if (loopback)
      continue;
    if (own.empty())
      own.push_back({"0.0.0.0", "0.0.0.0", name});
    entries.insert(entries.end(), own.begin(), own.end());
  }
  return entries;
}

std::vector<Ipv6Adapter> ListIpv6Adapters() {
  std::vector<Ipv6Adapter> adapters;
  IfAddrs addrs;
  for (const std::string& name : InterfaceNames(addrs.list)) {
    Ipv6Adapter adapter;
    adapter.name = name;
    bool seen = false;
    for (const ifaddrs* entry = addrs.list; entry != nullptr; entry = entry->ifa_next) {
      if (name != entry->ifa_name)
        continue;
      seen = true;
      // Loopback wins over Ethernet whatever the order of the entries.
      if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
        adapter.if_type = kIfTypeLoopback;
      else if (adapter.if_type != kIfTypeLoopback)
        adapter.if_type = kIfTypeEthernet;
      // Up needs both flags: an interface that is enabled but not running stays down.
      if ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0)
        adapter.oper_status = kIfOperStatusUp;
      if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET6) {
        sockaddr_in6 address;
        // Copies the whole structure, so the scope id stays with the address after the snapshot is
        // freed.
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        adapter.unicast.push_back(address);
      }
    }
    if (seen)
      adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace zr
