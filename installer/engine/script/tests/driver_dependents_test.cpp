/*
 * Checks how scripts treat files that a printer driver lists as dependent. With
 * CHECK_DEPENDENT_LIST a listed file is kept and its installer is not started; with
 * ADD_TO_DRIVER_DEP_LIST a copied file is added to the list of the driver behind a named printer.
 * SetUp records one driver and one printer on it, the scripts run through Install, and
 * DependentFiles reads the driver record back to show what changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "installer/engine/script/driver_dependents.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;
using Statuses = std::vector<Status>;
constexpr uint16_t kStart = 0xFFFF;
constexpr char16_t kDriver[] = u"ZR Bürodrucker 400";
constexpr char16_t kPrinter[] = u"Zr Büro";

// A printer driver of this machine's environment that lists two dependent files, and a printer on it.
class DriverDependents : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    PrinterDriver driver;
    driver.name = kDriver;
    driver.environment = NativePrinterEnvironment();
    driver.driver_path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrdrv.dll";
    // One entry is a bare name and one a full path, so both forms of listing are covered.
    driver.dependent_files = {u"zrdep.dll", u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrother.dat"};
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
    RegKey ports;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                  .Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports),
              0u);
    // The printer record below names this port and the driver above, so both are set up first.
    ports.SetString(u"LPT1:", u"");
    PrinterInfo2 printer;
    printer.printer_name = kPrinter;
    printer.port_name = u"LPT1:";
    printer.driver_name = kDriver;
    ASSERT_EQ(AddPrinterRecord(u"", printer), 0u);
    fs::create_directories(root.Map(u"C:\\Tools"));
    // The scripts start this helper with --record and an output path, so the presence of that file
    // tells whether the command ran.
    fs::copy_file(ZR_PKGHELPER, root.Map(u"C:\\Tools\\pkghelper"), fs::copy_options::overwrite_existing);
  }
  std::vector<std::u16string> DependentFiles() const {
    std::vector<PrinterDriver> drivers;
    EnumPrinterDriverRecords(u"", NativePrinterEnvironment(), &drivers);
    // Gives the list only when exactly one driver is recorded. A second driver record would make
    // the result empty and fail the comparisons.
    return drivers.size() == 1 ? drivers[0].dependent_files : std::vector<std::u16string>{};
  }
};

TEST_F(DriverDependents, AListedFileIsKeptAndItsInstallerSkipped) {
  root.WriteFile(u"C:\\Target\\zrdep.dll", "in use");
  root.WriteFile(u"C:\\Target\\ZROTHER.DAT", "in use");
  root.WriteFile(u"C:\\Target\\zrfree.dll", "free");
  // The names differ in case from the driver's entries on purpose of the check: ZRDEP.DLL has to
  // match zrdep.dll, and ZROTHER.DAT the end of the full path.
  EXPECT_EQ(
      Install("[Information]\nTargetPath = C:\\Target\n[Install]\nExecFiles = Listed, Free\nDelFiles = Del\n"
              "[Listed]\nInstallCmd = C:\\Tools\\pkghelper.exe --record C:\\Out\\listed.txt, "
              "CHECK_DEPENDENT_LIST, ZRDEP.DLL\n"
              "[Free]\nInstallCmd = C:\\Tools\\pkghelper.exe --record C:\\Out\\free.txt, "
              "CHECK_DEPENDENT_LIST, zrfree.dll\n"
              "[Del]\nzrdep.dll,,,CHECK_DEPENDENT_LIST\nZROTHER.DAT,,,CHECK_DEPENDENT_LIST\n"
              "zrfree.dll,,,CHECK_DEPENDENT_LIST\n"),
      1);
  EXPECT_FALSE(Exists(u"C:\\Out\\listed.txt")) << "a driver lists the file: no installer";
  EXPECT_TRUE(Exists(u"C:\\Out\\free.txt"));
  EXPECT_TRUE(Exists(u"C:\\Target\\zrdep.dll"));
  EXPECT_TRUE(Exists(u"C:\\Target\\ZROTHER.DAT")) << "compared by the file-name part of a full path";
  EXPECT_FALSE(Exists(u"C:\\Target\\zrfree.dll"));
  const std::u16string free_cmd = u"C:\\Tools\\pkghelper.exe --record C:\\Out\\free.txt";
  // The skipped installer leaves no entry at all, whereas a kept file still reports a start and a
  // 0 like the deleted one. Code 4 therefore does not show whether a file is gone; the Exists
  // checks do. The command is reported without its CHECK_DEPENDENT_LIST fields.
  EXPECT_EQ(statuses, (Statuses{{9, kStart, free_cmd},
                                {9, 0, free_cmd},
                                {4, kStart, u"C:\\Target\\zrdep.dll"},
                                {4, 0, u"C:\\Target\\zrdep.dll"},
                                {4, kStart, u"C:\\Target\\ZROTHER.DAT"},
                                {4, 0, u"C:\\Target\\ZROTHER.DAT"},
                                {4, kStart, u"C:\\Target\\zrfree.dll"},
                                {4, 0, u"C:\\Target\\zrfree.dll"}}));
}

TEST_F(DriverDependents, CopiedFileJoinsThePrintersDriverOnce) {
  root.WriteFile(u"C:\\Pkg\\zrnew.dll", "new");
  const std::string script =
      "[Information]\nTargetPath = C:\\Target\n[Install]\nCopyFiles = "
      "Files\n[Files]\nzrnew.dll,,,ADD_TO_DRIVER_DEP_LIST,Zr Büro\n"
      "zrdep.dll,,,ADD_TO_DRIVER_DEP_LIST,Zr Büro\nzrnew.dll,,,ADD_TO_DRIVER_DEP_LIST,Nobody\n";
  root.WriteFile(u"C:\\Pkg\\zrdep.dll", "dep");
  // Of the three lines only the first changes the list. zrdep.dll is already in it, and no printer
  // is called Nobody, which does not turn the return value away from 1.
  EXPECT_EQ(Install(script), 1);
  // The new file goes to the end under its bare name, and the older entries keep their order and
  // form.
  const std::vector<std::u16string> once = {
      u"zrdep.dll", u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrother.dat", u"zrnew.dll"};
  EXPECT_EQ(DependentFiles(), once);
  EXPECT_EQ(Install(script), 1);
  EXPECT_EQ(DependentFiles(), once) << "a second run adds nothing";

  PKGJOB simulated;
  simulated.bSimulation = 1;
  // A name not used before is needed here: zrnew.dll is already listed, so adding it again would
  // change nothing even in a real run.
  root.WriteFile(u"C:\\Pkg\\zrsim.dll", "sim");
  EXPECT_EQ(Install("[Information]\nTargetPath = C:\\Target\n[Install]\nCopyFiles = "
                    "Files\n[Files]\nzrsim.dll,,,ADD_TO_DRIVER_DEP_LIST,Zr Büro\n",
                    simulated),
            1);
  EXPECT_EQ(DependentFiles(), once) << "simulation changes no driver";
}

}  // namespace
}  // namespace zr::installer::engine::testing
