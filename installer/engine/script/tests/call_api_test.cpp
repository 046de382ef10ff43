/*
 * Runs CallAPI scripts that add or delete print monitors, start and stop services, and open or
 * close firewall entries, then checks both the reported statuses and the machine state left
 * behind. Outside simulation such a step reports a pair: a kStart entry when it begins, then an
 * entry with the same code and name that holds its result. MonitorInstalled and Profile read the
 * state back separately, so a good status alone does not pass. Each removal follows an Install in
 * the same test, whose script supplies the [Remove] section.
 */
#include <gtest/gtest.h>

#include <vector>

#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/clock/clock.h"
#include "platform/firewall/firewall.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"

namespace zr::installer::engine::testing {
namespace {

using Statuses = std::vector<Status>;
// Stands in the result field when a step begins. It is the largest 16-bit value, well above the
// results expected in these tests.
constexpr uint16_t kStart = 0xFFFF;
constexpr char16_t kMonitorKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Zr Port Mönitor";

class CallApi : public VerbTest {
 protected:
  bool MonitorInstalled() const {
    RegKey key;
    // The registry key decides: a monitor counts as installed when its key opens for reading.
    return RegKey(RegRoot::kLocalMachine).Open(kMonitorKey, kKeyRead, &key) == 0;
  }
  // Opens the profile anew on each call, so a check sees the ports and programs as the last script
  // left them. A failed open is recorded, but the function still returns a profile because EXPECT
  // does not leave it.
  static FirewallProfile Profile() {
    FirewallProfile profile;
    EXPECT_EQ(FirewallProfile::OpenCurrent(&profile), 0);
    return profile;
  }
  // A service that only changes state when started and stopped.
  static void AddService(std::u16string_view name) {
    ServiceManager manager;
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
    ServiceConfig config;
    config.binary_path = u"C:\\Windows\\System32\\svchost.exe -k zr";
    Service service;
    ASSERT_EQ(manager.CreateService(name, config, kServiceAllAccess, &service), 0u);
  }
};

TEST_F(CallApi, MonitorAddedTwiceIsAlreadyInstalledAndARemoveTakesItAway) {
  const std::string script =
      "[Install]\nCallAPI = Mon\n[Mon]\nAddMonitor = Zr Port Mönitor, , zrmon.dll\nUpgradePnPDriver\n"
      "[Remove]\nCallAPI = Gone\n[Gone]\nDeleteMonitor = Zr Port Mönitor\n";
  EXPECT_EQ(Install(script), 1);
  EXPECT_TRUE(MonitorInstalled());
  EXPECT_EQ(statuses, (Statuses{{21, kStart, u"Zr Port Mönitor"}, {21, 0, u"Zr Port Mönitor"}}));
  // The monitor is still there from the first run, so the step ends in 3006 instead of 0, yet
  // Install returns 1 as before. The list compared next holds this run's pair alone, with no clear
  // in between.
  EXPECT_EQ(Install(script), 1);
  EXPECT_EQ(statuses, (Statuses{{21, kStart, u"Zr Port Mönitor"}, {21, 3006, u"Zr Port Mönitor"}}));

  statuses.clear();
  EXPECT_EQ(inst->InstallPackageRemove(window, &job_), 1);
  EXPECT_FALSE(MonitorInstalled());
  EXPECT_EQ(statuses, (Statuses{{22, kStart, u"Zr Port Mönitor"}, {22, 0, u"Zr Port Mönitor"}}));
  statuses.clear();
  inst->InstallPackageRemove(window, &job_);
  EXPECT_EQ(statuses, (Statuses{{22, kStart, u"Zr Port Mönitor"}, {22, 3000, u"Zr Port Mönitor"}}))
      << "an unknown monitor reports its error";
}

TEST_F(CallApi, ServicesReportTheirRealOutcomeAfterTheirWaits) {
  AddService(u"ZrScanSvc");
  FakeClock clock;
  const std::string script =
      "[Install]\nCallAPI = Svc\n[Svc]\nStartService = ZrScanSvc\nStopService = ZrScanSvc\n"
      "StartService = ZrMissing\nStopService = ZrMissing\n";
  // Two failing lines do not change the return value. Start and stop both report code 9, so only
  // the order of the pairs tells them apart.
  EXPECT_EQ(Install(script), 1);
  EXPECT_EQ(statuses, (Statuses{{9, kStart, u"ZrScanSvc"},
                                {9, 0, u"ZrScanSvc"},
                                {9, kStart, u"ZrScanSvc"},
                                {9, 0, u"ZrScanSvc"},
                                {9, kStart, u"ZrMissing"},
                                {9, 1060, u"ZrMissing"},
                                {9, kStart, u"ZrMissing"},
                                {9, 1060, u"ZrMissing"}}));
  EXPECT_EQ(clock.Milliseconds(), 3000u)
      << "one wait each for start and stop, none for the missing start, one "
         "for the missing stop";
}

TEST_F(CallApi, FirewallPortsAndProgramsComeAndGo) {
  const std::string script =
      "[Install]\nCallAPI = Open\n"
      "[Open]\nFirewallAddPort = PORT, udp, Zr Discovery, 5353\n"
      "FirewallAddPort = <SystemDir>\\zrscän.exe, Zr Scän, Zr Scan rule\n"
      "[Remove]\nCallAPI = Close\n"
      "[Close]\nFirewallRemovePort = PORT, udp, Zr Discovery, 5353\n"
      "FirewallRemovePort = APP, <SystemDir>\\zrscän.exe, Zr Scan rule\n";
  EXPECT_EQ(Install(script), 1);
  // The status name is the third field in both forms. For the port that is also its name in the
  // profile; for the program it is the rule name, while the second field, Zr Scän, becomes the
  // name in the program list.
  EXPECT_EQ(statuses, (Statuses{{9, kStart, u"Zr Discovery"},
                                {9, 0, u"Zr Discovery"},
                                {9, kStart, u"Zr Scan rule"},
                                {9, 0, u"Zr Scan rule"}}));
  FirewallOpenPort port;
  ASSERT_EQ(Profile().FindPort(5353, kFirewallProtocolUdp, &port), 0);
  EXPECT_EQ(port.name, u"Zr Discovery");
  EXPECT_TRUE(port.enabled);
  EXPECT_NE(Profile().FindPort(5353, kFirewallProtocolTcp, &port), 0);
  const std::vector<FirewallApplication> programs = Profile().Applications();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].image, inst->m_wszSystemDir + u"\\zrscän.exe");
  EXPECT_EQ(programs[0].name, u"Zr Scän");
  EXPECT_TRUE(programs[0].enabled);

