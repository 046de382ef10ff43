/*
 * Fills fixed-size records for present USB devices and USB printers from the device tree and the
 * registry. EnumUsbDevices makes two passes: the first writes a record per matching device, the
 * second gives interfaces the serial of their composite device and so needs the first one
 * finished. EnumUsbPrinters, when it has records to fill, runs that walk first and links printers
 * to devices by ParentIdPrefix. GetUsbPortNumber follows the same prefix to a printer's registry
 * key to learn the port.
 */
#include "discovery/portlister/usbenum.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::portlister {

using installer::DebugLogW;

namespace {

constexpr char16_t kUsbPrintKey[] = u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT";

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Cuts to N - 1 units so that a terminator fits: a serial of 40 units keeps its first 31 in
// wszSerial[32].
template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view text) {
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length * sizeof(char16_t));
  // The whole field is written, so a shorter text leaves nothing of an earlier one behind.
  std::fill(field + length, field + N, u'\0');
}

template <size_t N>
std::u16string_view View(const char16_t (&field)[N]) {
  return std::u16string_view(field, BoundedLength(field, N));
}

// A text property cut as its read buffer cuts it (bytes with the terminator).
std::u16string TextProperty(const std::u16string& instance_id, uint32_t property, size_t buffer_bytes) {
  RegValue value;
  // A failed read, a value that is not text and an empty text all look the same to the caller.
  if (GetDeviceRegistryProperty(instance_id, property, &value) != ERROR_SUCCESS ||
      (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz))
    return {};
  // The limit is in bytes: 520 allow 260 units, and the division drops an odd last byte.
  const size_t units = std::min(value.data.size(), buffer_bytes) / 2;
  if (units == 0)
    return {};  // an empty value may come without any bytes to copy from
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), value.data.data(), units * 2);
  return std::u16string(text.c_str());  // up to the first terminator: a multi-string's first text
}

// A missing value, another type or a size other than 4 bytes gives 0.
uint32_t ConfigFlags(const std::u16string& instance_id) {
  RegValue value;
  uint32_t flags = 0;
  if (GetDeviceRegistryProperty(instance_id, kSpdrpConfigFlags, &value) == ERROR_SUCCESS && value.type == kRegDword &&
      value.data.size() == 4)
    std::memcpy(&flags, value.data.data(), 4);
  return flags;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle) {
  // An empty needle is found at 0, so an empty filter lets every hardware id pass.
  if (needle.empty())
    return 0;
  // The sum on the left avoids the unsigned wrap that a subtraction would give when the needle is
  // longer than the haystack.
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && AsciiLower(haystack[i + j]) == AsciiLower(needle[j]))
      ++j;
    if (j == needle.size())
      return i;
  }
  return std::u16string_view::npos;
}

// `text` is both input and output: a ParentIdPrefix goes in, and a match replaces it with the
// registry path of the printer instance. The result is 0 on every path, so the caller must check
// whether the text changed.
int USBENUM::GetFullPrefixKeyName(std::u16string& text) {
  DebugLogW(u"GetFullPrefixKeyName - [%s]\n", text.c_str());
  RegKey printers;
  if (RegKey(RegRoot::kLocalMachine).Open(kUsbPrintKey, kKeyRead, &printers) != ERROR_SUCCESS)
    return 0;
  for (const std::u16string& model : SubkeyNames(printers)) {
    RegKey model_key;
    if (printers.Open(model, kKeyRead, &model_key) != ERROR_SUCCESS)
      continue;
    for (const std::u16string& instance : SubkeyNames(model_key)) {
      // This search is case-sensitive, unlike FindNoCase, and may match anywhere in the name:
      // 7&111&0 is found in 7&111&0&USB003.
      if (instance.size() > 260 || instance.find(text) == std::u16string::npos)
        continue;
      text = std::u16string(kUsbPrintKey) + u"\\" + model + u"\\" + instance;
      return 0;  // the first match in registry order wins
    }
  }
  return 0;
}

