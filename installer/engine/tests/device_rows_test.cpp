// The device rows in this process against the device tree stand-in.
#include <gtest/gtest.h>

#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/tests/row_fixture.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/device_tree.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"

namespace zr::installer::engine {
namespace {

using testing::kCompositeId;
using testing::kScannerHardwareId;
using testing::kScannerId;
using testing::kSoftwareDeviceId;
using testing::kUsbPrintId;

// Sends device request lines to one in-process PKGMAIN and checks the return value and the reply
// text, then reads the device tree or the registry to see what really changed. The fixture first
// builds the scanner machine and writes two driver packages under one model name, so just the
// hardware id tells the USB scanner's INF from the root device's. Rows run in order on one machine
// root and rely on what earlier rows left. Where a change is also simulated, the -sim row comes
// first, so that the check after it can show an untouched machine.
constexpr char16_t kModel[] = u"ZR Scanner 100";

// The root is declared before the PKGMAIN, so it exists before main_ is built and is still there
// when main_ is destroyed.
class DeviceRows : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::AddScannerMachine();
    usb_inf_ =
        testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Usb", kScannerHardwareId, kModel, u"6.1");
    root_inf_ =
        testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Net", u"ZR_SCANNER_100", kModel, u"6.1");
  }
  void Run(const std::vector<RowCase>& cases) { RunRows(main_, cases); }
  testing::FreshMachineRoot root_;
  std::u16string usb_inf_, root_inf_;
  PKGMAIN main_;
};

TEST_F(DeviceRows, UptDrvAnswersTheOutcomeAndTheLastError) {
  Run({
      {u"UPTDRV -hid " + std::u16string(kScannerHardwareId) + u" -i " + usb_inf_ + u" -sim", 0, "0 0 "},
      {u"UPTDRV -hid " + std::u16string(kScannerHardwareId) + u" -i " + usb_inf_, 1, "1 0 "},
  });
  // The class is read back from the device itself, because the reply alone does not show that the
  // driver reached the node.
  std::u16string driver;
  EXPECT_EQ(GetDeviceProperty(kScannerId, u"Class", &driver), 0u);
  EXPECT_EQ(driver, u"Image");
  // An id no device has: the exact error is left open, so the members are checked here instead of
  // a fixed reply text.
  EXPECT_EQ(main_.HandleRequest(u"UPTDRV -hid USB\\VID_0000&PID_0000 -i " + usb_inf_), 0);
  EXPECT_EQ(main_.m_nHandled, 0);
  EXPECT_NE(main_.m_nInstallResult, 0) << "the updater's error";
}

TEST_F(DeviceRows, AddWiaCreatesTheRootDeviceOfAModelTheInfLists) {
  Run({
      {u"ADDWIA -i " + root_inf_ + u" -d \"" + kModel + u"\" -ip 192.168.0.20", 0, "0 0 "},  // no -p
      {u"ADDWIA -i " + root_inf_ + u" -d \"ZR Scanner 999\" -p Scanner", 0, "1 1168 ZR Scanner 999"},
      {u"ADDWIA -i " + root_inf_ + u" -d \"" + kModel + u"\" -p Scanner -ip 192.168.0.20 -sim", 0,
       "1 0 ZR Scanner 100"},
  });
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000")) << "neither a model the INF lacks nor a simulation";
  // The same request as the last row above without -sim, and the same reply; just the device's
  // presence tells the two apart.
  Run({{u"ADDWIA -i " + root_inf_ + u" -d \"" + kModel + u"\" -p Scanner -ip 192.168.0.20", 0,
        "1 0 ZR Scanner 100"}});
  ASSERT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  // The Driver property holds the device's own subkey below Control\Class, so the -ip value is
  // looked for in that device's settings and not in those of another device.
  std::u16string driver_key;
  GetDeviceProperty(u"ROOT\\IMAGE\\0000", u"Driver", &driver_key);
  std::u16string address;
  OpenMachineKey(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver_key + u"\\DeviceData")
      .GetString(u"ScannerAddress", &address);
  EXPECT_EQ(address, u"192.168.0.20");
}

