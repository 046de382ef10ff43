// The adapter lists on interfaces this test makes in a network namespace of its own.
#include "discovery/devprobe/niclist.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/netns/child_process.h"
#include "testing/netns/netns.h"
#include "testing/rows/table_rows.h"

namespace zr::discovery {
namespace {

bool Ip(const std::vector<std::string>& args) { return zr::testing::RunAndWait("/usr/sbin/ip", args) == 0; }

TEST(Niclist, ListsAddressesOfAdaptersAsTheSystemListsShowThem) {
  ZR_ENTER_NETNS_OR_SKIP();
  // nl0-l: up, two IPv4 addresses, a link-local and a global IPv6 address; nl1-l: down, no IPv4.
  std::string why;
  auto up = zr::testing::NetNamespace::AddPeer("nl0", "198.18.9.1/24", "198.18.9.2/24", &why);
  ASSERT_NE(up, nullptr) << why;
  auto down = zr::testing::NetNamespace::AddPeer("nl1", "198.18.11.1/24", "198.18.11.2/24", &why);
  ASSERT_NE(down, nullptr) << why;
  for (const auto& step : zr::testing::Rows(std::vector<std::vector<std::string>>{
           {"addr", "add", "198.18.10.1/16", "dev", "nl0-l"},
           {"-6", "addr", "add", "fe80::a/64", "dev", "nl0-l", "nodad"},
           {"-6", "addr", "add", "2001:db8::1/64", "dev", "nl0-l", "nodad"},
           {"addr", "flush", "dev", "nl1-l"},
           {"link", "set", "nl1-l", "down"},
           {"-6", "addr", "add", "fe80::b/64", "dev", "nl1-l", "nodad"}}))
    ASSERT_TRUE(Ip(step)) << step[0] << " " << step[1] << " " << step[2];

  NICLIST list;
  ASSERT_EQ(list.CountIPv4(), 3);
  const struct {
    const char* address;
    const char* mask;
    const char* description;
  } expected[] = {{"198.18.9.1", "255.255.255.0", "nl0-l"},
                  {"198.18.10.1", "255.255.0.0", "nl0-l"},
                  {"0.0.0.0", "0.0.0.0", "nl1-l"}};
  for (int i = 0; i < 3; ++i) {
    std::string address, mask, description;
    ASSERT_TRUE(list.GetIPv4(i, &address, &mask, &description));
    EXPECT_EQ(address, expected[i].address) << i;
    EXPECT_EQ(mask, expected[i].mask) << i;
    EXPECT_EQ(description, expected[i].description) << i;
  }
  EXPECT_FALSE(list.GetIPv4(3, nullptr, nullptr, nullptr));

  // Only link-local addresses of adapters that are up are kept, with their scope.
  const int kept = list.CountIPv6();
  std::vector<std::string> texts;
  for (int i = 0; i < kept; ++i) {
    sockaddr_in6 address{};
    ASSERT_TRUE(list.GetIPv6(i, &address));
    char text[kAddressText] = {};
    ASSERT_NE(NICLIST::AddressText(address, text, sizeof(text)), 0);
    texts.push_back(text);
    EXPECT_EQ(address.sin6_scope_id, if_nametoindex("nl0-l"));
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "fe80::a%nl0-l"), texts.end());
  // Whole addresses: the kernel's own link-local address of nl0-l (from its random MAC) may well
  // begin with "fe80::b" too.
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("2001:db8"), std::string::npos) << text;
    EXPECT_NE(text.rfind("fe80::b%", 0), 0u) << text;
  }
  char small[4] = "xyz";
  in6_addr link_local{};
  inet_pton(AF_INET6, "fe80::1", &link_local);
  EXPECT_EQ(NICLIST::AddressText(AF_INET6, &link_local, small, sizeof(small)), 0);  // does not fit: untouched
  EXPECT_STREQ(small, "xyz");
}

}  // namespace
}  // namespace zr::discovery
