// portlister through its exports, loaded as a caller loads it, on a device tree built per test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "discovery/portlister/usb_records.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::portlister {
namespace {

using EnumDevices = int (*)(UsbData*, const char16_t*);
using EnumPrinters = int (*)(UsbPrinterData*);

// A composite device, its two interfaces and the printer behind the first one. Only text links
// them: the interfaces' last parts begin with the parent's ParentIdPrefix 6&3a1&0, and the
// printer's with the print interface's prefix 7&111&0.
constexpr char16_t kParent[] = u"USB\\VID_F5A1&PID_032A\\SER123";
constexpr char16_t kPrintInterface[] = u"USB\\VID_F5A1&PID_032A&MI_00\\6&3a1&0&0000";
constexpr char16_t kScanInterface[] = u"USB\\VID_F5A1&PID_032A&MI_02\\6&3a1&0&0002";
// These two test the selection: kOtherMaker is present but has another vendor, while kUnplugged
// has the maker's vendor but is not present.
constexpr char16_t kOtherMaker[] = u"USB\\VID_1234&PID_0001\\OTHER9";
constexpr char16_t kUnplugged[] = u"USB\\VID_F5A1&PID_0999\\GONE";
constexpr char16_t kPrinter[] = u"USBPRINT\\ZRPrinter_X12A\\7&111&0&USB003";

// Copies neither a terminator nor a check of the length: `text` must be shorter than the field,
// and the field must be zero beforehand.
template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view text) {
  std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
}

class Portlister : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved function fail here and not at its first call. Loading also runs
    // the library's constructor, which calls DllMain with reason 1.
    library_ = dlopen(PORTLISTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    enum_devices_ = reinterpret_cast<EnumDevices>(dlsym(library_, "QvEnumUsbDevices"));
    enum_printers_ = reinterpret_cast<EnumPrinters>(dlsym(library_, "QvEnumUsbPrinters"));
    ASSERT_NE(enum_devices_, nullptr);
    ASSERT_NE(enum_printers_, nullptr);
  }
  // gtest calls this even after a failed ASSERT in SetUp, so library_ can still be null.
  void TearDown() override {
    if (library_ != nullptr)
      dlclose(library_);
  }

  // Plugs in a device whose texts are the same for all but the description and the prefix. The
  // returned reference stays valid while devices_ grows, because the vector holds pointers.
  PluggedDevice& Plug(std::u16string_view id, std::u16string_view hardware_id, std::u16string_view prefix = u"") {
    devices_.push_back(std::make_unique<PluggedDevice>(id, std::vector<std::u16string>{std::u16string(hardware_id)},
                                                       u""));
    PluggedDevice& device = *devices_.back();
    EXPECT_TRUE(device.valid());
    // Twelve characters of kParent are USB\VID_F5A1, so devices of one vendor share a description.
    device.SetProperty(u"DeviceDesc", u"Desc of " + std::u16string(id.substr(0, 12)));
    device.SetProperty(u"FriendlyName", u"Scanner \u00dcn\u00efcode");
    device.SetProperty(u"Service", u"usbscan");
    device.SetProperty(u"Mfg", u"Oramek");
    device.SetProperty(u"LocationInformation", u"Port_#0003.Hub_#0001");
    // The registry keeps a DWORD as four bytes, lowest first, so this reads back as 0x40.
    RegValue flags{kRegDword, {0x40, 0, 0, 0}};
    SetDeviceRegistryProperty(id, kSpdrpConfigFlags, flags);
    // Without a prefix the value is not created at all, and the library then reports port 0 for
    // the device.
    if (!prefix.empty())
      device.SetProperty(u"ParentIdPrefix", prefix);
    return device;
  }

  void PlugTheTree() {
    Plug(kParent, u"USB\\VID_F5A1&PID_032A&REV_0100", u"6&3a1&0");
    Plug(kPrintInterface, u"USB\\VID_F5A1&PID_032A&MI_00", u"7&111&0");
    Plug(kScanInterface, u"USB\\VID_F5A1&PID_032A&MI_02");
    Plug(kOtherMaker, u"USB\\VID_1234&PID_0001");
    Plug(kUnplugged, u"USB\\VID_F5A1&PID_0999").Unplug();
    Plug(kPrinter, u"USBPRINT\\ZRPrinter_X12A");
    // GetUsbPortNumber finds the printer's key through the prefix 7&111&0 and reads port 3 from
    // this value.
    RegKey parameters;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                  .Create(DeviceNodeKeyPath(kPrinter) + u"\\Device Parameters", kKeyAllAccess, &parameters),
              0u);
    parameters.SetString(u"PortName", u"USB003");
  }

  // Counts first, then fills, so the tree must not change between the two calls.
  std::vector<UsbData> Devices(const char16_t* filter) {
    const int count = enum_devices_(nullptr, filter);
    std::vector<UsbData> records(static_cast<size_t>(count));
    // The library leaves tszReserved alone, so it has to be zero beforehand for the byte-wise
    // comparison.
    std::memset(records.data(), 0, records.size() * sizeof(UsbData));
    EXPECT_EQ(enum_devices_(records.data(), filter), count);
    return records;
  }

  // Declared before devices_ so that it outlives them: members are destroyed in reverse order.
  testing::FreshMachineRoot root_;
  void* library_ = nullptr;
  EnumDevices enum_devices_ = nullptr;
  EnumPrinters enum_printers_ = nullptr;
  std::vector<std::unique_ptr<PluggedDevice>> devices_;
};