TEST_F(DeviceRows, RmvWiaAndRmvUsbRemoveTheModelsDevices) {
  // The devices are set up through the API directly, so the rows below test removal alone. Mind
  // the results: UpdatePnpDriver gives 1 for success, CreateRootDevice gives 0.
  DRVAPI api(0, 0, false);
  ASSERT_EQ(api.UpdatePnpDriver(kScannerHardwareId, usb_inf_.c_str()), 1);
  ASSERT_EQ(api.CreateRootDevice(root_inf_.c_str(), kModel, u"ScannerAddress", u"10.0.0.9"), 0u);
  Run({
      {u"RMVWIA -p Scanner", 0, "0 0 "},  // -d is needed
      {u"RMVUSB", 0, "0 0 "},
      {u"RMVWIA -d \"" + std::u16string(kModel) + u"\" -p \"" + kModel + u"\" -hid ZR_SCANNER_100 -sim", 0,
       "1 0 ZR Scanner 100"},
  });
  EXPECT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  // The third field echoes -p, and the reply is a success although nothing matched. A caller
  // cannot tell from it whether a device was removed.
  Run({
      {u"RMVWIA -d \"" + std::u16string(kModel) + u"\" -p \"Another Name\" -hid ZR_SCANNER_100", 0,
       "1 0 Another Name"},
  });
  EXPECT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000")) << "the name must match too";
  Run({
      {u"RMVWIA -d \"" + std::u16string(kModel) + u"\" -p \"" + kModel + u"\" -hid ZR_SCANNER_100 -conn", 0,
       "1 0 ZR Scanner 100"},
      {u"RMVUSB -d \"" + std::u16string(kModel) + u"\" -hid " + kScannerHardwareId, 0, "1 0 ZR Scanner 100"},
  });
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  EXPECT_FALSE(IsDevicePresent(kScannerId));
}

// SETCONFIGFLAG replies "0 0 " whether it is simulated or not, so each one is followed by a
// GETCONFIGFLAG. A device without flags reads as -1 and one with all 32 bits set as 4294967295, so
// the two stay distinct in the text.
TEST_F(DeviceRows, ClassAndConfigurationFlags) {
  Run({
      {u"GETDEVICECLASS -hid USBPRINT\\ORAMEKMF_100", 0, "1 0 Printer"},  // a part of the id matches
      {u"GETDEVICECLASS -hid USB\\VID_F5A1&PID_0123&REV_0100 -conn", 0, "1 0 USB"},
      {u"GETDEVICECLASS -hid USB\\VID_0000", 0, "1 1 "},
      {u"GETDEVICECLASS -hid USBPRINT\\ORAMEKMF_100 -sim", 0, "0 0 "},
      {u"GETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId), 0, "1 0 -1"},
      {u"SETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId) + u" -cf 32 -sim", 0, "0 0 "},
      {u"GETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId), 0, "1 0 -1"},
      {u"SETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId) + u" -cf 32", 0, "0 0 "},
      {u"GETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId) + u" -conn", 0, "1 0 32"},
      {u"GETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId) + u" -sim", 0, "0 0 "},
      {u"SETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId) + u" -cf 4294967295", 0, "0 0 "},
      {u"GETCONFIGFLAG -hid " + std::u16string(kScannerHardwareId), 0, "1 0 4294967295"},
  });
}

// For GETDEVICECHILDREN the second number is a count, not an error: 2 for the composite device, 0
// for the USB print device. A request without -diid also gives 0, so there the word "failed" makes
// the difference.
TEST_F(DeviceRows, DeviceInstanceCommands) {
  WriteDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyWsdPrintPortName, {u"WSD-Büro.0067"});
  const std::u16string swd = kSoftwareDeviceId;
  Run({
      {u"GETWSDPORT -diid \"" + swd + u"\"", 0, "1 0 WSD-Büro.0067"},
      {u"GETWSDPORT -diid \"" + std::u16string(kScannerId) + u"\"", 0, "1 0 "},  // a device without one
      {u"GETWSDPORT -diid \"USB\\VID_0000\\1\"", 0, "1 1 "},
      {u"GETWSDPORT", 0, "1 1 No Input"},
      {u"GETWSDPORT -diid \"" + swd + u"\" -sim", 0, "0 0 "},
      {u"GETPARENTDEVICEINSTID -diid \"" + std::u16string(kScannerId) + u"\"", 0, "1 0 " + U8(kCompositeId)},
      {u"GETPARENTDEVICEINSTID", 0, "1 1 No Input"},
      {u"GETPARENTDEVICEINSTID -diid \"" + std::u16string(kScannerId) + u"\" -sim", 0, "0 0 "},
      {u"GETDEVICECHILDREN -diid \"" + std::u16string(kCompositeId) + u"\"", 0,
       "1 2 GETDEVICECHILDREN successful"},
      {u"GETDEVICECHILDREN -diid \"" + std::u16string(kUsbPrintId) + u"\"", 0,
       "1 0 GETDEVICECHILDREN successful"},
      {u"GETDEVICECHILDREN", 0, "1 0 GETDEVICECHILDREN failed"},
      {u"SETUPDIREMOVEDEVICE -diid \"" + swd + u"\" -sim", 0, "0 0 "},
  });
  EXPECT_TRUE(IsDevicePresent(kSoftwareDeviceId));
  // The second removal of the same instance id finds no device and answers 1.
  Run({
      {u"SETUPDIREMOVEDEVICE -diid \"" + swd + u"\"", 0, "1 0 "},
      {u"SETUPDIREMOVEDEVICE -diid \"" + swd + u"\"", 0, "1 1 "},
  });
  EXPECT_FALSE(IsDevicePresent(kSoftwareDeviceId));
}

}  // namespace
}  // namespace zr::installer::engine