  statuses.clear();
  EXPECT_EQ(inst->InstallPackageRemove(window, &job_), 1);
  EXPECT_TRUE(Profile().OpenPorts().empty());
  EXPECT_TRUE(Profile().Applications().empty());
  EXPECT_EQ(statuses.back(), (Status{9, 0, u"Zr Scan rule"}));
  statuses.clear();
  inst->InstallPackageRemove(window, &job_);
  EXPECT_EQ(statuses.back(), (Status{9, 2, u"Zr Scan rule"})) << "a rule that is not there";
}

TEST_F(CallApi, AFailingFirewallIsReportedAndTheSectionGoesOn) {
  RegKey armed;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\firewall", kKeyAllAccess, &armed),
      0u);
  // Has to be set before Install to make the firewall fail with this code. The status keeps the
  // low 16 bits: 0x80070422 & 0xFFFF is 0x0422.
  armed.SetDword(u"Open", 0x80070422);
  EXPECT_EQ(Install("[Install]\nCallAPI = Open\n[Open]\nFirewallAddPort = PORT, TCP, Zr Web, 8080\n"
                    "AddMonitor = Zr Port Mönitor, Windows x64, zrmon.dll\n"),
            1);
  EXPECT_EQ(statuses, (Statuses{{9, kStart, u"Zr Web"},
                                {9, 0x0422, u"Zr Web"},
                                {21, kStart, u"Zr Port Mönitor"},
                                {21, 0, u"Zr Port Mönitor"}}));
  // Goes away before Profile() is called, since that helper expects OpenCurrent to return 0.
  armed.DeleteValue(u"Open");
  EXPECT_TRUE(Profile().OpenPorts().empty());
}

TEST_F(CallApi, SimulationSendsOneStepPerLineAndChangesNothing) {
  PKGJOB simulated;
  simulated.bSimulation = 1;
  EXPECT_EQ(Install("[Install]\nCallAPI = All\n[All]\nAddMonitor = Zr Port Mönitor, , zrmon.dll\n"
                    "FirewallAddPort = PORT, TCP, Zr Web, 8080\nUpgradePnPDriver\nStartService = ZrMissing\n",
                    simulated),
            1);
  // Four lines give four steps. UpgradePnPDriver counts here although it adds no status in a real
  // run, and StartService counts although its service does not exist.
  EXPECT_EQ(simsteps, 4);
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(MonitorInstalled());
  EXPECT_TRUE(Profile().OpenPorts().empty());
}

}  // namespace
}  // namespace zr::installer::engine::testing
