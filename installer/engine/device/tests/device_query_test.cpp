/*
 * Checks how DRVAPI finds devices and reads their data: matching by property, single properties,
 * children, full device lists and configuration flags. Each test starts from the same scanner
 * nodes in a fresh machine root and adds the nodes, properties or drivers it needs. Lists come
 * back as a PTRARRAY of untyped pointers, which the tests cast to the type the filling call uses.
 * Switching Function Discovery off or hiding a setup entry point shows what the queries return
 * when the system service is not there.
 */
#include <gtest/gtest.h>

#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/loader/system_modules.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

using testing::kCompositeId;
using testing::kScannerId;
using testing::kSoftwareDeviceId;
using testing::kUsbPrintId;

// The cast fits lists filled by EnumDevices; GetDeviceChildren stores plain strings instead. The
// returned pointers are borrowed, so the PTRARRAY must stay alive while the rows are used.
std::vector<const DEVDATA*> Rows(const PTRARRAY& list) {
  std::vector<const DEVDATA*> rows;
  for (int32_t i = 0; i < list.count; ++i) rows.push_back(static_cast<const DEVDATA*>(list.items[i].pointer));
  return rows;
}

class DeviceQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::AddScannerMachine(); }
  // From here on a lookup that needs Function Discovery, such as the WSD port, is expected to
  // fail.
  void SwitchFunctionDiscoveryOff() {
    RegKey armed;
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\fdproxy", kKeyAllAccess, &armed);
    armed.SetDword(u"Unavailable", 1);
  }
  testing::FreshMachineRoot root_;
};

