/*
 * Calls the single removal steps directly and checks for each its return value, its tree row and
 * the engine requests it sends. The fixture connects one client to a scripted peer; tests make a
 * RemovalSteps from it with the settings they need and use NewRequests to see what was sent since
 * the last look. Steps return 1 for removed and 0 for failed, and a printer driver may also give
 * -1 for left in place. The peer only answers and deletes nothing, so files that go were removed
 * by the uninstaller's own code.
 */
#include "installer/uninstall/removal/removal_steps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "installer/common/uninstinfo.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "installer/uninstall/removal/tests/removal_test_support.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

// Appears in the requests in decimal, as SETHWND 65568.
constexpr WindowHandle kPage = 0x10020;

class RemovalStepsTest : public ::testing::Test {
 protected:
  RemovalStepsTest() {
    testing::InstallEnginePeer(u"C:\\Sweeper");
    // The failing cases stand before the closing *, which would otherwise answer them with
    // success.
    testing::WriteEnginePeerScript(R"(when SETHWND*
reply 0 0 ""
when RMVPRN -p "Bad"*
reply 1 1801 "RMVPRN failed"
when REMOVECMDARP -m "Broken"
reply 1 1603 "REMOVECMDARP failed"
when RMVDRV*
reply 1 0 "RMVDRV successful"
when *
reply 1 0 "done"
)");
    PKGAPI::SetEngineFolder(u"C:\\Sweeper");
    engine = std::make_unique<PKGAPI>();
  }
  ~RemovalStepsTest() override {
    // QUIT is sent while the peer's folder is still set; the machine root, declared first, goes
    // last.
    engine.reset();
    PKGAPI::SetEngineFolder({});
  }
  // The settings of a removal that keeps the status monitor's file.
  static RemovalSettings RetainingTheMonitor() {
    RemovalSettings settings;
    settings.page = kPage;
    settings.os_code = 24;
    settings.retain_files = u"ZRSTM.dll";
    return settings;
  }

  // Returns what was logged after the previous call and moves the mark to the end. A call whose
  // result is dropped just sets the starting point.
  std::vector<std::string> NewRequests() {
    const auto all = testing::EnginePeerRequests();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Each call makes a new object on the shared engine and tree, so rows from earlier calls stay in
  // the tree and tests look at the last one.
  RemovalSteps Steps(int os_code) {
    RemovalSettings settings;
    settings.page = kPage;
    settings.os_code = os_code;
    // The scanner model whose Add/Remove Programs key RemoveWiaDriver deletes along with the
    // driver.
    settings.wia_models = {u"Oramek VS-2100 Scanner"};
    return RemovalSteps(*engine, tree, settings);
  }

  testing::FreshMachineRoot root;
  std::unique_ptr<PKGAPI> engine;
  RecordingTree tree;
  size_t seen_ = 0;
};

TEST_F(RemovalStepsTest, APrinterGoesWithItsDevicesOnNewerWindows) {
  PrinterItem printer;
  printer.name = u"Büro 1";
  printer.wszContainerId = u"{C1}";
  printer.wszDeviceInstanceId = u"SWD\\PRINTENUM\\{A}";
  printer.wszQueueDeviceInstanceId = u"SWD\\PRINTENUM\\{Q}";
  printer.wszParentDeviceInstanceId = u"USB\\VID_1&PID_2\\3";
  struct Case {
    int os_code;
    std::vector<std::string> requests;
  } cases[] = {
      {24,
       {R"(RMVPRN -p "Büro#\1")", R"(SETUPDIREMOVEDEVICE -diid "SWD\PRINTENUM\{A}")",
        R"(SETUPDIREMOVEDEVICE -diid "SWD\PRINTENUM\{Q}")",
        R"(SETUPDIREMOVEDEVICE -diid "USB\VID_1&PID_2\3")"}},
      {23, {R"(RMVPRN -p "Büro#\1")", R"(SETUPDIREMOVEDEVICE -diid "SWD\PRINTENUM\{A}")"}},
  };
  NewRequests();
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Steps(c.os_code).InstallPrinter(printer, 7), 1);
    EXPECT_EQ(NewRequests(), c.requests) << c.os_code;
    EXPECT_EQ(printer.status, 1);
    EXPECT_EQ(tree.rows.back().text, "DeletePrinter... Büro 1");
    // The 7 passed to InstallPrinter comes back unchanged as the new row's parent.
    EXPECT_EQ(tree.rows.back().parent, 7u);
    EXPECT_EQ(tree.rows.back().image, kImageDone);
  }
  PrinterItem bad;
  bad.name = u"Bad";
  bad.wszContainerId = u"{C2}";
  // A device that 24 would remove, so its absence from the requests shows that the failed RMVPRN
  // ended the step.
  bad.wszDeviceInstanceId = u"X";
  EXPECT_EQ(Steps(24).InstallPrinter(bad, 7), 0);
  EXPECT_EQ(NewRequests(), std::vector<std::string>{R"(RMVPRN -p "Bad")"}) << "its devices stay";
  EXPECT_EQ(tree.rows.back().image, kImageFailed);
}

TEST_F(RemovalStepsTest, ScannersProductsAndDevices) {
  RegKey arp;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oramek VS-2100 Scanner",
              kKeyAllAccess, &arp);
  ScannerItem scanner;
  // `name` stays empty, so the friendly name is sent for both -d and -p. It also equals the entry
  // in wia_models, which is what makes the registry key above go.
  scanner.wszFriendlyName = u"Oramek VS-2100 Scanner";
  scanner.wszHardwareId = u"USB\\VID_1234&PID_0001";
  ArpProductItem utility, broken;
  utility.name = u"Oramek Utility";
  utility.wszRemoveOptions = u"/quiet";
  // Has no remove options, so its request carries no -arprmvopt.
  broken.name = u"Broken";
  WsdDeviceItem device;
  device.name = u"Oramek MF (WSD)";
  device.wszDeviceInstanceId = u"SWD\\DAFWSDProvider\\uuid:1";
  NewRequests();
  RemovalSteps steps = Steps(24);
  // A parent of 0 means no tree row is added; RemoveWsdDevice below gets 3 and adds one.
  EXPECT_EQ(steps.RemoveWiaDriver(scanner, 0), 1);
  EXPECT_EQ(steps.RemoveArpProduct(utility), 1);
  EXPECT_EQ(steps.RemoveArpProduct(broken), 0);
  EXPECT_EQ(steps.RemoveWsdDevice(device, 3), 1);
  // The page is sent before RMVWIA and before each REMOVECMDARP, but not before
  // SETUPDIREMOVEDEVICE.
  const std::vector<std::string> expected = {
      "SETHWND 65568",
      R"(RMVWIA -d "Oramek VS-2100 Scanner" -p "Oramek VS-2100 Scanner" -hid "USB\VID_1234&PID_0001")",
      "SETHWND 65568",
      R"(REMOVECMDARP -m "Oramek Utility" -arprmvopt "/quiet")",
      "SETHWND 65568",
      R"(REMOVECMDARP -m "Broken")",
      R"(SETUPDIREMOVEDEVICE -diid "SWD\DAFWSDProvider\uuid:1")",
  };
  EXPECT_EQ(NewRequests(), expected);
  // Open returns 0 on success, so any other value means the key is gone.
  EXPECT_NE(RegKey(RegRoot::kLocalMachine)
                .Open(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oramek VS-2100 Scanner",
                      kKeyRead, &arp),
            0u)
      << "the scanner model's own Add/Remove Programs key goes with it";
  ASSERT_EQ(tree.rows.size(), 1u) << "only the device step had a parent";
  EXPECT_EQ(tree.rows[0].text, "Oramek MF (WSD)");
  EXPECT_EQ(tree.rows[0].image, kImageDone);
}

