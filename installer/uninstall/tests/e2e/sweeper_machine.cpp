/*
 * Sets up a simulated Windows machine for uninstall tests by writing installer packages into the
 * test's machine root and running the deployer32 engine on them. The helpers at the top turn a
 * maker, model and prefix into package files, and both engine runners go through one process
 * launcher that hands back the exit code. PrepareBystanders has to run before InstallProduct,
 * because it writes the package sources under C:\Pkg and creates the printer ports that the
 * product's printers name. The state recorded between the two is what a test can compare with a
 * later snapshot once the product has been removed.
 */
#include "installer/uninstall/tests/e2e/sweeper_machine.h"

#include <string>

#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/uninstall/client/pkg_api.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper::e2e {
namespace {

namespace fs = std::filesystem;

// A printer INF of one maker: one model, its three driver files and the shared file.
std::string PrinterInf(const std::string& maker, const std::string& model, const std::string& prefix) {
  const std::string models = "\"" + model + "\" = LASER, USBPRINT\\" + prefix + "100\r\n";
  // The prefix makes the driver, UI and GPD names differ per maker: "or" gives ordrv.dll, orui.dll
  // and or.gpd, "ac" gives acdrv.dll and so on. Only zrshared.dll is written out literally, so
  // both makers' file lists contain it. A file added to [FILES] must also be written by
  // WritePrinterPackage.
  return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nDriverVer=03/04/2024,4.1.0.2\r\n\r\n"
         "[Manufacturer]\r\n\"" + maker + "\"=Models,NTamd64,NTx86\r\n\r\n"
         "[Models.NTamd64]\r\n" + models + "\r\n[Models.NTx86]\r\n" + models + "\r\n"
         "[LASER]\r\nCopyFiles = FILES\r\nDriverFile = " + prefix + "drv.dll\r\nDataFile = " + prefix +
         ".gpd\r\nConfigFile = " + prefix + "ui.dll\r\n\r\n"
         "[FILES]\r\n" + prefix + "drv.dll\r\n" + prefix + ".gpd\r\n" + prefix + "ui.dll\r\nzrshared.dll\r\n\r\n"
         "[DestinationDirs]\r\nDefaultDestDir = 66000\r\n";
}

// The INF and driver files of one maker in `folder`.
void WritePrinterPackage(const zr::testing::FreshMachineRoot& root, const std::u16string& folder,
                         const std::string& maker, const std::string& model, const std::string& prefix) {
  root.WriteFile(folder + u"\\printer.inf", PrinterInf(maker, model, prefix));
  // Maker and file name form the content, for example "Oramek ordrv.dll", so one maker's driver
  // file can't pass for the other's.
  for (const std::string& name : zr::testing::Steps({prefix + "drv.dll", prefix + "ui.dll"}))
    root.WriteFile(folder + u"\\" + Utf8ToUtf16(name), maker + " " + name);
  root.WriteFile(folder + u"\\" + Utf8ToUtf16(prefix) + u".gpd", "*GPDFileVersion: \"3.0\"\r\n");
  // The content must not depend on the maker: our driver is installed after the other one, and
  // differing bytes could change a file that already belongs to the recorded state.
  root.WriteFile(folder + u"\\zrshared.dll", "the same shared file from either maker");
}

// Our package: files (among them the package INI the uninstaller reads), a folder, values, a
// shortcut and an uninstall entry that starts the uninstaller; its Remove section takes it all back.
void WriteSuitePackage(const zr::testing::FreshMachineRoot& root) {
  root.WriteFile(u"C:\\Pkg\\bin\\suite.dll", std::string(50000, 's'));
  // The literal is split before the last letter because a hex escape takes in every hex digit that
  // follows, so "\x9Fe" would be read as one escape.
  root.WriteFile(u"C:\\Pkg\\bin\\W\u00fcrfel.txt", "Gr\xC3\xBC\xC3\x9F" "e\r\n");
  // This INI is both configuration and payload: its DataFile entry names the package file written
  // next, and that package's [Bin] list copies the INI along with the other files. Its MainTarget
  // is the same folder as kSuiteFolder.
  root.WriteFile(u"C:\\Pkg\\bin\\ZrInstall.ini",
                 installer::engine::testing::ScriptText(
                     "[Setup]\nMainTarget=<ProgramFiles>\\Oramek\\Suite\nMainLink=Oramek\n"
                     "[Version]\nProductName=Oramek Drucksystem \xC3\x84\n"
                     "[PackageInfo]\nPackages=Print\n[Packages]\nPrint=DRV,1\n[Print]\nDataFile=ZRPrint.pnf\n"));
  // Install and Remove work from the same lists, so an entry added to [Bin], [Regs] or [Links] is
  // covered by both. Folders are the exception: [Dirs] creates Daten and the separate [Gone] list
  // removes it, so a new folder needs a line in each. The names in [Bin] must match the three
  // files written above, the umlaut being UTF-8 here and UTF-16 there.
  root.WriteFile(u"C:\\Pkg\\ZRPrint.pnf",
                 installer::engine::testing::ScriptText(
                     "[Information]\nTargetPath = <MainTarget>\n"
                     "[Version]\nVersion = 03/04/2024, 4.1.0.2\n"
                     "[SourcePath]\nBin = <MainSource>\\bin\n"
                     "[Install]\nCopyFiles = Bin\nAddDirs = Dirs\nAddRegs = Regs\nAddLinks = Links\nAddItemARP = Arp\n"
                     "[Remove]\nDelItemARP = Arp\nDelLinks = Links\nDelRegs = Regs\nDelFiles = Bin\nDelDirs = Gone\n"
                     "[Dirs]\n<MainTarget>\\Daten\n"
                     "[Bin]\nsuite.dll\nW\xC3\xBCrfel.txt\nZrInstall.ini\n"
                     "[Regs]\nHKLM, SOFTWARE\\Oramek Sulve\\Suite, Pfad, 0, <MainTarget>\n"
                     "HKLM, SOFTWARE\\Oramek Sulve\\Suite, Stufe, 1, 0x10\n"
                     "[Links]\nOramek Suite = <MainTarget>\\suite.dll, C:\\Links\n"
                     "[Arp]\nOramekSuite = Oramek Drucksystem, "
                     "C:\\Program Files\\Oramek\\Sweeper\\sweeper.exe, Oramek Sulve, <MainTarget>\n"
                     "[Gone]\n<MainTarget>\\Daten, REMOVE_ALL\n"));
  fs::create_directories(root.Map(u"C:\\Pkg\\Fonts"));
  // A failed assertion leaves only this helper, not its caller. fonts.ini is written last, so it
  // is then absent, and InstallProduct takes its absence as the sign to leave the fonts out.
  ASSERT_TRUE(fs::exists(installer::engine::testing::kDejaVuSans))
      << installer::engine::testing::kDejaVuSans << " is missing (fonts-dejavu-core)";
  installer::engine::testing::WriteRenamedFont(root.Map(u"C:\\Pkg\\Fonts\\zrtest.ttf"));
  root.WriteFile(u"C:\\Pkg\\Fonts\\fonts.ini",
                 "; fonts\r\n[Fonts]\r\nFontFile1=zrtest.ttf\r\nFontName1=Zrtest Sans\r\n");
}

// The uninstaller's configuration as the setup leaves it beside the program.
constexpr char kConfiguration[] =
    "; the uninstaller's configuration\r\n"
    "[Setup]\r\nCompanyName=Oramek\r\nMainTarget=<ProgramFiles>\\Oramek\\Suite\r\nMainLink=Oramek\r\n"
    "[Version]\r\nProductName=Oramek Drucksystem\r\n";

// Takes a program path on the host, which is why RunEngine maps its path first, while the engine
// sees itself called as deployer32. The checks are EXPECT because gtest's ASSERT macros need a
// function that returns void.
uint32_t RunProgram(const fs::path& program, const std::vector<std::u16string>& words) {
  ProcessOptions options;
  options.host_program = program;
  options.command_line = u"deployer32";
  options.arguments = words;
  options.environment = {{"ZR_TIME_SCALE", "0.01"}};  // the engine's waits of seconds
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  // Waits at most two minutes. The first word is the engine's verb and names the failing step; the
  // empty check keeps the message from indexing an empty list.
  EXPECT_EQ(process.Wait(120000), kWaitObject0) << "deployer32 " << Utf16ToUtf8(words.empty() ? u"" : words[0]);
  return process.ExitCode();
}

}  // namespace

