// Printer rows as separate deployer32 processes on one machine root, the way installers run them
// one after another: each run's exit code is the row's result value.
#include <cstdlib>

#include "installer/engine/tests/deployer_runner.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/base/environment.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

class DeployerRows : public RowsFixture {
 protected:
  void SetUp() override {
    RowsFixture::SetUp();
    zr::SetEnvironmentValue("ZR_TIME_SCALE", "0.01");  // the removals' waits of seconds, in the child processes
  }
  void TearDown() override { zr::SetEnvironmentValue("ZR_TIME_SCALE", std::nullopt); }

  static uint32_t Run(std::vector<std::u16string> words) {
    Process engine = StartDeployer(std::move(words));
    EXPECT_EQ(engine.Wait(60000), kWaitObject0);
    return engine.ExitCode();
  }
  static size_t Drivers() {
    std::vector<PrinterDriver> drivers;
    EnumPrinterDriverRecords(u"", u"", &drivers);
    return drivers.size();
  }
  static bool PrinterExists(std::u16string_view name) {
    PrinterHandle printer;
    return PrinterHandle::Open(name, 0, &printer) == 0;
  }
};

TEST_F(DeployerRows, InstallsAndRemovesAPrinterStepByStep) {
  EXPECT_EQ(Run({u"ADDDRV", u"-d", u"ZR Laser 100", u"-i", u"C:\\Pkg\\zr.inf"}), 1u);
  EXPECT_EQ(Drivers(), 1u);
  EXPECT_EQ(Run({u"ADDTCPPORT", u"-pt", u"IP_10.1.1.1", u"-ip", u"10.1.1.1"}), 1u);
  EXPECT_EQ(Run({u"ADDPRN", u"-d", u"ZR Laser 100", u"-p", u"Büro#\\2", u"-pt", u"IP_10.1.1.1", u"-i",
                 u"C:\\Pkg\\zr.inf"}),
            0u);
  ASSERT_TRUE(PrinterExists(u"Büro 2"));
  EXPECT_EQ(Run({u"RMVPRN", u"-p", u"Büro#\\2", u"-f"}), 1u);
  EXPECT_FALSE(PrinterExists(u"Büro 2"));
  EXPECT_EQ(Drivers(), 0u) << "-f took the printer's driver along";

  EXPECT_EQ(Run({u"ADDDRV", u"-d", u"ZR Laser 100", u"-i", u"C:\\Pkg\\zr.inf"}), 1u);
  EXPECT_EQ(Run({u"RMVDRV", u"-d", u"ZR Laser 100", u"-rmdp"}), 1u);
  EXPECT_EQ(Drivers(), 0u);
  EXPECT_EQ(Run({u"ADDTCPPORT", u"-pt", u"IP_10.1.1.1", u"-ip", u"10.1.1.1"}), 0u) << "the port exists already";
}

// An installer run again over a printer that is there already: -f brings the printer up to the
// request, without it the printer is left as it was.
TEST_F(DeployerRows, AddPrnWithForceUpdatesThePrinterThatIsThere) {
  ASSERT_EQ(Run({u"ADDDRV", u"-d", u"ZR Laser 100", u"-i", u"C:\\Pkg\\zr.inf"}), 1u);
  for (const char16_t* address : zr::testing::Rows({u"10.1.1.1", u"10.1.1.2"}))
    ASSERT_EQ(Run({u"ADDTCPPORT", u"-pt", u"IP_" + std::u16string(address), u"-ip", address}), 1u);
  Run({u"ADDPRN", u"-d", u"ZR Laser 100", u"-p", u"Büro", u"-pt", u"IP_10.1.1.1"});
  auto port_and_comment = [] {
    PrinterHandle printer;
    PrinterInfo2 info;
    EXPECT_EQ(PrinterHandle::Open(u"Büro", 0, &printer), 0u);
    EXPECT_EQ(printer.GetInfo2(&info), 0u);
    return U8(info.port_name) + "|" + U8(info.comment);
  };
  ASSERT_EQ(port_and_comment(), "IP_10.1.1.1|");
  Run({u"ADDPRN", u"-d", u"ZR Laser 100", u"-p", u"Büro", u"-pt", u"IP_10.1.1.2", u"-cmt", u"Flur"});
  EXPECT_EQ(port_and_comment(), "IP_10.1.1.1|") << "without -f";
  Run({u"ADDPRN", u"-d", u"ZR Laser 100", u"-p", u"Büro", u"-pt", u"IP_10.1.1.2", u"-cmt", u"Flur", u"-f"});
  EXPECT_EQ(port_and_comment(), "IP_10.1.1.2|Flur") << "with -f";
}

}  // namespace
}  // namespace zr::installer::engine
