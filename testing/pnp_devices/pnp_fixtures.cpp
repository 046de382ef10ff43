/*
 * Sets up what device-setup tests work on: a small tree of device nodes and a driver package on
 * disk. AddScannerMachine describes each node as a NodeSpec and passes it to AddNode, parents
 * before children. WriteImageDriverPackage composes an INF, has Utf16LeFile encode it and writes
 * it with its payload files below the given root. The node functions take no root, so only the
 * package is tied to the one passed in.
 */
#include "testing/pnp_devices/pnp_fixtures.h"

#include "platform/devices/device_setup.h"
#include "platform/devices/device_tree.h"

namespace zr::testing {

// The node is created first because the later calls address it by its instance id, and it is
// marked present last, when its values and parent are already set.
void AddNode(const NodeSpec& node) {
  CreateDeviceNode(node.instance_id, node.hardware_ids);
  for (const auto& [name, value] : node.values)
    SetDeviceProperty(node.instance_id, name, value);
  if (!node.parent.empty())
    SetDeviceParent(node.instance_id, node.parent);
  SetDevicePresentPermanently(node.instance_id);
}

void AddScannerMachine() {
  AddNode({kCompositeId,
           {u"USB\\VID_F5A1&PID_0123&REV_0100", u"USB\\VID_F5A1&PID_0123"},
           u"",
           {{u"DeviceDesc", u"USB Composite Device"}, {u"Class", u"USB"}, {u"Mfg", u"(Standard USB Host Controller)"}}});
  AddNode({kUsbPrintId,
           {u"USBPRINT\\ORAMEKMF_100A1B2"},
           kCompositeId,
           {{u"DeviceDesc", u"Oramek MF 100"}, {u"Class", u"Printer"}, {u"ClassGUID", kPrinterClassGuid}}});
  // Unlike the other three nodes this one gets no Class value. Its second hardware id is also one
  // of the composite node's, so a search by that id finds both.
  AddNode({kScannerId,
           {kScannerHardwareId, u"USB\\VID_F5A1&PID_0123"},
           kCompositeId,
           {{u"DeviceDesc", u"USB Scanner"}}});
  AddNode({kSoftwareDeviceId,
           {u"PnPX_Device"},
           u"",
           {{u"DeviceDesc", u"MF 100 (WSD)"}, {u"Class", u"SoftwareDevice"}}});
}

std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // Each code unit is written low byte first, e.g. U+20AC as AC 20; a surrogate pair passes
  // through as its two units.
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Hardware id, description and version go into the INF text as given, without escaping, so a
// description must not contain a double quote. The description becomes FriendlyName, while the
// model name stays fixed. Both architectures lead to the same install section.
std::u16string WriteImageDriverPackage(const FreshMachineRoot& root, std::u16string_view folder,
                                       std::u16string_view hardware_id, std::u16string_view description,
                                       std::u16string_view version) {
  const std::u16string dir(folder);
  const std::u16string inf = u"[Version]\r\n"
                             u"Signature=\"$Windows NT$\"\r\n"
                             u"Class=Image\r\n"
                             u"ClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\n"
                             u"Provider=%Mfg%\r\n"
                             u"DriverVer=01/02/2024," + std::u16string(version) + u"\r\n"
                             u"CatalogFile=zrscan.cat\r\n\r\n"
                             u"[Manufacturer]\r\n%Mfg%=Models,NTamd64,NTx86\r\n\r\n"
                             u"[Models.NTamd64]\r\n\"ZR Scanner 100\"=ZrScan.Install," + std::u16string(hardware_id) +
                             u"\r\n\r\n"
                             u"[Models.NTx86]\r\n\"ZR Scanner 100\"=ZrScan.Install," + std::u16string(hardware_id) +
                             u"\r\n\r\n"
                             u"[ZrScan.Install.NT]\r\nCopyFiles=ZrScan.Files,ZrScan.Escape\r\nAddReg=ZrScan.Reg\r\n\r\n"
                             u"[ZrScan.Install.NT.Services]\r\nAddService=ZrUsd,0x2,ZrUsd.Service\r\n\r\n"
                             u"[ZrScan.Reg]\r\nHKR,,FriendlyName,,\"" + std::u16string(description) + u"\"\r\n"
                             u"HKR,DeviceData,Model,,\"MF 100\"\r\n\r\n"
                             u"[ZrScan.Files]\r\nzrscan.dll\r\nzrusd.dll\r\n\r\n"
                             u"[ZrScan.Escape]\r\n..\\escaped.dll\r\n\r\n"
                             u"[DestinationDirs]\r\nDefaultDestDir=11\r\nZrScan.Escape=11\r\n\r\n"
                             u"[Strings]\r\nMfg=\"Oramek Sulve\"\r\n";
  root.WriteFile(dir + u"\\zrscan.inf", Utf16LeFile(inf));
  root.WriteFile(dir + u"\\zrscan.dll", "scanner driver");
  root.WriteFile(dir + u"\\zrusd.dll", "still image driver");
  // Lands beside the package folder: for C:\Drv\Scan it is C:\Drv\escaped.dll. The INF's
  // ZrScan.Escape section names this file, so it has to exist; otherwise a copy that does not
  // happen could be put down to a missing source.
  root.WriteFile(dir + u"\\..\\escaped.dll", "outside the package");
  return dir + u"\\zrscan.inf";
}

}  // namespace zr::testing
