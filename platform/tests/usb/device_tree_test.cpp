/*
 * Checks that device nodes, their ids, properties and presence read back as they were set. Each
 * test begins with a FreshMachineRoot, adds nodes through PluggedDevice objects or the plain
 * create and set-present calls, then queries them. Plugging and unplugging changes what the
 * listings return, and presence also depends on the process recorded under the node's Control key.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

constexpr char16_t kScannerA[] = u"USB\\VID_F5A1&PID_032A&MI_02\\6&2&0&2";
constexpr char16_t kScannerB[] = u"USB\\VID_F5A1&PID_032B&MI_02\\6&1&0&2";

TEST(DeviceTree, PluggedDevicesListInStableOrderWithTheirIds) {
  testing::FreshMachineRoot root;
  // B is plugged before A, so finding A at index 0 shows that the listing does not follow creation
  // order.
  PluggedDevice second(kScannerB, {u"USB\\VID_F5A1&PID_032b&MI_02"});
  PluggedDevice first(kScannerA, {u"USB\\VID_F5A1&PID_032a&REV_0100&MI_02", u"USB\\VID_F5A1&PID_032a&MI_02"});
  // USBPRINT begins with the letters USB, so the count of two below also shows that the filter
  // compares the whole first part of an id, ignoring case, and not a prefix.
  PluggedDevice printer(u"USBPRINT\\ZR_PRINTER\\7&1", {u"USBPRINT\\ZR_PRINTER"}, u"");
  ASSERT_TRUE(first.valid() && second.valid() && printer.valid());
  const std::vector<DeviceNode> usb = ListPresentDevices(u"usb");
  ASSERT_EQ(usb.size(), 2u);
  EXPECT_EQ(usb[0].instance_id, kScannerA);
  EXPECT_EQ(usb[0].hardware_ids.size(), 2u);
  EXPECT_EQ(usb[1].instance_id, kScannerB);
  EXPECT_EQ(ListPresentDevices().size(), 3u);
  EXPECT_EQ(first.interface_path(),
            u"\\\\?\\usb#vid_f5a1&pid_032a&mi_02#6&2&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  const std::vector<DeviceInterface> interfaces = ListPresentInterfaces(kImageInterfaceClass);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].path, first.interface_path());
  EXPECT_EQ(InterfaceInstanceId(u"\\\\?\\USB#VID_F5A1&PID_032B&MI_02#6&1&0&2#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"),
            kScannerB);
  ASSERT_EQ(first.SetProperty(u"FriendlyName", u"Scanner \u00e4"), 0u);
  std::u16string name;
  EXPECT_EQ(GetDeviceProperty(kScannerA, u"FriendlyName", &name), 0u);
  EXPECT_EQ(name, u"Scanner \u00e4");

  second.Unplug();
  EXPECT_FALSE(IsDevicePresent(kScannerB));
  EXPECT_EQ(ListPresentInterfaces(kImageInterfaceClass).size(), 1u);
  second.Plug();
  EXPECT_EQ(ListPresentDevices(u"USB").size(), 2u);
}

TEST(DeviceTree, ANodeWhoseProcessIsGoneIsAbsent) {
  testing::FreshMachineRoot root;
  ASSERT_EQ(CreateDeviceNode(kScannerA, {u"USB\\VID_F5A1&PID_032a&MI_02"}), 0u);
  ASSERT_EQ(SetDevicePresent(kScannerA, true), 0u);
  EXPECT_TRUE(IsDevicePresent(kScannerA));
  RegKey control;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F5A1&PID_032A&MI_02\\6&2&0&2\\Control",
                      kKeyAllAccess, &control),
            0u);
  // The system can reuse a process id, so presence needs the recorded start value to match too:
  // being off by one makes the node absent.
  uint64_t start = 0;
  ASSERT_EQ(control.GetQword(u"ProcessStart", &start), 0u);
  control.SetQword(u"ProcessStart", start + 1);  // the same number, another process
  EXPECT_FALSE(IsDevicePresent(kScannerA));
  control.SetDword(u"ProcessId", 0x7FFFFFF0);  // no such process
  EXPECT_FALSE(IsDevicePresent(kScannerA));
  EXPECT_TRUE(ListPresentDevices(u"USB").empty());
  EXPECT_EQ(RemoveDeviceNode(kScannerA), 0u);
  EXPECT_EQ(SetDevicePresent(kScannerA, true), 2u) << "ERROR_FILE_NOT_FOUND";
}

TEST(DeviceTree, InstanceIdsMustHaveThreeParts) {
  testing::FreshMachineRoot root;
  // In turn: no parts, one part, two parts, an empty middle part, and four parts.
  for (const char16_t* bad : zr::testing::Rows({u"", u"USB", u"USB\\X", u"USB\\\\1", u"USB\\X\\1\\2"}))
    EXPECT_EQ(CreateDeviceNode(bad, {}), 87u) << "ERROR_INVALID_PARAMETER";
}

}  // namespace
}  // namespace zr