// Builds a whole record from what differs between devices plus the fixed texts that Plug sets. The
// memset zeroes tszReserved and the tails of the text fields, which are compared as well.
UsbData ExpectedDevice(uint32_t usb_data, uint32_t status, std::u16string_view prefix, std::u16string_view hardware_id,
                       std::u16string_view description, std::u16string_view serial) {
  UsbData record;
  std::memset(&record, 0, sizeof(record));
  record.dwUsbData = usb_data;
  record.dwUsbStatus = status;
  record.dwConfigFlags = 0x40;
  Put(record.tszDeviceName, u"Scanner \u00dcn\u00efcode");
  Put(record.wszParentIdPrefix, prefix);
  Put(record.tszLocation, u"Port_#0003.Hub_#0001");
  Put(record.tszDeviceDesc, description);
  Put(record.tszHardwareId, hardware_id);
  Put(record.tszService, u"usbscan");
  Put(record.tszMfg, u"Oramek");
  Put(record.wszSerial, serial);
  return record;
}

// The offset of the first byte that differs; the record's size when none does.
size_t FirstDifference(const UsbData& a, const UsbData& b) {
  const auto* x = reinterpret_cast<const uint8_t*>(&a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  size_t i = 0;
  while (i < sizeof(UsbData) && x[i] == y[i])
    ++i;
  return i;
}

TEST_F(Portlister, UsbDevicesAreListedByteForByteWithPortsAndInheritedSerials) {
  PlugTheTree();
  const std::vector<UsbData> all = Devices(u"");
  ASSERT_EQ(all.size(), 4u);  // the unplugged device is not listed
  // The lower-case filter matches because FindNoCase folds ASCII letters.
  const std::vector<UsbData> maker = Devices(u"vid_f5a1");
  ASSERT_EQ(maker.size(), 3u);
  // In 0x00020003 the low word is the port, 3; in 0x00010001 the low 1 marks an interface. The
  // parent has a prefix but port 0, since no printer instance contains 6&3a1&0.
  const UsbData expected[] = {
      ExpectedDevice(0x00020000, 0x00010000, u"6&3a1&0", u"USB\\VID_F5A1&PID_032A&REV_0100", u"Desc of USB\\VID_F5A1",
                     u"SER123"),
      // The printer interface: port 3 from the USBPRINT child's USB003, serial of its parent.
      ExpectedDevice(0x00020003, 0x00010001, u"7&111&0", u"USB\\VID_F5A1&PID_032A&MI_00", u"Desc of USB\\VID_F5A1",
                     u"SER123"),
      ExpectedDevice(0x00020000, 0x00010001, u"", u"USB\\VID_F5A1&PID_032A&MI_02", u"Desc of USB\\VID_F5A1",
                     u"SER123"),
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FirstDifference(maker[i], expected[i]), sizeof(UsbData)) << "record " << i;
  }
  // This device was plugged in fourth but is expected first, so the listing does not follow the
  // order of plugging.
  EXPECT_EQ(std::u16string(all[0].wszSerial), u"OTHER9");
  EXPECT_EQ(enum_devices_(nullptr, u"VID_FFFF"), 0);
}

TEST_F(Portlister, PrintersDropTheEnumeratorAndTakeTheMakersSerial) {
  PlugTheTree();
  ASSERT_EQ(enum_printers_(nullptr), 1);
  UsbPrinterData printer;
  std::memset(&printer, 0, sizeof(printer));
  ASSERT_EQ(enum_printers_(&printer), 1);
  EXPECT_EQ(std::u16string(printer.tszHardwareId), u"ZRPrinter_X12A");
  EXPECT_EQ(std::u16string(printer.tszDeviceInstanceId), kPrinter);
  // The print interface first inherits SER123 from kParent; its prefix 7&111&0 is then found in
  // the printer's instance id.
  EXPECT_EQ(std::u16string(printer.wszSerial), u"SER123");
  EXPECT_EQ(std::u16string(printer.tszService), u"usbscan");
  EXPECT_EQ(printer.dwConfigFlags, 0x40u);
}

TEST_F(Portlister, WithoutTheMakersDeviceSerialsStayEmpty) {
  // The prefix would link this device to the printer, but its vendor keeps it out of the maker's
  // list, so OTHER9 must not appear.
  Plug(kOtherMaker, u"USB\\VID_1234&PID_0001", u"7&111&0");
  // The enumerator in lower case must be dropped as well.
  Plug(kPrinter, u"usbprint\\ZRPrinter_X12A");
  UsbPrinterData printer;
  std::memset(&printer, 0, sizeof(printer));
  ASSERT_EQ(enum_printers_(&printer), 1);
  EXPECT_EQ(std::u16string(printer.wszSerial), u"");
  EXPECT_EQ(std::u16string(printer.tszHardwareId), u"ZRPrinter_X12A");
  EXPECT_EQ(enum_printers_(nullptr), 1);
}

TEST_F(Portlister, NoDevicesGiveZero) {
  EXPECT_EQ(enum_devices_(nullptr, u""), 0);
  // The export turns a null filter into an empty one, which asks for all devices.
  EXPECT_EQ(enum_devices_(nullptr, nullptr), 0);
  EXPECT_EQ(enum_printers_(nullptr), 0);
}

}  // namespace
}  // namespace zr::portlister
