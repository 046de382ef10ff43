/*
 * Installs drivers for a plug-and-play scanner on a fresh machine root and checks what an update
 * leaves behind: registry values, copied files, the OEM name of the INF and its place in the
 * driver store. The fixture adds the device and writes a matching package before each test, so an
 * update can run at once. Later calls within a test build on the state of earlier ones, such as a
 * driver already installed or an OEM name already taken. The last test needs no device and runs
 * the OEM naming from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/driver_update.h"
#include "platform/registry/registry.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr {
namespace {

// Enumerator, device id and instance id make up the path below Enum. NodeValue reads from here, so
// it has to name the node that AddScannerMachine makes.
constexpr char16_t kScannerNode[] = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F5A1&PID_0123&MI_01\\7&1A2B&0&0001";
// The letters mix German and Japanese, so a narrow code page lacking either would damage the text
// between the INF and the registry.
constexpr char16_t kDescription[] = u"ZR Scanner 100 für Büro スキャナ";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DriverUpdateTest : public ::testing::Test {
 protected:
  // The device has to exist before an update can match it. The package claims the same hardware id
  // and has version 6.1, which the later version checks compare against.
  void SetUp() override {
    testing::AddScannerMachine();
    inf_ = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Scan", testing::kScannerHardwareId, kDescription,
                                            u"6.1");
  }

  // The results of Open and GetString are dropped here; the tests read an empty string as a value
  // that is not there.
  std::u16string NodeValue(std::u16string_view name) {
    RegKey node;
    std::u16string value;
    RegKey(RegRoot::kLocalMachine).Open(kScannerNode, kKeyRead, &node);
    node.GetString(name, &value);
    return value;
  }

  // The node's Driver value, such as the class GUID followed by \0000, is the path of the driver
  // key below Class. It is read again on every call, so the key follows a new installation.
  RegKey DriverKey() {
    RegKey key;
    RegKey(RegRoot::kLocalMachine)
        .Open(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + NodeValue(u"Driver"), kKeyRead, &key);
    return key;
  }

  testing::FreshMachineRoot root_;
  std::u16string inf_;
};

TEST_F(DriverUpdateTest, InstallsTheDriverOntoTheMatchingDevice) {
  // Starts as true so that the false expected below must have been written by the call.
  bool reboot = true;
  // The id is given in lower case to show that matching it ignores case.
  ASSERT_EQ(UpdateDriverForPlugAndPlayDevices(0, u"usb\\vid_f5a1&pid_0123&mi_01", inf_, 0, &reboot), ERROR_SUCCESS);
  EXPECT_FALSE(reboot);

  EXPECT_EQ(NodeValue(u"Driver"), std::u16string(testing::kImageClassGuid) + u"\\0000");
  EXPECT_EQ(NodeValue(u"Class"), u"Image");
  // The node gets the short ASCII name, while the full kDescription arrives as FriendlyName in the
  // driver key.
  EXPECT_EQ(NodeValue(u"DeviceDesc"), u"ZR Scanner 100");
  EXPECT_EQ(NodeValue(u"Mfg"), u"Oramek Sulve");
  EXPECT_EQ(NodeValue(u"Service"), u"ZrUsd");
  const RegKey driver = DriverKey();
  std::u16string text;
  driver.GetString(u"InfPath", &text);
  EXPECT_EQ(text, u"oem0.inf");
  driver.GetString(u"DriverVersion", &text);
  EXPECT_EQ(text, u"6.1");
  driver.GetString(u"FriendlyName", &text);
  EXPECT_EQ(Utf16ToUtf8(text), Utf16ToUtf8(kDescription)) << "the INF's AddReg reaches the driver key";
  RegKey data;
  ASSERT_EQ(driver.Open(u"DeviceData", kKeyRead, &data), ERROR_SUCCESS);

  EXPECT_EQ(ReadFile(root_.Map(u"C:\\Windows\\System32\\zrscan.dll")), "scanner driver");
  EXPECT_EQ(ReadFile(root_.Map(u"C:\\Windows\\System32\\zrusd.dll")), "still image driver");
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\escaped.dll"))) << "a copy entry with .. is skipped";
  // The INF is kept twice, under its OEM name and in the driver store, and both copies must equal
  // the package's bytes.
  EXPECT_EQ(ReadFile(root_.Map(u"C:\\Windows\\inf\\oem0.inf")), ReadFile(root_.Map(inf_)));
  std::u16string stored;
  ASSERT_EQ(SetupGetInfDriverStoreLocation(u"oem0.inf", &stored), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(root_.Map(stored)), ReadFile(root_.Map(inf_)));
  RegKey other;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\ORAMEKMF_100\\7&1A2B&0&USB001", kKeyRead, &other),
            ERROR_SUCCESS);
  // The return code is what counts here, because text still holds the friendly name read earlier.
  EXPECT_EQ(other.GetString(u"Driver", &text), ERROR_FILE_NOT_FOUND) << "a device without the id keeps its state";
}

// The INF's destination folder below System32 is a link to another user's folder: the update fails
// and nothing lands there; on a plain folder (made when missing) the driver files arrive.
TEST_F(DriverUpdateTest, ADestinationFolderThatIsALinkReceivesNoDriverFile) {
  // The package's files go to "11,Oramek" (System32\Oramek) instead of System32 itself.
  const fs::path inf = root_.Map(inf_);
  std::string bytes = ReadFile(inf);
  // The INF is UTF-16 with the low byte first, so the search works on bytes. The 17 characters of
  // DefaultDestDir=11 take 34 bytes, and the length is passed because the literal holds zeros. The
  // literal is split before each 1, as \0 followed by 1 would be read as one octal escape.
  const std::string from("D\0e\0f\0a\0u\0l\0t\0D\0e\0s\0t\0D\0i\0r\0=\0" "1\0" "1\0", 34);
  // The added text has seven characters and so 14 bytes, with the length given for the same
  // reason.
  const std::string to = from + std::string(",\0O\0r\0a\0m\0e\0k\0", 14);
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, from.size(), to);
  // The temporary stream closes at the end of this statement, so the whole INF is on disk before
  // an update reads it.
  std::ofstream(inf, std::ios::binary | std::ios::trunc) << bytes;

  const fs::path destination = root_.Map(u"C:\\Windows\\System32") / "Oramek";
  const fs::path theirs = root_.Map(u"C:\\Users\\Public") / "Grüße";
  fs::create_directories(theirs);
  for (const bool linked : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(linked ? "a link to another user's folder" : "plain folder");
    // remove_all deletes a link itself and does not follow it, so the other user's folder survives
    // the change between passes.
    fs::remove_all(destination);
    if (linked) fs::create_directory_symlink(theirs, destination);
    // Force is needed for a pass that follows a successful one, as the same INF would otherwise
    // end in ERROR_NO_MORE_ITEMS.
    const uint32_t error = UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, INSTALLFLAG_FORCE, nullptr);
    // Checked before the branch, so it holds for the plain folder as well as for the link.
    EXPECT_TRUE(fs::is_empty(theirs));
    if (linked) {
      EXPECT_EQ(error, ERROR_ACCESS_DENIED);
      continue;
    }
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(destination / "zrscan.dll"), "scanner driver");
    EXPECT_EQ(ReadFile(destination / "zrusd.dll"), "still image driver");
  }
}

TEST_F(DriverUpdateTest, SameDriverNeedsForceAndANewerOneDoesNot) {
  ASSERT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, 0, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, 0, nullptr), ERROR_NO_MORE_ITEMS);
  // Read straight after the failing call, before another call can replace the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, INSTALLFLAG_FORCE, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(NodeValue(u"Driver"), std::u16string(testing::kImageClassGuid) + u"\\0000") << "the key is reused";

  const std::u16string newer = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Newer",
                                                                testing::kScannerHardwareId, u"Newer", u"6.1.0.10");
  ASSERT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, newer, 0, nullptr), ERROR_SUCCESS);
  std::u16string text;
  DriverKey().GetString(u"InfPath", &text);
  EXPECT_EQ(text, u"oem1.inf");
  DriverKey().GetString(u"DriverVersion", &text);
  EXPECT_EQ(text, u"6.1.0.10");
}

TEST_F(DriverUpdateTest, ReportsWhyNothingWasInstalled) {
  const std::u16string other = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Other",
                                                                u"USB\\VID_F5A1&PID_0777", u"Other", u"1.0");
  // The node is made without being marked present, so its hardware id is known to the registry but
  // belongs to no device that is there.
  CreateDeviceNode(u"USB\\VID_F5A1&PID_0999\\OLD", {u"USB\\VID_F5A1&PID_0999"});
  const struct {
    const char16_t* hardware_id;
    std::u16string inf;
    uint32_t flags;
    // The table separates an id that no present device has (ERROR_NO_SUCH_DEVINST) from a present
    // device that the INF does not list (ERROR_NO_COMPAT_DRIVERS): the INF in other names only
    // PID_0777, while the scanner is PID_0123.
    uint32_t error;
  } cases[] = {
      {testing::kScannerHardwareId, u"C:\\Drivers\\None\\zrscan.inf", 0, ERROR_FILE_NOT_FOUND},
      {u"USB\\VID_F5A1&PID_0777", other, 0, ERROR_NO_SUCH_DEVINST},
      {u"USB\\VID_F5A1&PID_0999", inf_, 0, ERROR_NO_SUCH_DEVINST},  // only an absent device has it
      {testing::kScannerHardwareId, other, 0, ERROR_NO_COMPAT_DRIVERS},
      {testing::kScannerHardwareId, inf_, 0x100, ERROR_INVALID_FLAGS},
      {u"", inf_, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, c.hardware_id, c.inf, c.flags, nullptr), c.error)
        << Utf16ToUtf8(c.hardware_id) << " " << Utf16ToUtf8(c.inf);
  }
  // After all rows the node has no driver and no OEM name was taken, so a refused update leaves
  // neither behind.
  EXPECT_TRUE(NodeValue(u"Driver").empty());
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem0.inf")));
}

TEST_F(DriverUpdateTest, ArmedFaultsAndRestart) {
  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\newdev", kKeyAllAccess, &armed);
  // A value named after the function with .Unforced fails calls without INSTALLFLAG_FORCE and lets
  // forced ones through; the bare function name, set further down, fails a forced call too. The
  // data is the error returned.
  armed.SetDword(u"UpdateDriverForPlugAndPlayDevices.Unforced", ERROR_GEN_FAILURE);
  armed.SetDword(u"RebootRequired", 1);
  bool reboot = false;
  EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, 0, &reboot), ERROR_GEN_FAILURE);
  EXPECT_TRUE(NodeValue(u"Driver").empty());
  EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, INSTALLFLAG_FORCE, &reboot),
            ERROR_SUCCESS);
  EXPECT_TRUE(reboot);
  armed.SetDword(u"UpdateDriverForPlugAndPlayDevices", ERROR_ACCESS_DENIED);
  EXPECT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, INSTALLFLAG_FORCE, &reboot),
            ERROR_ACCESS_DENIED);
  // RebootRequired is still set and reboot was true after the previous call, so a failing call
  // must itself write false.
  EXPECT_FALSE(reboot);
}

TEST_F(DriverUpdateTest, OemInfIsSharedAndRemovable) {
  ASSERT_EQ(UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf_, 0, nullptr), ERROR_SUCCESS);
  std::u16string path, name;
  // The update has already copied this INF, so copying the same bytes again must find oem0.inf and
  // not take a new name.
  ASSERT_EQ(SetupCopyOEMInf(inf_, &path, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"oem0.inf") << "the same bytes keep their OEM name";
  std::u16string guid, class_name;
  ASSERT_EQ(SetupGetINFClass(path, &guid, &class_name), ERROR_SUCCESS);
  EXPECT_EQ(guid, testing::kImageClassGuid);
  EXPECT_EQ(class_name, u"Image");

  // Without the force flag the scanner that uses the INF blocks its removal. A name with a path in
  // it is refused even with the flag.
  EXPECT_EQ(SetupUninstallOEMInf(u"oem0.inf", 0), ERROR_INF_IN_USE_BY_DEVICES);
  EXPECT_EQ(SetupUninstallOEMInf(u"..\\oem0.inf", SUOI_FORCEDELETE), ERROR_INVALID_NAME);
  std::u16string stored;
  // Ask for the store folder while the INF is installed: after the removal the same lookup gives
  // ERROR_NOT_FOUND.
  ASSERT_EQ(SetupGetInfDriverStoreLocation(u"oem0.inf", &stored), ERROR_SUCCESS);
  // The upper-case name must remove oem0.inf, so the name is matched without regard to case.
  ASSERT_EQ(SetupUninstallOEMInf(u"OEM0.INF", SUOI_FORCEDELETE), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(root_.Map(path)));
  EXPECT_FALSE(fs::exists(root_.Map(stored)));
  EXPECT_EQ(SetupGetInfDriverStoreLocation(u"oem0.inf", &stored), ERROR_NOT_FOUND);
  EXPECT_EQ(SetupUninstallOEMInf(u"oem0.inf", SUOI_FORCEDELETE), ERROR_FILE_NOT_FOUND);
}


// Two installations copying their INFs at the same moment: each INF gets an OEM name of its own,
// and each name holds the INF it was given; the same INF again keeps its name.
TEST(OemInf, TwoInstallationsAtOnceNeverShareAName) {
  testing::FreshMachineRoot root;
  // The test's own thread takes INFs 0 to 24 and the other one 25 to 49.
  constexpr int kEach = 25;
  // The file name is the same for all packages, so it cannot help to keep them apart.
  const auto inf_of = [](int i) { return u"C:\\Pkg\\" + Utf8ToUtf16(std::to_string(i)) + u"\\drv.inf"; };
  // The package number in the comment line makes the bytes differ. Equal bytes would rightly share
  // one OEM name and spoil the count of names.
  const auto text_of = [](int i) {
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n; package " + std::to_string(i) + "\r\n";
  };
  for (int i = 0; i < 2 * kEach; ++i)
    root.WriteFile(inf_of(i), text_of(i));
  // Sized in full beforehand: the threads write to separate elements and the vector never
  // reallocates, so no lock is needed.
  std::vector<std::u16string> names(2 * kEach);
  // Both threads may count a failure at the same moment, hence the atomic. The check itself waits
  // until they are done.
  std::atomic<int> failures{0};
  const auto install = [&](int first) {
    for (int i = first; i < first + kEach; ++i) {
      std::u16string path;
      if (SetupCopyOEMInf(inf_of(i), &path, &names[i]) != ERROR_SUCCESS)
        ++failures;
    }
  };
  std::thread other(install, kEach);
  install(0);
  // names may be read from here on, once the other thread has stopped writing to it.
  other.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size()) << "two INFs got one name";
  for (int i = 0; i < 2 * kEach; ++i) {
    std::ifstream in(root.Map(u"C:\\Windows\\inf\\" + names[i]), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text_of(i)) << U8(names[i]);
  }
  std::u16string path, again;
  ASSERT_EQ(SetupCopyOEMInf(inf_of(7), &path, &again), ERROR_SUCCESS);
  EXPECT_EQ(again, names[7]) << "the same bytes keep their OEM name";
}

}  // namespace
}  // namespace zr
