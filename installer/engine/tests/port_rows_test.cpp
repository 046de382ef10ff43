// The port rows against the spooler stand-in: the monitors' dialog rows, local ports and the
// maker monitor's ports.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/engine/pkg_main.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/tests/row_fixture.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"

namespace zr::installer::engine {
namespace {

class PortRows : public PrinterFixture {
 protected:
  void ArmSpooler(std::u16string_view name, std::u16string_view text) {
    RegKey armed;
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\spooler", kKeyAllAccess, &armed);
    armed.SetString(name, text);
  }
  bool Listed(std::u16string_view port) {
    std::vector<std::u16string> ports;
    EnumPortNames(u"", &ports);
    return std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return EqualsNoCase(p, port); });
  }
  // The maker port restarts the spooler service, as every Windows machine has one.
  void InstallSpooler() {
    Service spooler;
    RegisterStoppedSpooler(&spooler);
    ASSERT_EQ(spooler.Start(), 0u);
  }
  void Run(const std::vector<RowCase>& cases) { RunRows(main, cases); }
  PKGMAIN main;
};

TEST_F(PortRows, DialogRowsAnswerTheMonitorsWindowsError) {
  ArmSpooler(u"AddPort Local Port", u"Büro-Port:");
  Run({
      {u"ADDPORTAPI -pm \"Local Port\"", 0, "1 0 ADDPORTAPI successful"},
      {u"addportapi -pm \"Local Port\"", 183, "1 183 ADDPORTAPI failed"},  // the port is there now
      {u"ADDPORTAPI -pm \"Standard TCP/IP Port\"", 1223, "1 1223 ADDPORTAPI failed"},  // the user cancels
      {u"ADDPORTAPI -pm \"Some Monitor\"", 3000, "1 3000 ADDPORTAPI failed"},
      {u"ADDPORTAPI", 3000, "1 3000 ADDPORTAPI failed"},
      {u"DELETEPORTAPI -pt USB001", 0, "1 0 DELETEPORTAPI successful"},
      {u"DELETEPORTAPI -pt USB001", 1796, "1 1796 DELETEPORTAPI failed"},
      {u"DELETEPORTAPI", 87, "1 87 DELETEPORTAPI failed"},
      {u"PRINTERPROPERTIESAPI -p Nobody", 0, "1 0 PRINTERPROPERTIESAPI successful"},
  });
  EXPECT_TRUE(Listed(u"Büro-Port:"));
  EXPECT_FALSE(Listed(u"USB001"));

  // No simulation for these rows: -sim acts all the same and tells the caller window nothing.
  main.m_hCallerWnd = recorder_.window();
  ArmSpooler(u"AddPort Standard TCP/IP Port", u"10.1.1.1");
  Run({
      {u"ADDPORTAPI -pm \"Standard TCP/IP Port\" -sim", 0, "1 0 ADDPORTAPI successful"},
      {u"DELETEPORTAPI -pt LPT1: -sim", 0, "1 0 DELETEPORTAPI successful"},
  });
  EXPECT_TRUE(Listed(u"10.1.1.1"));
  EXPECT_FALSE(Listed(u"LPT1:"));
  EXPECT_TRUE(recorder_.Messages().empty());
}

TEST_F(PortRows, LocalAndMakerPorts) {
  InstallSpooler();
  Run({
      {u"ADDLOCALPORT -pt C:\\Ausgabe\\Datei-ü.prn", 1, "1 0 ADDLOCALPORT successful"},
      {u"ADDLOCALPORT -pt C:\\Ausgabe\\Datei-ü.prn", 0, "1 183 ADDLOCALPORT failed"},
      {u"ADDKPORT -ip 10.0.0.5", 1, "1 0 ADDKPORT successful"},
      {u"ADDKPORT -ip 10.0.0.6 -pt Laser-Ost", 1, "1 0 ADDKPORT successful"},
      {u"ADDKPORT -ip 10.0.0.7 -pt ..\\..\\Run", 0, "1 87 ADDKPORT failed"},
      {u"ADDKPORT", 0, "1 87 ADDKPORT failed"},
  });
  EXPECT_TRUE(Listed(u"C:\\Ausgabe\\Datei-ü.prn"));
  EXPECT_TRUE(Listed(u"10.0.0.5_9100"));
  EXPECT_TRUE(Listed(u"Laser-Ost"));

  // Simulation: nothing added, one skipped step each, and the row counts as done.
  main.m_hCallerWnd = recorder_.window();
  Run({
      {u"ADDLOCALPORT -pt NUL2: -sim", 1, "1 0 ADDLOCALPORT successful"},
      {u"ADDKPORT -ip 10.0.0.8 -sim", 1, "1 0 ADDKPORT successful"},
  });
  EXPECT_FALSE(Listed(u"NUL2:"));
  EXPECT_FALSE(Listed(u"10.0.0.8_9100"));
  ASSERT_TRUE(recorder_.WaitFor(2));
  for (const auto& m : recorder_.Messages())
    EXPECT_EQ(m.message, WM_PKG_SIMSTEP);
}

}  // namespace
}  // namespace zr::installer::engine