TEST_F(RemovalStepsTest, ADriverGoesOnlyWhenNoOtherPrinterUsesIt) {
  AddSpooledPrinter(u"Stays", u"Oramek PCL6");
  NewRequests();
  RemovalSteps steps = Steps(24);
  // The list names the printers this run has removed. "Stays" uses the driver and is not in it, so
  // it is another printer's driver: -1, no row and no request.
  EXPECT_EQ(steps.InstallPrinterDriver(u"Oramek PCL6", {u"Gone"}, 5), -1)
      << "left in place for another printer";
  EXPECT_TRUE(tree.rows.empty());
  // Now the printer still using the driver is one that should be gone, which counts as a failure:
  // 0 and a failed row, but still no request.
  EXPECT_EQ(steps.InstallPrinterDriver(u"Oramek PCL6", {u"Stays"}, 5), 0)
      << "a removed printer is still there";
  ASSERT_EQ(tree.rows.size(), 1u);
  EXPECT_EQ(tree.rows[0].image, kImageFailed);
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_EQ(steps.InstallPrinterDriver(u"Oramek Other", {u"Gone"}, 5), 1);
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"SETHWND 65568", R"(RMVDRV -d "Oramek Other" -rmdp)"}));
  DriverEntry entry;
  entry.wszName = u"Oramek PCL6";
  // InstallDriver goes ahead although "Stays" still uses this driver; the check for printers
  // belongs to InstallPrinterDriver.
  EXPECT_EQ(steps.InstallDriver(entry, u"Windows x64", 0), 1);
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{
                               "SETHWND 65568", R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)"}));
}

