/*
 * Checks how printer ports are added, changed and deleted by reading the registry keys and the
 * spooler's port list afterwards. TCP ports go through the standard port monitor, local ports
 * through the spooler, and the maker's ports are written as a key of their own, followed by a
 * spooler restart. With no spooler service registered the spooler answers all the same; once a
 * test registers one, its running state counts. A fake clock stands in wherever the restart may
 * wait.
 */
#include <gtest/gtest.h>

#include <vector>

#include "installer/engine/printer/zrprnapi.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kTcpPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
constexpr char16_t kMakerPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZRprint Port\\Ports\\";

// A failed open is not reported but leaves the returned key invalid, which the simulated case
// below uses to show that no key was written.
RegKey Port(std::u16string_view key) {
  RegKey out;
  RegKey(RegRoot::kLocalMachine).Open(key, kKeyRead, &out);
  return out;
}

uint32_t Dword(const RegKey& key, std::u16string_view name) {
  // The start value stays when the entry is missing, so an absent entry cannot pass for 0 or for
  // any expected number.
  uint32_t value = 0xDEAD;
  key.GetDword(name, &value);
  return value;
}

std::u16string Text(const RegKey& key, std::u16string_view name) {
  // Tells a missing text from an empty one.
  std::u16string value = u"<none>";
  key.GetString(name, &value);
  return value;
}

bool Listed(std::u16string_view port) {
  std::vector<std::u16string> ports;
  EnumPortNames(u"", &ports);
  for (const auto& p : ports) {
    if (p == port) return true;
  }
  return false;
}

class PortsTest : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

TEST_F(PortsTest, TcpPortsReachTheMonitorWithTheirRecordFields) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  // The 1 after the port number is the SNMP index. It also switches SNMP on, so two values are
  // checked for it below.
  ASSERT_EQ(api.AddTcpPort(nullptr, u"IP_Büro", u"10.0.0.9", 9101, 1, u"gemeinde"), 1);
  ASSERT_EQ(api.AddTcpPortV2(nullptr, u"IP_V2", u"printer.example", 9100, 0, u"public"), 1);
  // The LPR call takes no port number or SNMP index: the number is fixed, SNMP stays off, and the
  // last argument ends up as Double Spool.
  ASSERT_EQ(api.AddTcpPortWithQueue(nullptr, u"LPR_1", u"10.0.0.7", u"lp0", true), 1);

  RegKey raw = Port(std::u16string(kTcpPorts) + u"IP_Büro");
  EXPECT_EQ(Text(raw, u"HostName"), u"10.0.0.9");
  EXPECT_EQ(Dword(raw, u"PortNumber"), 9101u);
  EXPECT_EQ(Dword(raw, u"SNMP Enabled"), 1u);
  EXPECT_EQ(Dword(raw, u"SNMP Index"), 1u);
  EXPECT_EQ(Dword(raw, u"Protocol"), 1u);
  EXPECT_EQ(Dword(raw, u"Version"), 1u);
  EXPECT_EQ(Text(raw, u"SNMP Community"), u"gemeinde");

  // The V2 call differs in the record version it leaves, 2 instead of 1.
  EXPECT_EQ(Dword(Port(std::u16string(kTcpPorts) + u"IP_V2"), u"Version"), 2u);

  RegKey lpr = Port(std::u16string(kTcpPorts) + u"LPR_1");
  EXPECT_EQ(Dword(lpr, u"Protocol"), 2u);
  EXPECT_EQ(Dword(lpr, u"PortNumber"), 515u) << "LPR always on 515";
  EXPECT_EQ(Dword(lpr, u"SNMP Enabled"), 0u);
  EXPECT_EQ(Text(lpr, u"Queue"), u"lp0");
  EXPECT_EQ(Dword(lpr, u"Double Spool"), 1u);
  EXPECT_TRUE(Listed(u"IP_Büro"));
}

TEST_F(PortsTest, TheMonitorsRefusalCounts) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.AddTcpPort(nullptr, u"IP_1", u"10.0.0.9", 9100, 0, u"public"), 1);
  EXPECT_EQ(api.AddTcpPort(nullptr, u"IP_1", u"10.0.0.8", 9100, 0, u"public"), 0);
  EXPECT_EQ(api.m_nErrorCode, 183) << "a port of that name exists";
  EXPECT_EQ(Text(Port(std::u16string(kTcpPorts) + u"IP_1"), u"HostName"), u"10.0.0.9");

  EXPECT_EQ(api.ConfigTcpPort(nullptr, u"IP_absent", u"10.0.0.1", 9100, 0), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kUnknownPort));
  // Changing works only on a port that exists, the opposite of adding, where an existing name is
  // refused.
  EXPECT_EQ(api.ConfigTcpPort(nullptr, u"IP_1", u"10.0.0.2", 9102, 0), 1);
  EXPECT_EQ(Dword(Port(std::u16string(kTcpPorts) + u"IP_1"), u"PortNumber"), 9102u);

  EXPECT_EQ(api.AddTcpPort(nullptr, u"", u"10.0.0.9", 9100, 0, u"public"), 0) << "no name";
  // The port name becomes a registry key name, so a backslash would open a level below it.
  EXPECT_EQ(api.AddTcpPort(nullptr, u"a\\b", u"10.0.0.9", 9100, 0, u"public"), 0) << "no path in a key name";
}

