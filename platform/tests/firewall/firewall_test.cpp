/*
 * Exercises the current firewall profile through its add, find, list and remove calls, where a
 * result of 0 means success. gtest builds the fixture anew for every test, so each one gets a
 * machine root of its own. A test opens the profile before it uses it, and the last one plants a
 * failure code in the registry first to see the open fail.
 */
#include <gtest/gtest.h>

#include "platform/firewall/firewall.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

class Firewall : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root;
};

TEST_F(Firewall, PortsAreKeptPerNumberAndProtocol) {
  FirewallProfile profile;
  ASSERT_EQ(FirewallProfile::OpenCurrent(&profile), 0);
  EXPECT_EQ(profile.AddPort({5353, kFirewallProtocolUdp, u"mDNS: Geräte", true}), 0);
  EXPECT_EQ(profile.AddPort({5353, kFirewallProtocolTcp, u"Other", false}), 0);
  // The number and the protocol together form the key, so this call overwrites the UDP entry and
  // leaves the TCP one alone. That is why two ports are listed below and not three.
  EXPECT_EQ(profile.AddPort({5353, kFirewallProtocolUdp, u"mDNS: Geräte 2", true}), 0) << "replaces";
  FirewallOpenPort port;
  ASSERT_EQ(profile.FindPort(5353, kFirewallProtocolUdp, &port), 0);
  EXPECT_EQ(port.name, u"mDNS: Geräte 2") << "a name may hold the separator";
  EXPECT_TRUE(port.enabled);
  ASSERT_EQ(profile.FindPort(5353, kFirewallProtocolTcp, &port), 0);
  EXPECT_FALSE(port.enabled);
  EXPECT_EQ(profile.OpenPorts().size(), 2u);
  EXPECT_EQ(profile.RemovePort(5353, kFirewallProtocolUdp), 0);
  EXPECT_EQ(profile.FindPort(5353, kFirewallProtocolUdp, &port), HresultFromWin32(2));
  EXPECT_EQ(profile.RemovePort(5353, kFirewallProtocolUdp), HresultFromWin32(2));

  // Each row breaks one rule: 0 and 65536 lie just outside 1 to 65535, protocol 1 is neither TCP
  // nor UDP, and the last name is empty.
  struct Bad {
    FirewallOpenPort port;
  } bad[] = {{{0, kFirewallProtocolTcp, u"x", true}},
             {{65536, kFirewallProtocolTcp, u"x", true}},
             {{80, 1, u"x", true}},
             {{80, kFirewallProtocolTcp, u"", true}}};
  for (const Bad& b : zr::testing::Rows(bad))
    EXPECT_EQ(profile.AddPort(b.port), static_cast<int32_t>(0x80070057)) << b.port.port;
}

TEST_F(Firewall, ProgramsAreKeptByPathWithoutRegardToCase) {
  FirewallProfile profile;
  ASSERT_EQ(FirewallProfile::OpenCurrent(&profile), 0);
  EXPECT_EQ(profile.AddApplication({u"C:\\Program Files\\Zr Über\\scan.exe", u"Zr Scan", true}), 0);
  ASSERT_EQ(profile.Applications().size(), 1u);
  EXPECT_EQ(profile.Applications()[0].name, u"Zr Scan");
  EXPECT_TRUE(profile.Applications()[0].enabled);
  // The spelling differs in Ü as well, so folding only ASCII letters would not find the entry.
  EXPECT_EQ(profile.RemoveApplication(u"c:\\program files\\zr über\\SCAN.EXE"), 0);
  EXPECT_TRUE(profile.Applications().empty());
  EXPECT_EQ(profile.RemoveApplication(u"C:\\none.exe"), HresultFromWin32(2));
}

TEST_F(Firewall, ArmedFailureKeepsTheProfileClosed) {
  RegKey armed;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\firewall", kKeyAllAccess, &armed),
      0u);
  // The value must be in place before OpenCurrent runs, which then returns this very code.
  armed.SetDword(u"Open", 0x80070422);  // the service is disabled
  FirewallProfile profile;
  EXPECT_EQ(FirewallProfile::OpenCurrent(&profile), static_cast<int32_t>(0x80070422));
  EXPECT_FALSE(profile.valid());
  EXPECT_NE(profile.AddPort({80, kFirewallProtocolTcp, u"Web", true}), 0);
}

}  // namespace
}  // namespace zr