// These registry values are written before PrepareBystanders takes its snapshot, so they count as
// part of the original machine and don't show up as leftovers.
void SweeperMachine::SetUp() {
  RegKey version;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &version);
  version.SetString(u"ProgramFilesDir", u"C:\\Program Files");
  PKGAPI::SetEngineFolder(kSweeperFolder);
  RegKey log;
  RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &log);
  log.SetDword(u"Debug", 1);
}

// The engine folder is set through a static call and not held by the fixture, so it is reset here
// to keep one test's folder from reaching the next.
void SweeperMachine::TearDown() {
  PKGAPI::SetEngineFolder(u"");
}

// Works only after InstallProduct has copied deployer32.exe into the uninstaller's folder.
uint32_t SweeperMachine::RunEngine(const std::vector<std::u16string>& words) const {
  return RunProgram(root_.Map(std::u16string(kSweeperFolder) + u"\\deployer32.exe"), words);
}

// Needs nothing installed on the machine, so PrepareBystanders can use it before our product is
// there.
uint32_t SweeperMachine::RunBuiltEngine(const std::vector<std::u16string>& words) const {
  return RunProgram(ZR_DEPLOYER32, words);
}

// The snapshot is the last step, so whatever is added here has to come before it. A failed ASSERT
// returns early and leaves fresh_ unset.
void SweeperMachine::PrepareBystanders() {
  zr::testing::InstallProgram(root_.path(), u"C:\\Windows\\System32\\rundll32.exe", ZR_RUNDLL32);
  zr::testing::InstallProgram(root_.path(), u"C:\\Windows\\System32\\pnputil.exe", ZR_PNPUTIL);
  // The network ports every printer here prints to, made as the setups make them.
  for (const auto& [port, address] :
       zr::testing::Rows({std::pair{kOtherPort, u"10.0.0.5"}, std::pair{kOurPort, u"10.1.1.1"},
                          std::pair{kOurSecondPort, u"10.1.1.2"}})) {
    // The expected exit code depends on the verb: 1 for ADDTCPPORT, ADDDRV and INSTALL, 0 for
    // ADDPRN and ADDWIA.
    ASSERT_EQ(RunBuiltEngine({u"ADDTCPPORT", u"-pt", port, u"-ip", address}), 1u) << Utf16ToUtf8(port);
  }

  // The USB scanner-printer with its scanner function, and a network device without a maker.
  zr::testing::AddScannerMachine();
  // A bus device of the system without a manufacturer.
  zr::testing::AddNode({u"ACPI\\PNP0A08\\0", {u"ACPI\\PNP0A08"}, u"",
                        {{u"DeviceDesc", u"PCI Express Root Complex"}, {u"Class", u"System"}}});
  // Another maker's scanner.
  zr::testing::AddNode({kOtherScannerId,
                        {u"USB\\VID_0ACE&PID_0005"},
                        u"",
                        {{u"DeviceDesc", u"Acme Scan 5"},
                         {u"Class", u"Image"},
                         {u"ClassGUID", zr::testing::kImageClassGuid},
                         {u"Mfg", u"Acme"}}});
  // Another maker's driver and printer, put on by that maker's installer; its driver shares a file
  // of the driver folder with ours.
  WritePrinterPackage(root_, u"C:\\AcmeSetup", "Acme", "Acme Jet 5", "ac");
  // The driver goes on before the printer, which refers to it by model name.
  ASSERT_EQ(RunBuiltEngine({u"ADDDRV", u"-d", kOtherModel, u"-i", u"C:\\AcmeSetup\\printer.inf"}), 1u);
  ASSERT_EQ(RunBuiltEngine({u"ADDPRN", u"-d", kOtherModel, u"-p", kOtherPrinter, u"-pt", kOtherPort, u"-i",
                            u"C:\\AcmeSetup\\printer.inf"}),
            0u);
  ASSERT_TRUE(PrinterExists(kOtherPrinter));
  // Another maker's uninstall entry.
  RegKey entry;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{ACME-SCAN}", kKeyAllAccess, &entry);
  entry.SetString(u"DisplayName", kOtherArpName);
  entry.SetString(u"UninstallString", u"C:\\Tools\\Acme\\unins000.exe");
  entry.SetString(u"Publisher", u"Acme Inc.");
  // Someone else's folder with a sweeper.exe, linked into the company's folder.
  root_.WriteFile(std::u16string(kLinkTarget) + u"\\sweeper.exe", "someone else's program");
  fs::create_directories(root_.Map(u"C:\\Program Files\\Oramek"));
  // The target comes first and the link second. The parent folder is made above because creating a
  // link doesn't create its parents. A removal that followed this link would delete the
  // sweeper.exe in kLinkTarget, which the snapshot would reveal.
  fs::create_directory_symlink(root_.Map(kLinkTarget), root_.Map(kLinkedFolder));

  // The package sources of our product (left out of every snapshot).
  WritePrinterPackage(root_, u"C:\\Pkg\\Printer", "Oramek", "Oramek Laser 100", "or");
  zr::testing::WriteImageDriverPackage(root_, u"C:\\Pkg\\Scanner", u"ZR_SCANNER_100", kOurScannerModel, u"6.1");
  WriteSuitePackage(root_);
  fresh_ = Snapshot();
}

