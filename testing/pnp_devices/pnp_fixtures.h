// Device nodes and driver INFs for tests of device setup. Nodes are written permanently present,
// so child processes of a test see them too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/machine_root/fresh_machine_root.h"

namespace zr::testing {

inline constexpr char16_t kImageClassGuid[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr char16_t kPrinterClassGuid[] = u"{4D36E979-E325-11CE-BFC1-08002BE10318}";

// The scanner's ids: the composite device, its printer and its scanner function.
inline constexpr char16_t kCompositeId[] = u"USB\\VID_F5A1&PID_0123\\SER0001";
inline constexpr char16_t kUsbPrintId[] = u"USBPRINT\\ORAMEKMF_100\\7&1A2B&0&USB001";
inline constexpr char16_t kScannerId[] = u"USB\\VID_F5A1&PID_0123&MI_01\\7&1A2B&0&0001";
inline constexpr char16_t kScannerHardwareId[] = u"USB\\VID_F5A1&PID_0123&MI_01";
inline constexpr char16_t kSoftwareDeviceId[] =
    u"SWD\\DAFWSDProvider\\uuid:6b29fc40-ca47-1067-b31d-00dd010662da";

struct NodeSpec {
  std::u16string instance_id;
  std::vector<std::u16string> hardware_ids;
  std::u16string parent;  // empty: none
  std::vector<std::pair<std::u16string, std::u16string>> values;  // string values of the node
};

// Writes the node, present whatever process runs.
void AddNode(const NodeSpec& node);

// A USB composite scanner-printer: the composite node, its USBPRINT child and its scanner child
// (hardware ids kScannerHardwareId and a second, "USB\VID_F5A1&PID_0123"); and a WSD software device.
void AddScannerMachine();

// An image driver package at `folder` (a Windows path): "zrscan.inf" (UTF-16, with the given
// description for the model "ZR Scanner 100") for `hardware_id`, version `version`, and its files
// "zrscan.dll" and "zrusd.dll". Returns the INF's Windows path.
std::u16string WriteImageDriverPackage(const FreshMachineRoot& root, std::u16string_view folder,
                                       std::u16string_view hardware_id, std::u16string_view description,
                                       std::u16string_view version);

// The text as UTF-16LE bytes after a byte-order mark.
std::string Utf16LeFile(std::u16string_view text);

}  // namespace zr::testing
