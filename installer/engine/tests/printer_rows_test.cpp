// The printer rows of the command table against the spooler stand-in: drivers, printers, ports,
// connections and the RPC check, each as a table of requests and the replies they leave.
#include <vector>

#include "installer/engine/tests/rows_fixture.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// The helpers read the spooler and the registry themselves, so a test can hold a row's reply
// against what the row really left behind. None of them reports an error of its own: a failed
// lookup turns into false or 0xFFFFFFFF.
class PrinterRows : public RowsFixture {
 protected:
  // The name must match in full and in case. The result of the enumeration itself is not looked
  // at, so a list without the name gives false whatever the reason.
  static bool DriverInstalled(std::u16string_view name) {
    std::vector<PrinterDriver> drivers;
    EnumPrinterDriverRecords(u"", u"", &drivers);
    for (const PrinterDriver& d : drivers) {
      if (d.name == name) return true;
    }
    return false;
  }
  // Opens the printer with no access rights asked for and takes only a return of 0 as proof.
  // Another error than a missing printer would read as "does not exist" too.
  static bool PrinterExists(std::u16string_view name) {
    PrinterHandle printer;
    return PrinterHandle::Open(name, 0, &printer) == 0;
  }
  static uint32_t TcpPortValue(std::u16string_view port, std::u16string_view value) {
    RegKey key;
    // Stands for "no such port": when the port's key does not open, this value comes back
    // untouched, and the tests compare with it for ports that must not have been created.
    uint32_t number = 0xFFFFFFFF;
    if (RegKey(RegRoot::kLocalMachine)
            .Open(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" +
                      std::u16string(port),
                  kKeyRead, &key) == 0) {
      key.GetDword(value, &number);
    }
    return number;
  }
};

// One engine object takes all the rows in order, and each row starts from the state the rows
// before it left, so rows cannot be moved or dropped singly.
TEST_F(PrinterRows, DriverRowsInstallCheckAndRemoveTheDriver) {
  PKGMAIN main;
  // The same ISDRIVERINSTALLED request stands here three times. It expects 0 before the install
  // and after the simulated one, and kAnyError once the lower-case adddrv has run. The text is
  // "successful" each time, so the number carries the answer and the text only says that the
  // question was handled.
  const RowCase cases[] = {
      {u"ISDRIVERINSTALLED -d \"ZR Laser 100\"", 0, 0, u"", 0},  // no INF: nothing happens
      {u"ISDRIVERINSTALLED -i C:\\Pkg\\zr.inf -d \"ZR Laser 100\"", 1, 0, u"ISDRIVERINSTALLED successful", 0},
      {u"ADDDRV -i C:\\Pkg\\zr.inf", 1, 2, u"ADDDRV No driver/INF file name specified.", 0},
      {u"ADDDRV -d \"ZR Laser 100\"", 1, 2, u"ADDDRV No driver/INF file name specified.", 0},
      // Simulated, the package road installs nothing and says so.
      {u"ADDDRV -d \"ZR Laser 100\" -i C:\\Pkg\\zr.inf -sim", 1, 0, u"ADDDRV installation failed", 0},
      {u"ISDRIVERINSTALLED -i C:\\Pkg\\zr.inf -d \"ZR Laser 100\"", 1, 0, u"ISDRIVERINSTALLED successful", 0},
      {u"adddrv -d \"ZR Laser 100\" -i C:\\Pkg\\zr.inf", 1, 0, u"ADDDRV driver installed.", 1},
      {u"ISDRIVERINSTALLED -i C:\\Pkg\\zr.inf -d \"ZR Laser 100\"", 1, kAnyError, u"ISDRIVERINSTALLED successful", 0},
      {u"ADDDRV -d \"ZR Laser 9\" -i C:\\Pkg\\zr.inf", 1, kAnyError, u"ADDDRV installation failed", 0},
      {u"ADDDRV -d \"ZR Laser 100\" -i C:\\Pkg\\none.inf", 1, 0, u"ADDDRV installation failed", 0},
      {u"RMVDRV -d \"ZR Laser 100\" -env \"Windows x64\" -v3 -rmdp", 1, 0, u"RMVDRV printer driver removed.", 1},
      {u"RMVDRV -d \"ZR Laser 100\" -rmdp", 1, 0, u"RMVDRV printer driver removed.", 1},  // already gone
      {u"RMVDRV -d \"ZR Laser 100\" -r nowhere", 1, 1722, u"RMVDRV operation failed.", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases)) {
    Expect(main, c);
    // This has to be checked inside the loop, straight after the simulated row, because a later
    // row installs the same driver for real.
    if (c.request.find(u"-sim") != std::u16string::npos) {
      EXPECT_FALSE(DriverInstalled(u"ZR Laser 100")) << "simulation installs nothing";
      EXPECT_GT(SimulatedSteps(), 0u) << "but tells the caller of the skipped steps";
    }
  }
  // The RMVDRV rows took the driver away again. The second removal succeeds with nothing left to
  // remove, and the failing one for "nowhere" changes nothing here.
  EXPECT_FALSE(DriverInstalled(u"ZR Laser 100"));
}

