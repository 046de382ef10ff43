// Under simulation the printer installer's removal, change and port steps leave the machine as it
// was, tell the caller window of each step they skip and count as done.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/clock/clock.h"
#include "platform/spooler/printers.h"
#include "testing/machine_root/machine_snapshot.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// The set-up, the removal and rename cases and the closing check all use this one name, so they
// address the same queue.
constexpr char16_t kPrinter[] = u"Büro Drucker";

// SetUp really installs a driver, a printer, a raw TCP port and an LPR port, which the tests then
// try to remove or change under simulation. Without them a step could leave the machine unchanged
// merely because it found nothing to work on.
class SimulatedSteps : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    InstallDriver();
    // Simulation is off, so these calls do change the fixture's machine; the caller window is 0,
    // so nothing they report adds to what the tests count.
    ZRPRNAPI api(0, nullptr, nullptr, false);
    ASSERT_EQ(api.InstallPrinter(nullptr, kPrinter, u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
    ASSERT_EQ(api.AddTcpPort(nullptr, u"IP_10.0.0.5", u"10.0.0.5", 9100, 0, u"public"), 1);
    ASSERT_EQ(api.AddTcpPortWithQueue(nullptr, u"LPR_1", u"10.0.0.7", u"lp", false), 1);
  }

  // The count runs over everything recorded since the test began, so a caller compares a value
  // from before a step with one from after it.
  size_t SimulatedStepCount() {
    size_t count = 0;
    for (const auto& m : recorder_.Messages()) count += m.message == WM_PKG_SIMSTEP ? 1 : 0;
    return count;
  }
};

TEST_F(SimulatedSteps, ChangeNothingAndCountAsDone) {
  FakeClock clock;  // a real removal would wait on the spooler
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, true);
  // All rows share one api object and one machine, and run in this order. That works only while no
  // row changes anything: if the first really removed the printer, the rename in the third would
  // have no printer left to rename.
  const struct {
    const char* step;
    std::function<int()> run;
  } cases[] = {
      {"RemovePrinter with its driver", [&] { return api.RemovePrinter(nullptr, kPrinter, true); }},
      {"_RemovePrinter", [&] { return api._RemovePrinter(nullptr, kPrinter); }},
      {"ChangePrinter with a rename",
       [&] { return api.ChangePrinter(nullptr, u"Neu", kPrinter, u"USB001", true, u"Neu", true, u"Flur"); }},
      {"SetPrinterData", [&] { return api.SetPrinterData(kPrinter, u"Trays", 4, u"3"); }},
      {"RemovePrinterConnection", [&] { return api.RemovePrinterConnection(nullptr, u"\\\\pc1\\Büro"); }},
      {"AddTcpPort", [&] { return api.AddTcpPort(nullptr, u"IP_10.0.0.9", u"10.0.0.9", 9100, 1, u"public"); }},
      {"AddTcpPortV2", [&] { return api.AddTcpPortV2(nullptr, u"IP_V2", u"10.0.0.9", 9100, 1, u"public"); }},
      {"AddTcpPortWithQueue", [&] { return api.AddTcpPortWithQueue(nullptr, u"LPR_2", u"10.0.0.8", u"lp", true); }},
      {"ConfigTcpPort", [&] { return api.ConfigTcpPort(nullptr, u"IP_10.0.0.5", u"10.0.0.6", 9101, 1); }},
      {"ConfigTcpPortWithQueue",
       [&] { return api.ConfigTcpPortWithQueue(nullptr, u"LPR_1", u"10.0.0.8", u"raw", true); }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // A fresh snapshot for each row ties a difference to the step that made it.
    const testing::MachineSnapshot before = testing::TakeMachineSnapshot(root_.path());
    const size_t steps = SimulatedStepCount();
    EXPECT_EQ(c.run(), 1) << c.step;
    EXPECT_EQ(api.m_nErrorCode, 0) << c.step;
    const auto differences = CompareSnapshots(before, testing::TakeMachineSnapshot(root_.path()));
    EXPECT_TRUE(differences.empty()) << c.step << "\n" << testing::DescribeDifferences(differences);
    // The message may be recorded after the call has returned, so the count is read only after
    // this wait. In the third row steps is 2 and the wait is for 3.
    ASSERT_TRUE(recorder_.WaitFor(steps + 1)) << c.step;
    // Equality also catches a composite step, such as removing a printer with its driver, that
    // reports its inner steps as well as itself.
    EXPECT_EQ(SimulatedStepCount(), steps + 1) << c.step << ": one skipped step";
  }
  PrinterHandle printer;
  EXPECT_EQ(PrinterHandle::Open(kPrinter, 0, &printer), 0u) << "the printer is still there";
}

TEST_F(SimulatedSteps, OemInfsThatCouldGoStay) {
  root_.WriteFile(u"C:\\Windows\\inf\\oem3.inf", kPrinterInf);
  ZRPRNAPI real(0, nullptr, nullptr, false);
  FakeClock clock;
  // The real removal takes the printer from SetUp along with the driver but does not ask for the
  // package, so the INF is left for the simulated call below to judge.
  ASSERT_EQ(real.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", true, false), 1);
  ZRPRNAPI simulated(recorder_.window(), nullptr, nullptr, true);
  EXPECT_EQ(simulated.RemovePrinterInfs(nullptr, u"ZR Laser 100"), 1) << "the INF could go";
  EXPECT_TRUE(std::filesystem::exists(root_.Map(u"C:\\Windows\\inf\\oem3.inf")));
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(SimulatedStepCount(), 1u);
}

}  // namespace
}  // namespace zr::installer::engine