void SweeperMachine::InstallProduct() {
  // The setup puts the uninstaller, its engine and its configuration in place first.
  const fs::path folder = root_.Map(kSweeperFolder);
  fs::create_directories(folder);
  // copy_file without options throws when the target exists, so InstallProduct can run only once
  // per machine.
  fs::copy_file(ZR_DEPLOYER32, folder / "deployer32.exe");
  fs::copy_file(ZR_SWEEPER_PROGRAM, folder / "sweeper.exe");
  fs::copy(ZR_SWEEPER_BUNDLE, folder / "sweeper.exe.res", fs::copy_options::recursive);
  root_.WriteFile(kConfigPath, kConfiguration);

  // The first run of the engine copy placed above. The -s folder is the package source, under
  // which the bin files lie, and -mt names the install folder.
  ASSERT_EQ(RunEngine({u"INSTALL", u"-i", u"C:\\Pkg\\ZRPrint.pnf", u"-s", u"C:\\Pkg", u"-mt", kSuiteFolder}), 1u);
  ASSERT_EQ(RunEngine({u"ADDDRV", u"-d", kOurModel, u"-i", u"C:\\Pkg\\Printer\\printer.inf"}), 1u);
  // Two printers share one driver. The first has the same name as the model and the second
  // doesn't, so looking for our printers by the model's name would find only one of them.
  for (const auto& [printer, port] :
       zr::testing::Rows({std::pair{kOurPrinter, kOurPort}, std::pair{kOurSecondPrinter, kOurSecondPort}})) {
    ASSERT_EQ(RunEngine({u"ADDPRN", u"-d", kOurModel, u"-p", printer, u"-pt", port, u"-i",
                         u"C:\\Pkg\\Printer\\printer.inf"}),
              0u)
        << Utf16ToUtf8(printer);
  }
  ASSERT_EQ(RunEngine({u"ADDWIA", u"-i", u"C:\\Pkg\\Scanner\\zrscan.inf", u"-d", kOurScannerModel, u"-p",
                       u"Scanner", u"-ip", u"192.168.0.20"}),
            0u);
  // fonts_installed_ records that the FONTS verb was run, whatever its exit code, so tests can
  // tell whether to expect fonts.
  if (fs::exists(root_.Map(u"C:\\Pkg\\Fonts\\fonts.ini"))) {
    RunEngine({u"FONTS", u"-fonti", u"C:\\Pkg\\Fonts\\fonts.ini"});
    fonts_installed_ = true;
  }
}

// The skipped folders are given relative to the machine root with forward slashes. A new package
// source folder outside C:\Pkg and C:\AcmeSetup has to be added here, or it becomes part of the
// comparison.
zr::testing::MachineSnapshot SweeperMachine::Snapshot() const {
  zr::testing::SnapshotOptions options;
  for (const char* skipped : zr::testing::Steps({"Windows/Temp", "Users", "Pkg", "AcmeSetup", "Recorder"}))
    options.skip_files.push_back(skipped);
  return zr::testing::TakeMachineSnapshot(root_.path(), options);
}

// Asks the spooler by opening the printer: 0 means it opened, and any error code counts as not
// existing.
bool SweeperMachine::PrinterExists(std::u16string_view name) const {
  PrinterHandle printer;
  return PrinterHandle::Open(name, 0, &printer) == 0;
}

bool SweeperMachine::DriverExists(std::u16string_view name) const {
  std::vector<PrinterDriver> drivers;
  EnumPrinterDriverRecords(u"", u"", &drivers);
  for (const PrinterDriver& driver : drivers) {
    // The comparison is exact, so upper and lower case matter.
    if (driver.name == name)
      return true;
  }
  return false;
}

}  // namespace zr::sweeper::e2e
