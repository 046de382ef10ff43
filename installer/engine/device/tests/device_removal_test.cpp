/*
 * Checks that removing a scanner's driver or device takes away what belongs to it and leaves what
 * another device still uses. InstallBoth sets up drivers A and B, which each have a file of their
 * own and share a third. A driver removal then runs through one DRVAPI object: LoadFileInUsed,
 * UninstallDriver and finally RemoveFilesNotInUse, which deletes the files. Further tests look at
 * the debug lines of a deletion, a folder reached through a link, the return codes, and software
 * devices on different Windows versions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/device/drvapi.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/devices/device_tree.h"
#include "platform/file/file_ops.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr::installer::engine {
namespace {

constexpr char16_t kScannerB[] = u"USB\\VID_F5A1&PID_0456&MI_00\\8&2B3C&0&0000";
// The instance path above without its last part; driver B's INF names this id, so B is installed
// on the second scanner.
constexpr char16_t kScannerBId[] = u"USB\\VID_F5A1&PID_0456&MI_00";

// An image driver whose own file and a shared one go below Program Files.
std::string ImageInf(const char* letter, std::u16string_view hardware_id) {
  const std::string l(letter);
  // For the letter A this copies zrA.dll to the vendor's ScanA folder and zrshared.dll to Common.
  // The model is listed for both NTamd64 and NTx86, so the INF applies on 64-bit and 32-bit
  // systems alike.
  return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
         "ClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=Oramek\r\nDriverVer=01/02/2024,1.0\r\n"
         "[Manufacturer]\r\nOramek=Models,NTamd64,NTx86\r\n"
         "[Models.NTamd64]\r\n\"ZR Scanner " + l + "\"=" + l + ".Install," + Utf16ToUtf8(hardware_id) + "\r\n"
         "[Models.NTx86]\r\n\"ZR Scanner " + l + "\"=" + l + ".Install," + Utf16ToUtf8(hardware_id) + "\r\n"
         "[" + l + ".Install]\r\nCopyFiles=" + l + ".Files,Shared.Files\r\n"
         "[" + l + ".Files]\r\nzr" + l + ".dll\r\n[Shared.Files]\r\nzrshared.dll\r\n"
         "[DestinationDirs]\r\n" + l + ".Files=16422,Oramek\\Scan" + l + "\r\nShared.Files=16422,Oramek\\Common\r\n";
}

// Reads in binary so that tabs and line ends are compared as written. A file that cannot be opened
// yields an empty string, which then fails the comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DeviceRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::AddScannerMachine();
    testing::AddNode({kScannerB, {kScannerBId}, u"", {}});
    // Removing a driver package runs this program, and its arguments are checked later in the
    // Recorder folder.
    testing::InstallProgram(root_.path(), u"C:\\Windows\\System32\\pnputil.exe", ZR_PNPUTIL);
    RegKey version;
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &version);
    version.SetString(u"ProgramFilesDir", u"C:\\Program Files");
  }

  // A goes in before B, so A's package becomes oem0.inf and B's oem1.inf; the removal test relies
  // on these names. Both packages bring the same zrshared.dll to the same destination.
  void InstallBoth() {
    root_.WriteFile(u"C:\\Drivers\\A\\a.inf", ImageInf("A", testing::kScannerHardwareId));
    root_.WriteFile(u"C:\\Drivers\\A\\zrA.dll", "A");
    root_.WriteFile(u"C:\\Drivers\\A\\zrshared.dll", "shared");
    root_.WriteFile(u"C:\\Drivers\\B\\b.inf", ImageInf("B", kScannerBId));
    root_.WriteFile(u"C:\\Drivers\\B\\zrB.dll", "B");
    root_.WriteFile(u"C:\\Drivers\\B\\zrshared.dll", "shared");
    DRVAPI api(0, 0, false);
    ASSERT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, u"C:\\Drivers\\A\\a.inf"), 1);
    ASSERT_EQ(api.UpdatePnpDriver(kScannerBId, u"C:\\Drivers\\B\\b.inf"), 1);
  }

  testing::FreshMachineRoot root_;
};

TEST_F(DeviceRemovalTest, ImageDriverRemovalKeepsWhatAnotherDeviceUses) {
  InstallBoth();
  DRVAPI api(0, 0, false);
  // The in-use data is loaded while both drivers are still installed, and the same object carries
  // it through to RemoveFilesNotInUse.
  ASSERT_EQ(api.LoadFileInUsed(u"Image", false, 0), 1);
  ASSERT_EQ(api.UninstallDriver(u"ZR Scanner A", u"", testing::kScannerHardwareId, 0), 1);
  EXPECT_EQ(api.RemoveFilesNotInUse(0), 0);

  EXPECT_FALSE(IsDevicePresent(testing::kScannerId));
  EXPECT_TRUE(IsDevicePresent(kScannerB));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\ScanA\\zrA.dll")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\ScanA"))) << "an emptied folder goes";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\Common\\zrshared.dll"))) << "B still uses it";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\ScanB\\zrB.dll")));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem0.inf"))) << "pnputil took A's package";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem1.inf")));
  // A single line proves that pnputil ran once, for A's package alone. Its arguments are separated
  // by tabs, and the INF is given without a path.
  EXPECT_EQ(ReadAll(root_.Map(u"C:\\Recorder\\pnputil.txt")), "-f\t-d\toem0.inf\n") << "the bare name from Windows 7 on";
}

// What the removal writes to the debugger for a driver file it deletes, and for one in use that it
// leaves to the restart: the deletion's own lines, as every other deletion by path writes them (the
// INF reading gives the file's name in small letters).
struct TraceRow {
  const char* name;
  bool in_use;
  std::vector<std::string> lines;
};

// Both rows begin with the same two lines; a file in use adds a third, which puts its deletion off
// to the restart.
const TraceRow kTraceRows[] = {
    {"deleted",
     false,
     {"Removing [C:\\Program Files\\Oramek\\ScanA\\zra.dll]",
      "QVAPI::DeleteFile - [C:\\Program Files\\Oramek\\ScanA\\zra.dll]"}},
    {"in_use",
     true,
     {"Removing [C:\\Program Files\\Oramek\\ScanA\\zra.dll]",
      "QVAPI::DeleteFile - [C:\\Program Files\\Oramek\\ScanA\\zra.dll]",
      "WINNT - file is in use, set the flag to delete it when system reboot"}},
};

// The parameter is an index into kTraceRows, so the fixture's machine is set up anew for each row.
class DeviceRemovalTrace : public DeviceRemovalTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DeviceRemovalTrace, EachDriverFileDeletionIsTraced) {
  const TraceRow& row = kTraceRows[GetParam()];
  constexpr char16_t kFile[] = u"C:\\Program Files\\Oramek\\ScanA\\zrA.dll";
  // Debug output is switched on in the registry first; the log is reset and opened again further
  // down, just before the lines are captured.
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"Software\\Oramek Sulve\\deployer", u"Debug", 1, kKeyWrite);
  InstallBoth();
  DRVAPI api(0, 0, false);
  ASSERT_EQ(api.LoadFileInUsed(u"Image", false, 0), 1);
  ASSERT_EQ(api.UninstallDriver(u"ZR Scanner A", u"", testing::kScannerHardwareId, 0), 1);
  // The file is held from after the uninstall until the test ends, so it is in use during the
  // deletion and still there for the last check.
  std::optional<FileInUse> held;
  if (row.in_use)
    held.emplace(kFile);
  ResetDebugLog();
  InitDebugLog(u"deployer", 0);
  std::vector<std::string> lines;
  {
    DebugCapture capture;
    api.RemoveFilesNotInUse(0);
    // The lines from the file's own "Removing" up to the next entry's.
    bool in = false;
    for (const std::string& line : capture.Lines()) {
      // Drops the first 24 characters, which stand before the message text; a shorter line is kept
      // whole.
      const std::string text = line.size() >= 24 ? line.substr(24) : line;
      // The stop is tested before the start is set, so the file's own Removing line opens the
      // range instead of ending it. The next Removing entry, with or without a plus sign, closes
      // it.
      if (in && (text.rfind("Removing [", 0) == 0 || text.rfind("+Removing", 0) == 0))
        break;
      in = in || text == row.lines.front();
      if (in)
        lines.push_back(text);
    }
  }
  ResetDebugLog();
  EXPECT_EQ(lines, row.lines);
  // A held file must still exist after the call, and a free one must be gone.
  EXPECT_EQ(fs::exists(root_.Map(kFile)), row.in_use);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceRemovalTrace, ::testing::Range(size_t{0}, std::size(kTraceRows)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so a new row's name has to keep to
                           // that.
                           return kTraceRows[info.param].name;
                         });

// The driver's folder below Program Files is reached, at the removal, through another user's link to
// System32: the empty folder of the same name there stays and nothing is put off to the restart (the
// same removal on plain folders, where the emptied folder goes, is the test above).
TEST_F(DeviceRemovalTest, EmptiedImageFoldersAreRemovedOnlyWithoutALinkOnTheWay) {
  const fs::path system32 = root_.Map(u"C:\\Windows\\System32");
  // An empty folder with the same name as A's own; a removal that followed the link would find it
  // and could delete it.
  fs::create_directories(system32 / "ScanA");
  InstallBoth();
  DRVAPI api(0, 0, false);
  ASSERT_EQ(api.LoadFileInUsed(u"Image", false, 0), 1);
  ASSERT_EQ(api.UninstallDriver(u"ZR Scanner A", u"", testing::kScannerHardwareId, 0), 1);
  const fs::path vendor = root_.Map(u"C:\\Program Files\\Oramek");
  // The swap happens between the uninstall and the file removal, so the paths already recorded for
  // A now lead into System32.
  fs::rename(vendor, vendor.parent_path() / "Oramek.away");
  fs::create_directory_symlink(system32, vendor);
  api.RemoveFilesNotInUse(0);
  EXPECT_TRUE(fs::is_directory(system32 / "ScanA"));
  EXPECT_TRUE(PendingRestartOperations().empty());
  // Carrying out the restart shows that no delayed deletion removes the folder either.
  ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(system32 / "ScanA"));
}

TEST_F(DeviceRemovalTest, UninstallDriverNeedsTheHardwareIdAndTheName) {
  InstallBoth();
  DRVAPI api(0, 0, false);
  // A call that selects nothing still returns 1, so the result alone does not show a removal; the
  // presence check below does.
  EXPECT_EQ(api.UninstallDriver(u"ZR Scanner A", u"", u"", 0), 1) << "no hardware id: nothing removed";
  EXPECT_EQ(api.UninstallDriver(u"ZR Scanner A", u"Another Name", testing::kScannerHardwareId, 0), 1);
  EXPECT_TRUE(IsDevicePresent(testing::kScannerId));
  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\setupapi", kKeyAllAccess, &armed);
  armed.SetDword(u"DIF_REMOVE", ERROR_ACCESS_DENIED);
  // The name in capitals still selects the device: the removal is attempted, and its refusal turns
  // the result into 0.
  EXPECT_EQ(api.UninstallDriver(u"ZR Scanner A", u"ZR SCANNER A", testing::kScannerHardwareId, 0), 0);
  EXPECT_EQ(api.UninstallDevice(u"ZR Scanner A"), 0);
  armed.DeleteValue(u"DIF_REMOVE");
  EXPECT_EQ(api.UninstallDevice(u"ZR Scanner A"), 1);
  // The device is gone by now. UninstallDevice thus tells three outcomes apart: 1 for removed, 0
  // for a failed removal and -1 for no device of that name.
  EXPECT_EQ(api.UninstallDevice(u"ZR Scanner A"), -1);
}

TEST_F(DeviceRemovalTest, SoftwareDevicesOfWindows8AndLaterLeaveThroughTheUpdater) {
  // All four rows expect the same outcome, a removed device. In three of them DiUninstallDevice is
  // set to fail, so that failure must not keep the device in place.
  const struct {
    const char* name;
    SystemInfo system;
    const char16_t* id;
    bool arm_updater;
  } cases[] = {
      {"Windows 10, SWD", SystemInfo::Windows10x64(), testing::kSoftwareDeviceId, false},
      {"Windows 10, SWD, updater fails", SystemInfo::Windows10x64(), testing::kSoftwareDeviceId, true},
      {"Windows 10, lower-case swd", SystemInfo::Windows10x64(), u"swd\\DAFWSDProvider\\uuid:1", true},
      {"Windows 7, SWD", SystemInfo::Windows7x64(), testing::kSoftwareDeviceId, true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // Each row gets its own machine, so neither the nodes nor an armed failure of one row reaches
    // the next.
    testing::FreshMachineRoot root;
    ASSERT_EQ(WriteSystemInfo(c.system), 0u);
    testing::AddNode({c.id, {u"PnPX_Device"}, u"", {}});
    SetPnpxAssociation(c.id);
    RegKey armed;
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\newdev", kKeyAllAccess, &armed);
    if (c.arm_updater) armed.SetDword(u"DiUninstallDevice", ERROR_ACCESS_DENIED);
    DRVAPI api(0, 0, false);
    EXPECT_EQ(api.RemoveDeviceByDeviceInstanceId(c.id, 0), 1);
    // The association has to go along with the device node, so both are checked after the one
    // call.
    EXPECT_FALSE(HasPnpxAssociation(c.id));
    EXPECT_FALSE(IsDevicePresent(c.id));
    EXPECT_EQ(api.RemoveDeviceByDeviceInstanceId(c.id, 0), 0) << "nothing matches any more";
  }
}

}  // namespace
}  // namespace zr::installer::engine
