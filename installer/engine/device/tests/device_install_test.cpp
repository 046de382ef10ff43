/*
 * Runs DRVAPI's driver update and root device creation against a fresh machine root and checks the
 * return codes, the registry and the messages sent to the caller's window. The fixture first adds
 * the scanner's nodes and writes two driver packages, one for the USB scanner and one for a root
 * device. Failures are provoked by values under the Armed registry key or by hiding a system entry
 * point. Messages collect in a recorder, and Received turns them into tuples that can be compared
 * in order.
 */
#include <gtest/gtest.h>

#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "platform/loader/system_modules.h"
#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/ui/message_recorder.h"

namespace zr::installer::engine {
namespace {

// The umlaut and the Japanese letters would not both survive a narrowing to a usual 8-bit code
// page, so the later FriendlyName check also covers the text path.
constexpr char16_t kName[] = u"ZR Scanner 100 für Büro スキャナ";

// The result of Open is dropped, so a key that is missing does not stop the test here but shows up
// in the comparison that reads from it.
RegKey Key(std::u16string_view path) {
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead, &key);
  return key;
}

std::u16string Text(const RegKey& key, std::u16string_view name) {
  std::u16string text;
  key.GetString(name, &text);
  return text;
}

class DeviceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::AddScannerMachine();
    usb_inf_ = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Usb", testing::kScannerHardwareId, kName, u"6.1");
    root_inf_ = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Net", u"ZR_SCANNER_100", kName, u"6.1");
  }

  // Status lines (kind, status, text) and other messages (number, low, high) as they arrived.
  std::vector<std::tuple<uint32_t, uint16_t, uint16_t, std::u16string>> Received() {
    std::vector<std::tuple<uint32_t, uint16_t, uint16_t, std::u16string>> out;
    for (const auto& m : recorder_.Messages()) {
      std::u16string text;
      // Two bytes form one UTF-16 unit, low byte first: 0x5A 0x00 gives Z. The bound ignores an
      // odd last byte, and the text ends at the first zero unit.
      for (size_t i = 0; i + 1 < m.bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(m.bytes[i] | (m.bytes[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
      }
      // The wparam is split in halves, so 0xFFFF001F becomes 31 and 0xFFFF. For WM_UNINST_INFO the
      // text slot holds the lparam in decimal, so an lparam of 1 is compared as the text 1.
      out.emplace_back(m.message, LowWord(static_cast<uint32_t>(m.wparam)), HighWord(static_cast<uint32_t>(m.wparam)),
                       m.message == WM_UNINST_INFO ? Utf8ToUtf16(std::to_string(m.lparam)) : text);
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the machine root exists before
  // the recorder and outlives it.
  testing::FreshMachineRoot root_;
  testing::ui::MessageRecorder recorder_{true};
  std::u16string usb_inf_, root_inf_;
};

TEST_F(DeviceInstallTest, UpdatesTheDriverAndForcesItWhenTheSameIsThere) {
  DRVAPI api(recorder_.window(), 0, false);
  ASSERT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 1);
  const RegKey node = Key(u"SYSTEM\\CurrentControlSet\\Enum\\" + std::u16string(testing::kScannerId));
  EXPECT_EQ(Text(node, u"Class"), u"Image");
  // The same driver again: the plain call fails, the forced one installs it.
  ASSERT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 1);

  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\newdev", kKeyAllAccess, &armed);
  // With this set the update still returns 1, but the last message must now be WM_UNINST_INFO with
  // an lparam of 1.
  armed.SetDword(u"RebootRequired", 1);
  ASSERT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 1);
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(Received().back(), std::make_tuple(WM_UNINST_INFO, uint16_t{0}, uint16_t{0}, std::u16string(u"1")));

  armed.SetDword(u"UpdateDriverForPlugAndPlayDevices", ERROR_ACCESS_DENIED);
  EXPECT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 0) << "both calls fail";
  armed.DeleteValue(u"UpdateDriverForPlugAndPlayDevices");
  // The armed failure has just been deleted, so the 0 expected here comes from the simulation flag
  // and not from a failing system call.
  DRVAPI simulated(recorder_.window(), 0, true);
  EXPECT_EQ(simulated.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 0);
  // Both spellings are hidden so that a lookup by either name finds nothing.
  ASSERT_TRUE(HideSystemEntry(u"newdev", "UpdateDriverForPlugAndPlayDevices"));
  ASSERT_TRUE(HideSystemEntry(u"newdev", "UpdateDriverForPlugAndPlayDevicesW"));
  EXPECT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, usb_inf_.c_str()), 0) << "newdev without the function";
}