TEST_F(PortsTest, LocalPortsAreAddedOnceAndDeleted) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api.AddLocalPort(u"C:\\Ausgabe\\drücker.prn"), 1);
  EXPECT_TRUE(Listed(u"C:\\Ausgabe\\drücker.prn"));
  EXPECT_EQ(api.AddLocalPort(u"C:\\Ausgabe\\drücker.prn"), 0);
  EXPECT_EQ(api.m_nErrorCode, 183);
  // This call returns the error code itself, so 0 means deleted. AddLocalPort is the other way
  // round: 1 for success and the code in m_nErrorCode.
  EXPECT_EQ(api.DeletePortApi(u"C:\\Ausgabe\\drücker.prn"), 0u);
  EXPECT_FALSE(Listed(u"C:\\Ausgabe\\drücker.prn"));
  EXPECT_EQ(api.DeletePortApi(u"nowhere"), kUnknownPort);
}

TEST_F(PortsTest, MakerPortGetsItsKeyAndIsListedAfterTheSpoolerRestart) {
  // No spooler service is registered here, so the restart waits its full time; on a real clock the
  // test would take a minute and a half.
  FakeClock clock;  // the waits for the spooler
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api.AddZRprintPort(nullptr, u"10.0.0.5", nullptr), 1);
  RegKey key = Port(std::u16string(kMakerPorts) + u"10.0.0.5_9100");
  ASSERT_TRUE(key.valid());
  EXPECT_EQ(Text(key, u"HostName"), u"10.0.0.5");
  EXPECT_EQ(Dword(key, u"PortNum"), 9100u);
  EXPECT_EQ(Dword(key, u"PrintMode"), 0u);
  EXPECT_EQ(Dword(key, u"Timeout"), 900000u);
  EXPECT_TRUE(Listed(u"10.0.0.5_9100"));

  ZRPRNAPI simulated(0, nullptr, nullptr, true);
  // A simulated run answers 0, unlike the driver and file operations, and writes no key.
  EXPECT_EQ(simulated.AddZRprintPort(nullptr, u"10.0.0.6", nullptr), 0);
  EXPECT_FALSE(Port(std::u16string(kMakerPorts) + u"10.0.0.6_9100").valid());
  EXPECT_EQ(api.AddZRprintPort(nullptr, u"10.0.0.6", u"..\\..\\Run"), 0) << "a key name, not a path";
}

// The spooler is stopped, waited for and started whatever its status says: one whose status
// cannot be read is still asked to stop and start, and waited for up to 30 and 60 seconds.
TEST_F(PortsTest, TheMakerPortRestartsTheSpoolerWhateverItsStatus) {
  const struct {
    const char* name;
    bool registered;     // a spooler service whose status can be read
    uint64_t waited_ms;  // clock time the restart waits
  } cases[] = {
      {"status not readable", false, 30 * 1000 + 60 * 1000},
      {"stopped", true, 0},
  };
  int n = 0;
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    Service spooler;
    if (c.registered) {
      ServiceManager manager;
      ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
      ServiceConfig config;
      config.start_type = kServiceAutoStart;
      config.binary_path = u"C:\\Windows\\System32\\spoolsv.exe";
      ASSERT_EQ(manager.CreateService(u"spooler", config, kServiceAllAccess, &spooler), 0u);
    }
    FakeClock clock;
    ZRPRNAPI api(0, nullptr, nullptr, false);
    const uint64_t before = clock.Milliseconds();
    const std::u16string host = u"10.0.1." + U16(std::to_string(++n));
    EXPECT_EQ(api.AddZRprintPort(nullptr, host.c_str(), nullptr), 1);
    // The fake clock moves only by what the code waits, so the difference is exact.
    EXPECT_EQ(clock.Milliseconds() - before, c.waited_ms);
    if (c.registered) {
      ServiceStatus status;
      ASSERT_EQ(spooler.QueryStatus(&status), 0u);
      EXPECT_EQ(status.current_state, kServiceRunning) << "started again";
    }
  }
}

TEST_F(PortsTest, AStoppedSpoolerAnswersNothing) {
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
  ServiceConfig config;
  config.start_type = kServiceAutoStart;
  config.binary_path = u"C:\\Windows\\System32\\spoolsv.exe";
  Service spooler;
  // Created but not started: the service is now registered and stopped, which is what makes the
  // spooler refuse.
  ASSERT_EQ(manager.CreateService(u"spooler", config, kServiceAllAccess, &spooler), 0u);
  std::vector<std::u16string> ports;
  EXPECT_EQ(EnumPortNames(u"", &ports), kRpcServerUnavailable);
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api.AddTcpPort(nullptr, u"IP_1", u"10.0.0.9", 9100, 0, u"public"), 0);
  ASSERT_EQ(spooler.Start(), 0u);
  // The same call as before the start now succeeds. Had the refused one left a port behind, this
  // would fail as a duplicate.
  EXPECT_EQ(api.AddTcpPort(nullptr, u"IP_1", u"10.0.0.9", 9100, 0, u"public"), 1);
}

}  // namespace
}  // namespace zr::installer::engine