// The status-monitor files a driver removal would take are backed up first; when every backup folder
// is refused (the temp folder open to everyone's renames, and a file where the protected one goes)
// they have no copy, and the driver stays.
TEST_F(RemovalStepsTest, ADriverWhoseMonitorFilesHaveNoBackupStays) {
  // Lies in the x64 driver folder and bears the name in retain_files, so removing the Windows x64
  // driver has to back it up first.
  const auto monitor = root.WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll", "monitor");
  const std::filesystem::path temp = root.Map(u"C:\\ProgramData\\temp");
  DriverEntry entry;
  entry.wszName = u"Oramek PCL6";
  for (const bool refused : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(refused ? "backup folder refused" : "backup folder sound");
    // Both places for a backup are cleared, since the row before may have left a folder or a file
    // in them.
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    std::filesystem::permissions(temp,
                                 refused ? std::filesystem::perms::all : std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::remove_all(root.Map(u"C:\\Windows\\RezovuDidozod"));
    // A plain file under the folder's name keeps the second backup folder from being made.
    // Together with the temp folder open to everyone this leaves no place for the copy.
    if (refused)
      root.WriteFile(u"C:\\Windows\\RezovuDidozod", "in the way");
    NewRequests();
    RemovalSteps steps(*engine, tree, RetainingTheMonitor());
    EXPECT_EQ(steps.InstallDriver(entry, u"Windows x64", 0), refused ? 0 : 1);
    const std::vector<std::string> removal = {"SETHWND 65568",
                                              R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)"};
    // The refusal comes before anything is sent, so the engine never starts on the driver.
    EXPECT_EQ(NewRequests(), refused ? std::vector<std::string>{} : removal);
    EXPECT_TRUE(std::filesystem::is_regular_file(monitor));
  }
}

// Another user made the shared temp folder first (or opened it to everyone's renames): the copies
// go to the uninstaller's own folder where only administrators write, and the driver is removed.
// Making the folder another user's needs root.
TEST_F(RemovalStepsTest, ADriverIsRemovedWhateverAnotherUserMadeOfTheSharedTempFolder) {
  namespace fs = std::filesystem;
  const std::u16string kMonitor = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll";
  const fs::path temp = root.Map(u"C:\\ProgramData\\temp");
  DriverEntry entry;
  entry.wszName = u"Oramek PCL6";
  // The first row alone may use the shared temp folder. The second fails on its mode, the third on
  // mode and owner, and the fourth on its owner although others cannot write there.
  const struct {
    const char* what;
    fs::perms mode;
    bool another_users;
  } cases[] = {
      {"ours", fs::perms::owner_all, false},
      {"open to everyone's renames", fs::perms::all, false},
      {"made first by another user", fs::perms::all, true},
      {"made first by another user, closed to others", fs::perms::owner_all | fs::perms::group_read, true},
  };
  zr::testing::LeftOutRows left_out;
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    if (c.another_users && geteuid() != 0) {
      // The row is noted and skipped, so that the others still run without root.
      left_out.Add(c.what, "needs root to give the folder to another user (CI runs as root)");
      continue;
    }
    fs::remove_all(temp);
    fs::create_directories(temp);
    fs::permissions(temp, c.mode, fs::perm_options::replace);
    if (c.another_users) {
      // Any user other than the one running the test would do.
      ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
    }
    const auto monitor = root.WriteFile(kMonitor, "monitor");
    NewRequests();
    RemovalSteps steps(*engine, tree, RetainingTheMonitor());
    EXPECT_EQ(steps.InstallDriver(entry, u"Windows x64", 0), 1);
    EXPECT_EQ(NewRequests(),
              (std::vector<std::string>{"SETHWND 65568",
                                        R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)"}));
    EXPECT_TRUE(fs::is_regular_file(monitor));
    // True for the first row only; the other three expect the folder under C:\Windows.
    const bool shared = c.mode == fs::perms::owner_all && !c.another_users;
    const std::u16string backup = RezovuDidozodBackupFolder();
    EXPECT_EQ(backup, shared ? u"C:\\ProgramData\\temp\\RezovuDidozod" : u"C:\\Windows\\RezovuDidozod");
    struct stat info {};
    // lstat does not follow links, so S_ISDIR holds only for a real folder and not for a link to
    // one.
    ASSERT_EQ(lstat(root.Map(backup).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    // 077 covers the group's and others' bits: a mode of 0700 gives 0, while 0750 would give 050
    // and fail.
    EXPECT_EQ(info.st_mode & 077, 0u) << "the backup folder is ours alone";
    // Removed so that the next row cannot pass on a folder this one left; the temp folder is
    // cleared at the top of the loop.
    fs::remove_all(root.Map(u"C:\\Windows\\RezovuDidozod"));
  }
  // The rows that ran have had their say; a failure among them stays a failure.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

TEST_F(RemovalStepsTest, FontsCountAsRemovedOnlyWhenNoRecordIsLeft) {
  const auto font = root.WriteFile(u"C:\\Windows\\Fonts\\OramekSans.ttf", "font");
  installer::UNINSTINFO records(nullptr, u"VhInst32\\FONTS", u"SOFTWARE\\Oramek Sulve");
  // The record is the only thing that names the font file. The FontProductItem below is empty, so
  // UninstallRecords has to find the file through the records under this key.
  records.AddUninstInfo(installer::UNINSTINFO::kFile, u"C:\\Windows\\Fonts\\OramekSans.ttf", 0, u"Fonts");
  FontProductItem fonts;
  EXPECT_EQ(Steps(24).UninstallRecords(fonts), 1);
  EXPECT_FALSE(std::filesystem::exists(font));
  // No earlier call has moved the mark, so this covers every request since the engine started.
  EXPECT_TRUE(NewRequests().empty()) << "fonts go through their records, not the engine";
}

}  // namespace
}  // namespace zr::sweeper