TEST_F(DeviceInstallTest, CreatesARootDeviceForANetworkScanner) {
  DRVAPI api(recorder_.window(), 0, false);
  ASSERT_EQ(api.CreateRootDevice(root_inf_.c_str(), u"ZR Scanner 100", u"ScannerAddress", u"192.168.0.20"), 0u);
  ASSERT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  const RegKey node = Key(u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\IMAGE\\0000");
  // The model asked for is the plain ZR Scanner 100, while kName is longer, so this tells the
  // driver's friendly name apart from the model argument. Converting to UTF-8 keeps a failure
  // message readable.
  EXPECT_EQ(Utf16ToUtf8(Text(node, u"FriendlyName")), Utf16ToUtf8(kName)) << "the driver key's friendly name";
  // The device's Driver value names its subkey below Class; the name and address passed to
  // CreateRootDevice must land in DeviceData under that subkey.
  const RegKey data = Key(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + Text(node, u"Driver") + u"\\DeviceData");
  EXPECT_EQ(Text(data, u"ScannerAddress"), u"192.168.0.20");

  using R = std::tuple<uint32_t, uint16_t, uint16_t, std::u16string>;
  const std::u16string model = u"ZR Scanner 100";
  // Progress 1 and 2 enclose the steps 31, 32 and 34. Each step arrives twice with the model name,
  // first with 0xFFFF in the high word and then with 0.
  const std::vector<R> expected{
      {WM_PKG_PROGRESS, 1, 0, u""},   {WM_COPYDATA, 31, 0xFFFF, model}, {WM_COPYDATA, 31, 0, model},
      {WM_COPYDATA, 32, 0xFFFF, model}, {WM_COPYDATA, 32, 0, model},    {WM_COPYDATA, 34, 0xFFFF, model},
      {WM_COPYDATA, 34, 0, model},    {WM_PKG_PROGRESS, 2, 0, u""},
  };
  ASSERT_TRUE(recorder_.WaitFor(expected.size()));
  EXPECT_EQ(Received(), expected);
}

TEST_F(DeviceInstallTest, CreatesNothingItCannotFinish) {
  DRVAPI api(0, 0, false);
  // The INF is valid but does not list this model, so the call ends with ERROR_NOT_FOUND.
  EXPECT_EQ(api.CreateRootDevice(root_inf_.c_str(), u"ZR Scanner 999", u"", u""), static_cast<uint32_t>(ERROR_NOT_FOUND));
  // The Version section has neither Class nor ClassGUID, so no device class can be taken from it
  // and ERROR_INVALID_CLASS is expected.
  root_.WriteFile(u"C:\\Drivers\\NoClass\\x.inf",
                  "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nM=Models\r\n[Models]\r\n\"ZR Scanner 100\"=I,ZR_X\r\n");
  EXPECT_EQ(api.CreateRootDevice(u"C:\\Drivers\\NoClass\\x.inf", u"ZR Scanner 100", u"", u""), ERROR_INVALID_CLASS);
  // The INF lists the model under another hardware id than its own driver line: the update fails
  // and the new device is taken away again.
  root_.WriteFile(u"C:\\Drivers\\Odd\\odd.inf",
                  "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\nClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\n"
                  "[Manufacturer]\r\nM=Models\r\n[Models]\r\n\"ZR Scanner 100\"=I,ZR_ODD\r\n");
  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\newdev", kKeyAllAccess, &armed);
  // This value is what makes the update fail; CreateRootDevice must hand the same error code back
  // after undoing its work.
  armed.SetDword(u"UpdateDriverForPlugAndPlayDevices", ERROR_GEN_FAILURE);
  EXPECT_EQ(api.CreateRootDevice(u"C:\\Drivers\\Odd\\odd.inf", u"ZR Scanner 100", u"", u""),
            static_cast<uint32_t>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000")) << "no half-installed root device";
  RegKey gone;
  // Absence from the device tree is not enough: the Enum key must be gone as well, or a later
  // creation could meet the leftover node.
  EXPECT_NE(RegKey(RegRoot::kLocalMachine).Open(u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\IMAGE\\0000", kKeyRead, &gone), 0u);

  // The armed update failure is still in force, so a result of 0 shows that the simulation does
  // not depend on the real update.
  DRVAPI simulated(recorder_.window(), 0, true);
  EXPECT_EQ(simulated.CreateRootDevice(root_inf_.c_str(), u"ZR Scanner 100", u"", u""), 0u);
  ASSERT_TRUE(recorder_.WaitFor(3));
  const auto received = Received();
  // The earlier object had no window, so the recorder holds nothing but the simulation's messages
  // and the count can be exact.
  ASSERT_EQ(received.size(), 3u) << "three simulated steps and no progress";
  for (const auto& r : received) EXPECT_EQ(std::get<0>(r), WM_PKG_SIMSTEP);
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
}

}  // namespace
}  // namespace zr::installer::engine
