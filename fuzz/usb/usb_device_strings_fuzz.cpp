// The USB port lister over device nodes whose texts come from the input: every property of a
// composite device, its interfaces and a USB printer, the ParentIdPrefix that ties them and the
// printer's port name. Whatever the texts, both walks count the same devices, write only the
// records they were given and leave every text field terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/portlister/usbenum.h"
#include "fuzz/driver/fuzz_input.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"

namespace {

using zr::portlister::USBENUM;

constexpr const char16_t* kNodes[] = {
    u"USB\\VID_F5A1&PID_032A\\SERIAL0001",
    u"USB\\VID_F5A1&PID_032A&MI_00\\7&111&0&0000",
    u"USB\\VID_F5A1&PID_032A&MI_02\\7&111&0&0002",
    u"USBPRINT\\ZRPrinter_X12A\\7&111&0&USB003",
};
constexpr uint32_t kTextProperties[] = {zr::kSpdrpDeviceDesc,   zr::kSpdrpHardwareId,
                                        zr::kSpdrpService,      zr::kSpdrpMfg,
                                        zr::kSpdrpFriendlyName, zr::kSpdrpLocationInformation};
constexpr uint32_t kTypes[] = {zr::kRegSz, zr::kRegExpandSz, zr::kRegMultiSz, zr::kRegBinary, zr::kRegDword};

// Whether `value` differs from what was last written under `key`, and notes it: the walk reads the
// same registry either way, and a value left as it was costs no registry write.
bool Changed(const std::u16string& key, const zr::RegValue& value) {
  static std::map<std::u16string, zr::RegValue> written;
  const auto [at, added] = written.try_emplace(key, value);
  if (!added && at->second.type == value.type && at->second.data == value.data)
    return false;
  at->second = value;
  return true;
}

void SetProperty(const std::u16string& instance_id, uint32_t property, const zr::RegValue& value) {
  if (Changed(instance_id + u"|" + std::u16string(1, static_cast<char16_t>(property)), value))
    zr::SetDeviceRegistryProperty(instance_id, property, value);
}

// A text as a value, for Changed.
zr::RegValue TextValue(const std::u16string& text) {
  zr::RegValue value{zr::kRegSz, {}};
  value.data.resize(text.size() * 2);
  if (!text.empty())
    std::memcpy(value.data.data(), text.data(), value.data.size());
  return value;
}

void Check(bool holds) {
  if (!holds)
    std::abort();
}

template <size_t N>
void CheckTerminated(const char16_t (&field)[N]) {
  Check(std::char_traits<char16_t>::find(field, N, u'\0') != nullptr);
}

const std::vector<std::unique_ptr<zr::PluggedDevice>>& Nodes() {
  static const auto nodes = [] {
    zr::fuzz::FuzzMachineRoot("usb_strings", true);
    std::vector<std::unique_ptr<zr::PluggedDevice>> made;
    for (const char16_t* id : kNodes) {
      made.push_back(
          std::make_unique<zr::PluggedDevice>(id, std::vector<std::u16string>{u"USB\\VID_F5A1"}, u""));
      Check(made.back()->valid());
    }
    return made;
  }();
  return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& nodes = Nodes();
  zr::fuzz::FuzzInput input(data, size);
  for (const auto& node : nodes) {
    for (const uint32_t property : kTextProperties) {
      zr::RegValue value{kTypes[input.Take<uint8_t>() % 5], input.Run(1200)};
      SetProperty(node->instance_id(), property, value);
    }
    SetProperty(node->instance_id(), zr::kSpdrpConfigFlags,
                zr::RegValue{kTypes[input.Take<uint8_t>() % 5], input.Run(8)});
    const std::u16string prefix = input.Text(300);
    if (Changed(node->instance_id() + u"|prefix", TextValue(prefix)))
      node->SetProperty(u"ParentIdPrefix", prefix);
  }
  zr::RegKey parameters;
  if (zr::RegKey(zr::RegRoot::kLocalMachine)
          .Create(zr::DeviceNodeKeyPath(kNodes[3]) + u"\\Device Parameters", zr::kKeyAllAccess,
                  &parameters) == 0)
    parameters.SetString(u"PortName", input.Text(300));

  USBENUM walk;
  for (const std::u16string filter : {std::u16string(zr::portlister::kMakerVendorFilter), input.Text(40)}) {
    const int count = walk.EnumUsbDevices(nullptr, filter);
    Check(count >= 0 && count <= static_cast<int>(std::size(kNodes)));
    std::vector<zr::portlister::UsbData> devices(static_cast<size_t>(count));
    Check(walk.EnumUsbDevices(devices.data(), filter) == count);
    for (const auto& device : devices) {
      CheckTerminated(device.tszDeviceName);
      CheckTerminated(device.wszParentIdPrefix);
      CheckTerminated(device.tszLocation);
      CheckTerminated(device.tszDeviceDesc);
      CheckTerminated(device.tszHardwareId);
      CheckTerminated(device.tszService);
      CheckTerminated(device.tszMfg);
      CheckTerminated(device.wszSerial);
    }
  }
  const int printers = walk.EnumUsbPrinters(nullptr);
  std::vector<zr::portlister::UsbPrinterData> records(static_cast<size_t>(printers));
  Check(walk.EnumUsbPrinters(records.data()) == printers);
  for (const auto& record : records) {
    CheckTerminated(record.tszDeviceName);
    CheckTerminated(record.tszHardwareId);
    CheckTerminated(record.tszDeviceInstanceId);
    CheckTerminated(record.wszSerial);
  }
  return 0;
}
