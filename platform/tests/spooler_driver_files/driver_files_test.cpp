/*
 * Checks which files disappear when a printer driver or a driver package is deleted. Each test
 * works in a fresh machine root, puts small files at mapped Windows paths, records drivers where
 * it needs them, calls the deletion and then looks at what is left on disk. A driver's files go
 * only if they lie in the driver folder and no remaining driver names them, and a driver used by a
 * printer is refused. For packages the folder holding the INF goes as a whole, which is why its
 * path is checked so strictly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/spooler/driver_files.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Ends in a backslash because file names are appended to it directly.
constexpr char16_t kFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// Creates the parent folders first, as a fresh root need not have them. The content is a single
// letter, since these tests look at whether a file exists and not at what it holds.
void Put(const std::u16string& windows_path) {
  const std::filesystem::path host = MapWindowsPath(windows_path);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host) << "x";
}

bool Present(const std::u16string& windows_path) { return std::filesystem::exists(MapWindowsPath(windows_path)); }

// Builds the driver and also puts its files on disk. Files named from own belong to this driver
// alone, while the config file takes the shared name, so two drivers can point to the same one.
PrinterDriver Driver(const std::u16string& name, const std::u16string& own, const std::u16string& shared) {
  PrinterDriver driver;
  driver.name = name;
  driver.environment = kEnvironmentX64;
  driver.driver_path = kFolder + own + u".dll";
  driver.data_file = kFolder + own + u".gpd";
  driver.config_file = kFolder + shared;
  // The first entry is a bare name and means a file in the driver folder, where it is put below.
  // The second is a full path outside that folder.
  driver.dependent_files = {own + u"-r\u00e9s.dll", u"C:\\Windows\\System32\\outside.dll"};
  for (const std::u16string& file : zr::testing::Steps(
           {driver.driver_path, driver.data_file, driver.config_file, kFolder + own + u"-r\u00e9s.dll"}))
    Put(file);
  Put(u"C:\\Windows\\System32\\outside.dll");
  return driver;
}

TEST(SpoolerDriverFiles, TheDriverGoesWithTheFilesNoOtherDriverNames) {
  testing::FreshMachineRoot root;
  ASSERT_EQ(AddPrinterDriverRecord(u"", Driver(u"Mod\u00e8le A", u"a", u"shared.dll")), 0u);
  ASSERT_EQ(AddPrinterDriverRecord(u"", Driver(u"Model B", u"b", u"shared.dll")), 0u);

  // The name is given in capitals, accented letter included, so the match has to ignore case
  // beyond ASCII.
  EXPECT_EQ(DeletePrinterDriverAndUnusedFiles(u"", kEnvironmentX64, u"MOD\u00c8LE A"), 0u);
  std::vector<PrinterDriver> left;
  ASSERT_EQ(EnumPrinterDriverRecords(u"", kEnvironmentX64, &left), 0u);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, u"Model B");
  for (const char16_t* gone : zr::testing::Rows({u"a.dll", u"a.gpd", u"a-r\u00e9s.dll"}))
    EXPECT_FALSE(Present(kFolder + std::u16string(gone)));
  for (const char16_t* kept : zr::testing::Rows({u"shared.dll", u"b.dll", u"b.gpd", u"b-r\u00e9s.dll"}))
    EXPECT_TRUE(Present(kFolder + std::u16string(kept))) << "another driver names it";
  EXPECT_TRUE(Present(u"C:\\Windows\\System32\\outside.dll")) << "only the driver folder is cleared";

  // With Model A gone, Model B is the last driver naming shared.dll, so this second deletion takes
  // the file that the first one had to leave.
  EXPECT_EQ(DeletePrinterDriverAndUnusedFiles(u"", kEnvironmentX64, u"Model B"), 0u);
  EXPECT_FALSE(Present(kFolder + std::u16string(u"shared.dll"))) << "the last driver naming it went";
  EXPECT_EQ(DeletePrinterDriverAndUnusedFiles(u"", kEnvironmentX64, u"Model B"), kUnknownPrinterDriver);
}

TEST(SpoolerDriverFiles, ADriverInUseKeepsItsRecordAndFiles) {
  testing::FreshMachineRoot root;
  RegKey ports;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
  // Enters the port that the printer below names.
  ports.SetString(u"LPT1:", u"");
  ASSERT_EQ(AddPrinterDriverRecord(u"", Driver(u"Model A", u"a", u"shared.dll")), 0u);
  PrinterInfo2 printer;
  printer.printer_name = u"Printer";
  printer.driver_name = u"Model A";
  printer.port_name = u"LPT1:";
  ASSERT_EQ(AddPrinterRecord(u"", printer), 0u);
  // The printer still names the driver, so the deletion is refused before a file is touched; both
  // the driver's own file and the shared one have to remain.
  EXPECT_EQ(DeletePrinterDriverAndUnusedFiles(u"", kEnvironmentX64, u"Model A"), kPrinterDriverInUse);
  EXPECT_TRUE(Present(kFolder + std::u16string(u"a.dll")));
  EXPECT_TRUE(Present(kFolder + std::u16string(u"shared.dll")));
}

// A dependent file named through ".." from the driver folder is outside it: the driver's removal
// leaves it where it is.
TEST(SpoolerDriverFiles, AFileNamedThroughDotDotIsNotTheDriversToDelete) {
  testing::FreshMachineRoot root;
  PrinterDriver driver = Driver(u"Model A", u"a", u"shared.dll");
  Put(u"C:\\Windows\\System32\\keep.dll");
  // Four steps up from the folder 3 pass x64, drivers and spool and arrive at System32. The text
  // still begins with the driver folder, so comparing prefixes alone would take this file for one
  // inside it.
  driver.dependent_files.push_back(kFolder + std::u16string(u"..\\..\\..\\..\\keep.dll"));
  // The same path in a second field, so the rule has to hold for the help file as well as for
  // dependent files.
  driver.help_file = kFolder + std::u16string(u"..\\..\\..\\..\\keep.dll");
  ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  EXPECT_EQ(DeletePrinterDriverAndUnusedFiles(u"", kEnvironmentX64, u"Model A"), 0u);
  EXPECT_TRUE(Present(u"C:\\Windows\\System32\\keep.dll"));
  EXPECT_FALSE(Present(kFolder + std::u16string(u"a.dll"))) << "the driver's own files still go";
}

// A stored INF whose package folder is "." or ".." names the repository or the whole store: it is
// refused and nothing goes; a real package folder goes alone.
TEST(SpoolerDriverPackages, OnlyAPackageFolderInsideTheRepositoryIsDeleted) {
  testing::FreshMachineRoot root;
  const std::u16string store = u"C:\\Windows\\System32\\DriverStore";
  const std::u16string repository = store + u"\\FileRepository\\";
  for (const std::u16string& file :
       zr::testing::Steps({repository + u"pkg_a\\a.inf", repository + u"pkg_b\\b.inf", repository + u"x.inf",
                           store + u"\\x.inf"}))
    Put(file);
  // These paths have no package folder of their own below the repository: the last folder is "."
  // or "..", the path ends in "..", or the INF lies directly in the repository or the store. With
  // pkg_a/..\x.inf, splitting at backslashes alone would see a harmless folder called "pkg_a/.."
  // although the path leads back to the repository.
  const std::u16string refused[] = {
      repository + u"..\\x.inf", repository + u".\\x.inf", repository + u"pkg_a\\..", repository + u"x.inf",
      u"C:\\Windows\\System32\\DriverStore\\x.inf",
      // a slash parts a path as a backslash does
      repository + u"pkg_a/..\\x.inf", repository + u"pkg_a/../..\\x.inf", repository + u"pkg_a\\../x.inf"};
  for (const std::u16string& inf : zr::testing::Rows(refused)) {
    EXPECT_EQ(DeletePrinterDriverPackage(u"", inf), ERROR_INVALID_PARAMETER) << Utf16ToUtf8(inf);
    // Checked after each refusal, so a path that deletes something is named by its own row.
    EXPECT_TRUE(Present(repository + u"pkg_a\\a.inf")) << Utf16ToUtf8(inf);
    EXPECT_TRUE(Present(repository + u"x.inf")) << Utf16ToUtf8(inf);
  }
  EXPECT_EQ(DeletePrinterDriverPackage(u"", repository + u"pkg_a\\a.inf"), 0u);
  // The folder itself goes, not just the INF in it, while the neighbouring package stays.
  EXPECT_FALSE(Present(repository + u"pkg_a"));
  EXPECT_TRUE(Present(repository + u"pkg_b\\b.inf"));
  EXPECT_TRUE(Present(store + u"\\x.inf"));
}

}  // namespace
}  // namespace zr