int USBENUM::GetUsbPortNumber(const std::u16string& parent_id_prefix) {
  DebugLogW(u"GetUsbPortNumber - [%s]\n", parent_id_prefix.c_str());
  std::u16string path = parent_id_prefix;
  GetFullPrefixKeyName(path);
  int port = 0;
  RegKey parameters;
  std::u16string port_name;
  // An unchanged path means that no printer instance matched. The name needs more than 3
  // characters because the number is read from the fourth one on.
  if (path != parent_id_prefix &&
      RegKey(RegRoot::kLocalMachine).Open(path + u"\\Device Parameters", kKeyRead, &parameters) == ERROR_SUCCESS &&
      parameters.GetString(u"PortName", &port_name) == ERROR_SUCCESS && port_name.size() > 3) {
    DebugLogW(u"XX [%s], [%s], [%s]\n", path.c_str(), u"PortName", port_name.c_str());
    // USB003 gives 0, 0, 3 and so port 3. The check against 0x10000 comes before each step, so a
    // long run of digits stops at 655359 at most and cannot overflow the int.
    for (size_t i = 3; i < port_name.size() && port_name[i] >= u'0' && port_name[i] <= u'9' && port < 0x10000; ++i)
      port = port * 10 + (port_name[i] - u'0');
  }
  DebugLogW(u"GetUsbPortNumber returns %d\n", port);
  return port;
}

int USBENUM::EnumUsbDevices(UsbData* records, std::u16string_view filter) {
  int count = 0;
  for (const DeviceNode& node : ListPresentDevices(u"USB")) {
    const std::u16string description = TextProperty(node.instance_id, kSpdrpDeviceDesc, 520);
    const std::u16string hardware_id = TextProperty(node.instance_id, kSpdrpHardwareId, 1024);
    // A device without a hardware id is left out even under an empty filter. Skipping comes before
    // `count` is used or raised, so the records have no gaps.
    if (hardware_id.empty() || FindNoCase(hardware_id, filter) == std::u16string::npos)
      continue;
    const bool composite = FindNoCase(hardware_id, u"Mi_") != std::u16string::npos;
    DebugLogW(u"1. wHighStatus = %d, wLowStatus = %d\n", 1, composite ? 1 : 0);
    const std::u16string& instance_id = node.instance_id;
    std::u16string prefix;
    RegKey node_key;
    if (RegKey(RegRoot::kLocalMachine).Open(DeviceNodeKeyPath(instance_id), kKeyQueryValue, &node_key) ==
        ERROR_SUCCESS)
      node_key.GetString(u"ParentIdPrefix", &prefix);
    // The mask keeps the port in the low word, so that it cannot alter the 2 stored above it in
    // dwUsbData.
    const int port = prefix.empty() ? 0 : GetUsbPortNumber(prefix) & 0xFFFF;
    if (records != nullptr) {
      UsbData& record = records[count];
      record.dwUsbData = static_cast<uint32_t>(port) | 2u << 16;
      record.dwUsbStatus = (composite ? 1u : 0u) | 1u << 16;
      record.dwConfigFlags = ConfigFlags(instance_id);
      Put(record.tszDeviceName, TextProperty(instance_id, kSpdrpFriendlyName, 520));
      Put(record.wszParentIdPrefix, prefix);
      Put(record.tszLocation, TextProperty(instance_id, kSpdrpLocationInformation, 520));
      Put(record.tszDeviceDesc, description);
      Put(record.tszHardwareId, hardware_id);
      Put(record.tszService, TextProperty(instance_id, kSpdrpService, 520));
      Put(record.tszMfg, TextProperty(instance_id, kSpdrpMfg, 520));
      // The last part of the instance id serves as the serial: SER123 for a whole device, but
      // 6&3a1&0&0000 for an interface, which the second pass is there to replace.
      const size_t slash = instance_id.rfind(u'\\');
      Put(record.wszSerial, slash == std::u16string::npos ? std::u16string() : instance_id.substr(slash + 1));
    }
    ++count;
  }
  if (records == nullptr || count == 0)
    return count;
  // An interface of a composite device takes the serial of the device it belongs to: its own
  // instance name is the parent's ParentIdPrefix followed by an interface number.
  for (int i = 0; i < count; ++i) {
    if ((records[i].dwUsbStatus & 0xFFFF) != 1)
      continue;
    // A copy, because Put below overwrites the field while the inner loop still compares against
    // the old text.
    const std::u16string own_serial(View(records[i].wszSerial));
    for (int j = 0; j < count; ++j) {
      // 6&3a1&0&0000 begins with 6&3a1&0, so that interface takes SER123. The search covers this
      // call's records only: if the filter left the parent out, it cannot supply its serial.
      if ((records[j].dwUsbStatus & 0xFFFF) == 0 && StartsWithNoCase(own_serial, View(records[j].wszParentIdPrefix)))
        Put(records[i].wszSerial, View(records[j].wszSerial));
    }
  }
  return count;
}