TEST_F(DeviceQueryTest, MatchesByExactValueOrLowerCaseSubstring) {
  DRVAPI api(0, 0, false);
  std::unique_ptr<DeviceInfoList> list;
  // Its hardware id is stored in small letters, so the upper-case search value below finds it only
  // if letter case is ignored.
  CreateDeviceNode(u"USB\\VID_0001\\LOWER", {u"usb\\vid_f5a1&pid_0123"});
  ASSERT_EQ(DeviceInfoList::Open(u"", u"", u"", DIGCF_ALLCLASSES, &list), 0u);
  // Walks the list by index and gathers the instance ids of the matches. A result of 0 means the
  // end of the list and stops the loop, 1 is a match, and any other result is a device to pass
  // over.
  auto matches = [&](uint32_t property, std::u16string_view value, bool substring) {
    std::vector<std::u16string> ids;
    for (size_t n = 0;; ++n) {
      const int r = api.MatchDeviceProperty(list.get(), n, property, value, substring);
      if (r == 0) break;
      if (r == 1) {
        std::u16string id;
        list->InstanceId(n, &id);
        ids.push_back(id);
      }
    }
    return ids;
  };
  // An exact match needs a whole id: the prefix USB\VID_F5A1 finds three devices as a substring
  // and none exactly. The scanner is found both by its id with MI_01 and by the shorter one
  // without it, so every hardware id of a device counts, not just the first.
  const struct {
    uint32_t property;
    const char16_t* value;
    bool substring;
    std::vector<std::u16string> ids;
  } cases[] = {
      {kSpdrpHardwareId, u"USB\\VID_F5A1", true, {u"USB\\VID_0001\\LOWER", kCompositeId, kScannerId}},
      {kSpdrpHardwareId, u"USB\\VID_F5A1", false, {}},
      {kSpdrpHardwareId, u"usb\\vid_f5a1&pid_0123", false, {u"USB\\VID_0001\\LOWER", kCompositeId, kScannerId}},
      {kSpdrpHardwareId, u"USB\\VID_F5A1&PID_0123&MI_01", false, {kScannerId}},
      {CUSTOM_SPDRP_INSTANCE_ID, kUsbPrintId, false, {kUsbPrintId}},
      {kSpdrpDeviceDesc, u"wsd", true, {kSoftwareDeviceId}},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(matches(c.property, c.value, c.substring), c.ids) << Utf16ToUtf8(c.value);
  // A null list gives the same 0 as the end of a list, so a caller's loop simply stops.
  EXPECT_EQ(api.MatchDeviceProperty(nullptr, 0, kSpdrpHardwareId, u"x", false), 0);
}

TEST_F(DeviceQueryTest, ReadsClassParentChildrenAndWsdPort) {
  DRVAPI api(0, 0, false);
  // This property is the source of the port name that CUSTOM_SPDRP_WSD_PORT returns further down.
  WriteDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyWsdPrintPortName, {u"WSD-6b29fc40.0067"});
  char16_t buffer[130] = {};
  ASSERT_EQ(api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kUsbPrintId, kSpdrpClass, buffer, sizeof buffer, 1), 1);
  EXPECT_EQ(std::u16string(buffer), u"Printer");
  ASSERT_EQ(api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kScannerId, CUSTOM_SPDRP_DEVICE_PARENT, buffer, sizeof buffer, 0), 1);
  EXPECT_EQ(std::u16string(buffer), kCompositeId);
  ASSERT_EQ(api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kSoftwareDeviceId, CUSTOM_SPDRP_WSD_PORT, buffer, sizeof buffer, 0), 1);
  EXPECT_EQ(std::u16string(buffer), u"WSD-6b29fc40.0067");
  // The size is passed in bytes: four units are 8 bytes, which hold three characters and the
  // terminator, so WSD-6b29fc40.0067 is cut to WSD and the call still returns 1.
  char16_t small[4] = {};
  ASSERT_EQ(api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kSoftwareDeviceId, CUSTOM_SPDRP_WSD_PORT, small, sizeof small, 0), 1);
  EXPECT_EQ(std::u16string(small), u"WSD") << "cut to the caller's buffer";

  PTRARRAY children;
  ASSERT_EQ(api.GetDeviceChildren(CUSTOM_SPDRP_INSTANCE_ID, kCompositeId, CUSTOM_SPDRP_DEVICE_CHILDREN, &children, 0), 1);
  // Both the number and the order of the children are fixed: the scanner comes before the USB
  // printing device.
  ASSERT_EQ(children.count, 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(children.items[0].pointer)), kScannerId);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(children.items[1].pointer)), kUsbPrintId);

  // The same port query succeeded above, so the 0 now is due to Function Discovery being
  // unavailable.
  SwitchFunctionDiscoveryOff();
  EXPECT_EQ(api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kSoftwareDeviceId, CUSTOM_SPDRP_WSD_PORT, buffer, sizeof buffer, 0), 0);
  ASSERT_TRUE(HideSystemEntry(u"setupapi", "SetupDiGetClassDevsExW"));
  // A new object is built after the entry is hidden, so it cannot hold an entry point that was
  // found earlier.
  DRVAPI bare(0, 0, false);
  PTRARRAY none;
  // EnumDevices also returns 0 when it finds devices, so the list's count is what shows that
  // nothing was read.
  EXPECT_EQ(bare.EnumDevices(kSpdrpClass, u"Printer", &none, 0), 0);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(bare.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, kUsbPrintId, kSpdrpClass, buffer, sizeof buffer, 1), 0);
}

