// The records of the uninstaller's inventory: what UNPKGMGR found installed, as the selection page
// shows it and the removal page removes it. Items (printers, Add/Remove Programs products,
// scanners, fonts, network and software devices) share one head and one id space starting at 1;
// driver and device entries take ids from 10000 on, so one id names exactly one record.
#pragma once

#include <cstdint>
#include <string>

namespace zr::sweeper {

enum InventoryKind : uint32_t {
  kInventoryPrinter = 100,
  kInventoryArpProduct = 101,
  kInventoryScanner = 102,
  kInventoryFontProduct = 103,
  kInventoryWsdDevice = 105,
};

// Architectures of a DriverEntry.
inline constexpr int32_t kDriverArchX86 = 0;
inline constexpr int32_t kDriverArchX64 = 1;

// Removal marks of a DriverEntry, written by the removal page.
inline constexpr int32_t kDriverNotHandled = -1;
inline constexpr int32_t kDriverRemovalFailed = 0;
inline constexpr int32_t kDriverRemoved = 1;
inline constexpr int32_t kDriverLeftInPlace = 4;

// The head of every item. `kind` tells which record follows; cast with the helpers below.
struct InventoryItem {
  explicit InventoryItem(uint32_t item_kind) : kind(item_kind) {}
  virtual ~InventoryItem() = default;
  InventoryItem(const InventoryItem&) = delete;
  InventoryItem& operator=(const InventoryItem&) = delete;

  uint8_t selected = 0;  // the user's check state
  int32_t status = 0;    // 1 removed, 0 failed or not done
  uint32_t id = 0;
  uint32_t kind = 0;
  std::u16string name;  // the name shown for the item
};

// A local printer or a printer connection; `name` is the printer name (wszPrinterName).
struct PrinterItem : InventoryItem {
  PrinterItem() : InventoryItem(kInventoryPrinter) {}
  std::u16string wszModelName;  // the printer's driver name
  int32_t nConnection = 0;      // 1 when the spooler reports a server name
  std::u16string wszQueueDeviceInstanceId;
  std::u16string wszPortName;
  std::u16string wszContainerId;  // braced GUID text, empty when none
  std::u16string wszDeviceInstanceId;
  std::u16string wszParentDeviceInstanceId;
  uint32_t nDriverID = 0;       // the DriverEntry id, 0 when none matches
  uint32_t nDeviceIndexID = 0;  // the DeviceEntry id, set by GroupDevices
  uint32_t nWsdItemID = 0;      // the associated WsdDeviceItem id, 0 when none
  uint8_t bWSD = 0;
};

// An Add/Remove Programs product; `name` is its DisplayName.
struct ArpProductItem : InventoryItem {
  ArpProductItem() : InventoryItem(kInventoryArpProduct) {}
  std::u16string wszUninstallString;
  std::u16string wszAddOptions;
  std::u16string wszRemoveOptions;
  // Found only under HKEY_CURRENT_USER: the engine will not run such an entry's uninstaller, so it
  // stays listed but must not keep the clean-up after a complete removal from running.
  uint8_t bCurrentUserOnly = 0;
};

// A scanner (image device); `name` is its driver name.
struct ScannerItem : InventoryItem {
  ScannerItem() : InventoryItem(kInventoryScanner) {}
  std::u16string wszFriendlyName;  // the device name
  std::u16string wszHardwareId;
  std::u16string wszContainerId;
  std::u16string wszDeviceInstanceId;
  std::u16string wszPort;
  uint32_t nDeviceIndexID = 0;
  uint32_t nWsdItemID = 0;
  uint8_t bWSD = 0;
};

// The fonts the installers recorded; `name` is "Fonts".
struct FontProductItem : InventoryItem {
  FontProductItem() : InventoryItem(kInventoryFontProduct) {}
  std::u16string wszProductKey = u"VhInst32\\FONTS";
  std::u16string wszRegistryRoot = u"SOFTWARE\\Oramek Sulve";
};

// A network (WSD) or software device; `name` is the device name.
struct WsdDeviceItem : InventoryItem {
  WsdDeviceItem() : InventoryItem(kInventoryWsdDevice) {}
  std::u16string wszHardwareId;
  std::u16string wszContainerId;
  std::u16string wszDeviceInstanceId;
  std::u16string wszPort;
};

// An installed printer driver of a configured company, or one a listed printer uses.
struct DriverEntry {
  std::u16string wszName;
  std::u16string wszDisplayName;
  std::u16string wszEnvironment;  // "Windows NT x86", "Windows x64" or empty
  int32_t nArchitecture = kDriverArchX86;
  uint32_t nID = 0;
  uint8_t bSelected = 0;
  int32_t nRemovalMark = kDriverNotHandled;
};

// One physical device: the printers and scanners that share a container id (or a model and port).
struct DeviceEntry {
  std::u16string wszModelName;
  std::u16string wszDisplayName;
  std::u16string wszContainerId;
  std::u16string wszPort;
  uint32_t nIndex = 0;
  uint8_t bSelected = 0;
  uint8_t bWSD = 0;
};

// A package record the engine's REMOVE takes, with the folders of the product that installed it.
struct PackageRecordEntry {
  std::u16string wszPnfFile;
  std::u16string wszMainTarget;
  std::u16string wszMainLink;
  std::u16string wszProductName;
};

// The item as its record when it is of that kind, else null.
template <typename Record>
Record* ItemAs(InventoryItem* item, uint32_t kind) {
  return item != nullptr && item->kind == kind ? static_cast<Record*>(item) : nullptr;
}
inline PrinterItem* AsPrinter(InventoryItem* item) {
  return ItemAs<PrinterItem>(item, kInventoryPrinter);
}
inline ArpProductItem* AsArpProduct(InventoryItem* item) {
  return ItemAs<ArpProductItem>(item, kInventoryArpProduct);
}
inline ScannerItem* AsScanner(InventoryItem* item) {
  return ItemAs<ScannerItem>(item, kInventoryScanner);
}
inline FontProductItem* AsFontProduct(InventoryItem* item) {
  return ItemAs<FontProductItem>(item, kInventoryFontProduct);
}
inline WsdDeviceItem* AsWsdDevice(InventoryItem* item) {
  return ItemAs<WsdDeviceItem>(item, kInventoryWsdDevice);
}

}  // namespace zr::sweeper
