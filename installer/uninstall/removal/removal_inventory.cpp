// The inventory's records and lists as the removal workers read them.
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "installer/uninstall/removal/complete_page.h"

namespace zr::sweeper {

// The lists hold the inventory's own pointers: the inventory must outlive the result, and a status
// or mark set by a worker is visible in both. Null records are left out, so a position here need
// not equal the inventory's index.
RemovalInventory RemovalInventoryOf(UNPKGMGR& inventory) {
  RemovalInventory out;
  const int items = inventory.GetItemCount();
  for (int i = 0; i < items; ++i)
    if (InventoryItem* item = inventory.GetItem(i))
      out.items.push_back(item);
  for (int i = 0; i < inventory.GetDriverCount(); ++i)
    if (DriverEntry* driver = inventory.GetDriver(i))
      out.drivers.push_back(driver);
  for (int i = 0; i < inventory.GetDeviceCount(); ++i)
    if (DeviceEntry* device = inventory.GetDevice(i))
      out.devices.push_back(device);
  // Of each package record the clean-up gets three fields, in the order PNF file, main target,
  // main link.
  for (const auto& record : inventory.package_records())
    out.cleanup.package_records.push_back({record->wszPnfFile, record->wszMainTarget, record->wszMainLink});
  out.cleanup.other_files = inventory.other_files();
  out.cleanup.core_files = inventory.core_files();
  out.cleanup.previous_folders = inventory.previous_install_folders();
  out.device_listing_failed = inventory.device_listing_failed();
  return out;
}

}  // namespace zr::sweeper