TEST_F(DeviceQueryTest, ListsDevicesWithTheirDriverData) {
  // The system version is written before any DRVAPI is made, because the choice of device name
  // tested below depends on it.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows7x64()), 0u);
  const std::u16string inf = testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Scan", testing::kScannerHardwareId,
                                                              u"ZR Scanner 100", u"6.1");
  DRVAPI api(0, 0, false);
  // The driver must be installed first: this gives the node its Driver value, from which the
  // DeviceData path is built.
  ASSERT_EQ(api.UpdatePnpDriver(testing::kScannerHardwareId, inf.c_str()), 1);
  // Without a friendly name, Windows 7 takes the WIA name.
  WriteDevicePropertyKey(u"", kScannerId, kPKeyWiaFriendlyName, {u"Scanner im Büro"});
  RegKey node, driver, data;
  RegKey(RegRoot::kLocalMachine).Open(u"SYSTEM\\CurrentControlSet\\Enum\\" + std::u16string(kScannerId), kKeyRead, &node);
  std::u16string driver_name;
  node.GetString(u"Driver", &driver_name);
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver_name + u"\\DeviceData", kKeyAllAccess, &data);
  // The listing is expected to report this address as the device's port.
  data.SetString(u"ScannerAddress", u"10.0.0.7");

  PTRARRAY list;
  EXPECT_EQ(api.EnumDevices(kSpdrpClass, u"Image", &list, kDevPresentOnly), 0);
  auto rows = Rows(list);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(FieldText(rows[0]->wszDeviceName)), "Scanner im Büro");
  EXPECT_EQ(FieldText(rows[0]->wszDriverName), u"ZR Scanner 100");
  EXPECT_EQ(FieldText(rows[0]->wszHardwareId), testing::kScannerHardwareId);
  EXPECT_EQ(FieldText(rows[0]->wszInfFile), u"oem0.inf");
  EXPECT_EQ(FieldText(rows[0]->wszService), u"ZrUsd");
  EXPECT_EQ(FieldText(rows[0]->wszPort), u"10.0.0.7");
  EXPECT_EQ(FieldText(rows[0]->wszDeviceInstanceId), kScannerId);
  // The high word of dwDrvVerHigh is the major number and the low word the minor: 6 and 1 give
  // 0x00060001. The two missing parts count as zero.
  EXPECT_EQ(rows[0]->dwDrvVerHigh, (6u << 16) | 1u) << "6.1 is 6.1.0.0";
  EXPECT_EQ(rows[0]->dwDrvVerLow, 0u);

  // A long friendly name is read whole and cut to its field.
  SetDeviceProperty(kScannerId, u"FriendlyName", std::u16string(300, u'N'));
  PTRARRAY long_names;
  api.EnumDevices(kSpdrpClass, u"Image", &long_names, kDevPresentOnly);
  ASSERT_EQ(long_names.count, 1);
  EXPECT_EQ(FieldText(Rows(long_names)[0]->wszDeviceName), std::u16string(259, u'N'));

  // Software devices: only the WSD provider's, without a "/uri:" one.
  testing::AddNode({u"SWD\\DAFWSDProvider\\/uri:http://10.0.0.7", {u"X"}, u"", {{u"Class", u"SoftwareDevice"}}});
  testing::AddNode({u"SWD\\PRINTENUM\\{1234}", {u"Y"}, u"", {{u"Class", u"SoftwareDevice"}}});
  PTRARRAY software;
  // Three nodes have this class. The one with /uri: in its id and the PRINTENUM one are dropped,
  // which leaves the fixture's own WSD device.
  api.EnumDevices(kSpdrpClass, u"SoftwareDevice", &software, 0);
  rows = Rows(software);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(FieldText(rows[0]->wszDeviceInstanceId), kSoftwareDeviceId);

  // USB: hubs of the listed makers are left out, a device without a manufacturer is listed.
  testing::AddNode({u"USB\\ROOT_HUB30\\4&1", {u"USB\\ROOT_HUB30"}, u"", {{u"Class", u"USB"}, {u"Mfg", u"(Generic USB Hub)"}}});
  PTRARRAY usb;
  api.EnumDevices(kSpdrpClass, u"usb", &usb, 0);
  rows = Rows(usb);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(FieldText(rows[0]->wszDeviceInstanceId), kCompositeId);
}

// Reading gives -1 as long as no flag value has been written, and also for an empty hardware id or
// a machine that cannot be reached, so -1 alone does not tell these apart. SetConfigFlag returns 0
// on success, and the 0x20 it wrote is read back.
TEST_F(DeviceQueryTest, ConfigurationFlagsOfMatchingDevices) {
  DRVAPI api(0, 0, false);
  EXPECT_EQ(api.GetConfigFlag(nullptr, testing::kScannerHardwareId, 0), -1);
  EXPECT_EQ(api.SetConfigFlag(nullptr, testing::kScannerHardwareId, 0x20), 0);
  EXPECT_EQ(api.GetConfigFlag(nullptr, testing::kScannerHardwareId, kDevPresentOnly), 0x20);
  EXPECT_EQ(api.GetConfigFlag(nullptr, u"", 0), -1);
  EXPECT_EQ(api.GetConfigFlag(u"\\\\nowhere", testing::kScannerHardwareId, 0), -1);
}

}  // namespace
}  // namespace zr::installer::engine