int USBENUM::EnumUsbPrinters(UsbPrinterData* records) {
  std::vector<UsbData> devices;
  // The devices serve only to find serials, so a call that just counts skips both USB walks.
  if (records != nullptr) {
    const int found = EnumUsbDevices(nullptr, kMakerVendorFilter);
    if (found > 0) {
      devices.assign(static_cast<size_t>(found), UsbData{});
      // Devices plugged in between the two walks do not fit; the walk then counts them only.
      std::vector<UsbData> spare(static_cast<size_t>(found) + 64, UsbData{});
      const int again = EnumUsbDevices(spare.data(), kMakerVendorFilter);
      // The second walk may also find fewer devices than the first; the smaller number leaves out
      // records it did not fill.
      devices.assign(spare.begin(), spare.begin() + std::min(again, found));
      for (const UsbData& device : devices) {
        DebugLogW(u"******** USBDEVICE INFO *********\n");
        DebugLogW(u"lpUsbData->dwUsbData = [%x,%x]\n", device.dwUsbData >> 16, device.dwUsbData & 0xFFFF);
        DebugLogW(u"lpUsbData->dwUsbStatus = [%x,%x]\n", device.dwUsbStatus >> 16, device.dwUsbStatus & 0xFFFF);
        DebugLogW(u"lpUsbData->wszSerial = [%s]\n", device.wszSerial);
      }
    }
  }
  int count = 0;
  for (const DeviceNode& node : ListPresentDevices(u"USBPRINT")) {
    const std::u16string& instance_id = node.instance_id;
    std::u16string hardware_id = TextProperty(instance_id, kSpdrpHardwareId, 1024);
    // The test covers eight letters, but nine units go, to take the backslash too:
    // USBPRINT\ZRPrinter_X12A becomes ZRPrinter_X12A.
    if (StartsWithNoCase(hardware_id, u"usbprint"))
      hardware_id.erase(0, std::min<size_t>(9, hardware_id.size()));
    DebugLogW(u"  Device Instance Id = [%s]\n", instance_id.c_str());
    if (records != nullptr) {
      // wszSerial is written only when a device matches, so the caller clears the records before
      // the call.
      UsbPrinterData& record = records[count];
      record.dwConfigFlags = ConfigFlags(instance_id);
      Put(record.tszDeviceName, TextProperty(instance_id, kSpdrpFriendlyName, 520));
      Put(record.tszLocation, TextProperty(instance_id, kSpdrpLocationInformation, 520));
      Put(record.tszDeviceDesc, TextProperty(instance_id, kSpdrpDeviceDesc, 520));
      Put(record.tszHardwareId, hardware_id);
      Put(record.tszMfg, TextProperty(instance_id, kSpdrpMfg, 520));
      Put(record.tszService, TextProperty(instance_id, kSpdrpService, 520));
      // The field has 256 units, so Put cuts further, to 255 and a terminator.
      Put(record.tszDeviceInstanceId, std::u16string_view(instance_id).substr(0, 512));
      for (const UsbData& device : devices)
        if (FindNoCase(instance_id, View(device.wszParentIdPrefix)) != std::u16string::npos)
          Put(record.wszSerial, View(device.wszSerial));
    }
    ++count;
  }
  return count;
}

}  // namespace zr::portlister