TEST_F(PrinterRows, AddPrnInstallsAMissingDriverAndNamesThePrinterAfterIt) {
  PKGMAIN main;
  // Order counts: "ZR Laser 100" reaches the machine with the first LPT1: row that names both it
  // and the INF. The two rows after that give no INF and rely on the installed driver, so the last
  // one fails over its port and not over the driver. In the USB001 row "#\" becomes a blank and
  // "&#034;" a quote, which makes the name Büro "2".
  const RowCase cases[] = {
      {u"ADDPRN -d \"ZR Laser 100\" -i C:\\Pkg\\zr.inf", 0, 0, u"", 0},  // no port
      {u"ADDPRN -pt LPT1: -i C:\\Pkg\\zr.inf", 0, 0, u"", 0},           // no driver
      {u"ADDPRN -d \"ZR Laser 1000\" -pt LPT1:", 1, 2, u"ADDPRN printer driver install failed.", 0},
      {u"ADDPRN -d \"ZR Laser 9\" -pt LPT1: -i C:\\Pkg\\zr.inf", 1, kAnyError, u"ADDPRN printer driver install failed.",
       0},
      {u"ADDPRN -d \"ZR Laser 100\" -pt LPT1: -i C:\\Pkg\\zr.inf", 1, 0, u"ADDPRN printer installed.", 0},
      {u"ADDPRN -d \"ZR Laser 100\" -p Büro#\\&#034;2&#034; -pt USB001 -cmt Flur", 1, 0, u"ADDPRN printer installed.",
       0},
      {u"ADDPRN -d \"ZR Laser 100\" -pt NOPORT:", 1, kAnyError, u"ADDPRN printer install failed.", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  EXPECT_TRUE(DriverInstalled(u"ZR Laser 100")) << "installed on the way";
  PrinterHandle printer;
  ASSERT_EQ(PrinterHandle::Open(u"ZR Laser 100", 0, &printer), 0u) << "named after its driver";
  PrinterInfo2 info;
  // The handle is opened again, now on the unescaped name; GetInfo2 then shows that -pt and -cmt
  // reached this printer.
  ASSERT_EQ(PrinterHandle::Open(u"Büro \"2\"", 0, &printer), 0u);
  ASSERT_EQ(printer.GetInfo2(&info), 0u);
  EXPECT_EQ(U8(info.port_name), "USB001");
  EXPECT_EQ(U8(info.comment), "Flur");
}

// Every row replies as if it had done its work, so the replies alone prove nothing. The checks
// after the loop look for each trace a real run would have left.
TEST_F(PrinterRows, SimulatedPrinterAndDriverStepsChangeNothing) {
  InstallDriver();
  PKGMAIN main;
  // This printer is really added, without -sim. The simulated removal, rename and data rows need
  // an existing target, or an unchanged machine would show nothing.
  Expect(main, {u"ADDPRN -d \"ZR Laser 100\" -p Büro -pt LPT1:", 1, 0, u"ADDPRN printer installed.", 0});
  FakeClock clock;  // a removal that did run would wait on the spooler
  // SETPRN and SETPRNDATA name Büro after a row that claims to have removed it; the printer is
  // still there because that removal was simulated.
  const RowCase cases[] = {
      {u"ADDPRN -d \"ZR Laser 100\" -p Sim -pt LPT1: -i C:\\Pkg\\zr.inf -sim", 1, 0, u"ADDPRN printer installed.", 0},
      {u"RMVDRV -d \"ZR Laser 100\" -f -rmdp -sim", 1, 0, u"RMVDRV printer driver removed.", 1},
      {u"ENUMDRIVERS -c Printer -sim", 1, 1, u"ENUMDRIVERS successful", 0},
      {u"RMVPRN -p Büro -f -sim", 1, 0, u"RMVPRN printer removed.", 1},
      {u"SETPRN -p Neu -oldp Büro -pt USB001 -sim", 1, 0, u"SETPRN successed.", 0},
      {u"SETPRNDATA -p Büro -db Trays -dbv 4 -sim", 1, 0, u"SETPRNDATA successed.", 0},
      {u"ADDTCPPORT -pt IP_10.0.0.5 -ip 10.0.0.5 -sim", 1, 0, u"ADDTCPPORT successful", 1},
      {u"ADDTCPLPRPORT -pt LPR_1 -ip 10.0.0.7 -q lp -sim", 1, 0, u"ADDTCPLPRPORT successful", 1},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  EXPECT_FALSE(PrinterExists(u"Sim"));
  // Still there under its old name, so neither the simulated RMVPRN -f nor the simulated SETPRN
  // rename touched it.
  EXPECT_TRUE(PrinterExists(u"Büro"));
  EXPECT_FALSE(PrinterExists(u"Neu"));
  EXPECT_TRUE(DriverInstalled(u"ZR Laser 100"));
  EXPECT_EQ(TcpPortValue(u"IP_10.0.0.5", u"Version"), 0xFFFFFFFFu);
  EXPECT_EQ(TcpPortValue(u"LPR_1", u"Version"), 0xFFFFFFFFu);
  PrinterHandle printer;
  ASSERT_EQ(PrinterHandle::Open(u"Büro", 0, &printer), 0u);
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  // The read must fail: a SETPRNDATA that really ran would have stored Trays with the value 4.
  EXPECT_NE(printer.GetData(u"PrinterDriverData", u"Trays", &type, &bytes), 0u);
  // A lower bound, not an exact count: how many steps a single row reports is left open.
  EXPECT_GE(SimulatedSteps(), 6u);
}

TEST_F(PrinterRows, RmvPrnTakesTheUninstallersEscapedNames) {
  InstallDriver();
  FakeClock clock;  // the removal's waits pass at once
  PKGMAIN main;
  // Traced through the escapes, Office#\&#034;A&#034;#\2 becomes Office "A" 2: each "#\" turns
  // into a blank and each "&#034;" into a quote. The removal rows below must spell the name the
  // same way to meet this printer.
  Expect(main, {u"ADDPRN -d \"ZR Laser 100\" -p \"Office#\\&#034;A&#034;#\\2\" -pt LPT1:", 1, 0,
                u"ADDPRN printer installed.", 0});
  ASSERT_TRUE(PrinterExists(u"Office \"A\" 2"));
  // The same name three times: the first row removes the printer, so the second finds nothing and
  // answers 1801. With -conn the answer for the missing name is the same.
  const RowCase cases[] = {
      {u"RMVPRN -p \"Office#\\&#034;A&#034;#\\2\"", 1, 0, u"RMVPRN printer removed.", 1},
      {u"RMVPRN -p \"Office#\\&#034;A&#034;#\\2\"", 1, 1801, u"RMVPRN operation failed.", 0},
      {u"RMVPRN -p \"Office#\\&#034;A&#034;#\\2\" -conn", 1, 1801, u"RMVPRN operation failed.", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  EXPECT_FALSE(PrinterExists(u"Office \"A\" 2"));
  EXPECT_TRUE(DriverInstalled(u"ZR Laser 100")) << "no -f: the driver stays";
}

TEST_F(PrinterRows, SetPrnChangesAndRenamesAndSetPrnDataWritesANumber) {
  InstallDriver();
  PKGMAIN main;
  Expect(main, {u"ADDPRN -d \"ZR Laser 100\" -p Alt -pt LPT1:", 1, 0, u"ADDPRN printer installed.", 0});
  // The first row renames Alt to "Neu Ü", and the later rows depend on it: Alt now answers 1801 in
  // SETPRN and SETPRNDATA alike. SETPRN without -p fails with the number 0, so there only the text
  // tells failure from success.
  const RowCase cases[] = {
      {u"SETPRN -p Neu#\\Ü -oldp Alt -pt USB001 -cmt \"Zimmer 3\" -df", 1, 0, u"SETPRN successed.", 0},
      {u"SETPRN -p Other -oldp Alt", 1, 1801, u"SETPRN failed.", 0},
      {u"SETPRN -oldp Alt", 1, 0, u"SETPRN failed.", 0},
      {u"SETPRNDATA -p Neu#\\Ü -db Trays -dbv 4", 1, 0, u"SETPRNDATA successed.", 0},
      {u"SETPRNDATA -p Alt -db Trays -dbv 4", 1, 1801, u"SETPRNDATA failed.", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  PrinterHandle printer;
  ASSERT_EQ(PrinterHandle::Open(u"Neu Ü", 0, &printer), 0u);
  PrinterInfo2 info;
  ASSERT_EQ(printer.GetInfo2(&info), 0u);
  EXPECT_EQ(U8(info.port_name), "USB001");
  EXPECT_EQ(U8(info.comment), "Zimmer 3");
  // The -df of the first row made the renamed printer the default one, under its new name.
  EXPECT_EQ(U8(GetDefaultPrinterName()), "Neu Ü");
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(printer.GetData(u"PrinterDriverData", u"Trays", &type, &bytes), 0u);
  EXPECT_EQ(type, kRegDword);
  // The number 4 from -dbv is stored as a 32-bit value with the lowest byte first, hence 4, 0, 0,
  // 0.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 0, 0, 0}));
}

TEST_F(PrinterRows, ConnectionsActUnderSimulationToo) {
  testing::RemoteMachine pc1(u"pc1");
  // Has to come before the block below, which writes pc1's port list through a remote registry
  // connection.
  StartRemoteRegistry(u"pc1");
  {
    // Driver, port and printer are set up on pc1 in this order because the printer record names
    // the other two.
    PrinterDriver driver;
    driver.name = u"ZR Laser 100";
    driver.environment = kEnvironmentX64;
    driver.driver_path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrdrv.dll";
    ASSERT_EQ(AddPrinterDriverRecord(u"\\\\pc1", driver), 0u);
    RegKey ports;
    RegKey::Connect(u"pc1", RegRoot::kLocalMachine, &ports);
    // The variable serves twice: it goes in as pc1's machine root and comes out as the Ports key,
    // where a port is a value whose name is the port name.
    ports.Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
    ports.SetString(u"LPT1:", u"");
    PrinterInfo2 info;
    info.printer_name = u"Büro";
    info.driver_name = u"ZR Laser 100";
    info.port_name = u"LPT1:";
    ASSERT_EQ(AddPrinterRecord(u"\\\\pc1", info), 0u);
  }
  PKGMAIN main;
  // The -sim rows really act. The simulated DELCONNECTION removes what the simulated ADDCONNECTION
  // made, which is why the plain DELCONNECTION after it answers 1801. The computer may be given as
  // pc1 or \\pc1.
  const RowCase cases[] = {
      {u"ADDCONNECTION -r pc1 -p Büro -sim", 1, 0, u"ADDCONNECTION successful", 1},
      {u"ADDCONNECTION -r pc1 -p Nobody", 1, kAnyError, u"ADDCONNECTION failed", 0},
      {u"DELCONNECTION -r \\\\pc1 -p Büro -sim", 1, 0, u"DELCONNECTION successful", 1},
      {u"DELCONNECTION -r pc1 -p Büro", 1, 1801, u"DELCONNECTION failed", 0},
      {u"ADDCONNECTION -r pc1 -p Büro", 1, 0, u"ADDCONNECTION successful", 1},
      {u"RMVPRN -p \\\\pc1\\Büro -conn", 1, 0, u"RMVPRN printer removed.", 1},
  };
  for (const RowCase& c : zr::testing::Rows(cases)) {
    Expect(main, c);
    // Matches the simulated and the plain add of Büro, but not the one for Nobody. The look at the
    // list must follow at once, since later rows delete the connection again.
    if (c.request.rfind(u"ADDCONNECTION -r pc1 -p Büro", 0) == 0) {
      const std::vector<std::u16string> names = EnumPrinterConnectionNames();
      ASSERT_EQ(names.size(), 1u) << U8(c.request);
      EXPECT_EQ(U8(names[0]), "\\\\pc1\\Büro");
    }
  }
  EXPECT_TRUE(EnumPrinterConnectionNames().empty());
}

TEST_F(PrinterRows, TcpPortRowsChooseTheRecordByTheWindowsVersion) {
  {
    PKGMAIN main;  // Windows 10: the second port-data layout
    const RowCase cases[] = {
        {u"ADDTCPPORT -pt IP_10.0.0.5 -ip 10.0.0.5 -snmp 0", 1, 0, u"ADDTCPPORT successful", 1},
        {u"ADDTCPPORT -pt IP_10.0.0.5 -ip 10.0.0.5", 1, kAnyError, u"ADDTCPPORT failed", 0},
        {u"ADDTCPPORT -pt IP_10.0.0.6 -ip 10.0.0.6 -pi 9102", 1, 0, u"ADDTCPPORT successful", 1},
        {u"ADDTCPPORT -protocol IPP -pt IPP_1 -ip 10.0.0.6", 1, 87, u"ADDTCPPORT failed", 0},
        {u"ADDTCPPORT -protocol lpr -pt LPR_1 -ip 10.0.0.7 -q lp", 1, 0, u"ADDTCPPORT successful", 1},
        {u"UPDATETCPPORT -pt IP_10.0.0.5 -ip 10.0.0.9 -pi 9101", 1, 0, u"UPDATETCPPORT successful", 1},
        {u"UPDATETCPPORT -pt IP_NONE -ip 10.0.0.9", 1, kAnyError, u"UPDATETCPPORT failed", 0},
        {u"UPDATETCPPORT -protocol LPR -pt LPR_1 -ip 10.0.0.7 -q raw -bc", 1, 0, u"UPDATETCPPORT successful", 1},
        {u"ADDTCPLPRPORT -pt LPR_2 -ip 10.0.0.8 -q queue", 1, 0, u"ADDTCPLPRPORT successful", 1},
        {u"ADDTCPLPRPORT -pt LPR_2 -ip 10.0.0.8 -q queue", 1, kAnyError, u"ADDTCPLPRPORT failed", 0},
    };
    for (const RowCase& c : zr::testing::Rows(cases))
      Expect(main, c);
    EXPECT_EQ(TcpPortValue(u"IP_10.0.0.6", u"Version"), 2u);
    EXPECT_EQ(TcpPortValue(u"IP_10.0.0.6", u"PortNumber"), 9102u);
    EXPECT_EQ(TcpPortValue(u"IP_10.0.0.5", u"PortNumber"), 9101u);
    EXPECT_EQ(TcpPortValue(u"IP_10.0.0.5", u"SNMP Enabled"), 1u) << "the update leaves SNMP on without -snmp 0";
    EXPECT_EQ(TcpPortValue(u"LPR_1", u"Double Spool"), 1u);
    EXPECT_EQ(TcpPortValue(u"IPP_1", u"Version"), 0xFFFFFFFFu) << "an unknown protocol adds nothing";
  }
  // The version is switched only after the block has ended the first engine object, so the Windows
  // 7 row runs on an object made under the new version.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows7x64()), 0u);
  PKGMAIN main;  // Windows 7: the first layout
  Expect(main, {u"ADDTCPPORT -pt IP_7 -ip 10.0.0.7", 1, 0, u"ADDTCPPORT successful", 1});
  EXPECT_EQ(TcpPortValue(u"IP_7", u"Version"), 1u);
}

TEST_F(PrinterRows, CheckRpcAsksTheSpoolerOfTheComputer) {
  testing::RemoteMachine pc1(u"pc1");
  PKGMAIN main;
  Expect(main, {u"CHECKRPC", 1, 0, u"RPC supported", 0});
  Expect(main, {u"CHECKRPC -r pc1", 1, 0, u"RPC supported", 0});
  Expect(main, {u"CHECKRPC -r nowhere", 1, kAnyError, u"RPC not supported", 0});
  // A stopped spooler does not answer.
  Service spooler;
  // Must stay last: from here on this computer's own check fails, while the first CHECKRPC needs
  // it to succeed. The -sim changes nothing, as the check still asks and answers 1722.
  RegisterStoppedSpooler(&spooler);
  Expect(main, {u"CHECKRPC -sim", 1, 1722, u"RPC not supported", 0});
}

}  // namespace
}  // namespace zr::installer::engine
