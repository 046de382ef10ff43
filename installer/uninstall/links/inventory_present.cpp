// The inventory in this build: UNPKGMGR, shown to the selection page through InventoryView.
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "installer/uninstall/links/part_links.h"

namespace zr::sweeper {
namespace {

// Owns the inventory and copies its records into the view's structures at each call. A copy does
// not follow later changes of the check states; the page has to ask again to see them.
class InventoryOfUnpkgmgr : public InventoryView {
 public:
  explicit InventoryOfUnpkgmgr(std::unique_ptr<UNPKGMGR> inventory) : inventory_(std::move(inventory)) {}

  void Load() override { inventory_->LoadPackageInfo(); }

  std::vector<ViewItem> Items() override {
    std::vector<ViewItem> items;
    // GetItem returns null past the last item, which ends the loop.
    for (int i = 0; InventoryItem* item = inventory_->GetItem(i); ++i) {
      ViewItem view;
      view.id = item->id;
      view.kind = item->kind;
      view.name = item->name;
      view.selected = item->selected != 0;
      // Products, fonts and other kinds take neither branch and keep the view's zero ids and false
      // flags. A scanner has no driver id, so that stays 0 as well.
      if (const PrinterItem* printer = AsPrinter(item)) {
        view.driver_id = printer->nDriverID;
        view.device_id = printer->nDeviceIndexID;
        view.wsd_id = printer->nWsdItemID;
        view.wsd = printer->bWSD != 0;
      } else if (const ScannerItem* scanner = AsScanner(item)) {
        view.friendly_name = scanner->wszFriendlyName;
        view.device_id = scanner->nDeviceIndexID;
        view.wsd_id = scanner->nWsdItemID;
        view.wsd = scanner->bWSD != 0;
      }
      items.push_back(std::move(view));
    }
    return items;
  }

  std::vector<ViewDriver> Drivers() override {
    std::vector<ViewDriver> drivers;
    for (int i = 0; DriverEntry* driver = inventory_->GetDriver(i); ++i) {
      // A driver known only because a printer uses it has no display name of its own.
      const std::u16string& shown = driver->wszDisplayName.empty() ? driver->wszName : driver->wszDisplayName;
      drivers.push_back(ViewDriver{driver->nID, shown, driver->bSelected != 0});
    }
    return drivers;
  }

  std::vector<ViewDevice> Devices() override {
    std::vector<ViewDevice> devices;
    for (int i = 0; DeviceEntry* device = inventory_->GetDevice(i); ++i) {
      // The values must follow the field order of ViewDevice; several neighbours are strings, so
      // two swapped ones would still compile.
      devices.push_back(ViewDevice{device->nIndex, device->wszModelName, device->wszDisplayName,
                                   device->wszContainerId, device->wszPort, device->bSelected != 0,
                                   device->bWSD != 0});
    }
    return devices;
  }

  void Select(uint32_t id) override { inventory_->Select(id); }
  void Unselect(uint32_t id) override { inventory_->Unselect(id); }
  void RecomputeDeviceSelection() override { inventory_->RecomputeDeviceSelection(); }
  void RecomputeDriverSelection() override { inventory_->RecomputeDriverSelection(); }

  // Sets the flag on the record itself instead of going through Select, which would carry the
  // device's printers and scanners along.
  void MarkDeviceSelected(uint32_t id) override {
    for (int i = 0; DeviceEntry* device = inventory_->GetDevice(i); ++i) {
      if (device->nIndex == id)
        device->bSelected = 1;
    }
  }
  // Works as MarkDeviceSelected does, but compares nID, the id that Drivers hands out, where
  // devices use nIndex.
  void MarkDriverSelected(uint32_t id) override {
    for (int i = 0; DriverEntry* driver = inventory_->GetDriver(i); ++i) {
      if (driver->nID == id)
        driver->bSelected = 1;
    }
  }

  std::vector<std::u16string> CoreFiles() override { return inventory_->core_files(); }
  bool CleanUpLeft() override { return RemovalCleanUpLeft(*inventory_); }

  // Asks a scan running on the inventory thread to end early.
  void RequestStop() override { inventory_->RequestStop(); }

 private:
  // The sole owner: the bare pointer MakeInventory hands out is valid only while this view lives.
  std::unique_ptr<UNPKGMGR> inventory_;
};

}  // namespace

std::unique_ptr<InventoryView> MakeInventory(const std::u16string& ini_path, uint32_t language,
                                             uint32_t ui_language, UNPKGMGR** raw) {
  // The bare pointer has to be taken before the move below empties this unique_ptr. Moving it
  // passes on ownership without relocating the object, so the pointer stays good.
  auto inventory = std::make_unique<UNPKGMGR>(ini_path.c_str(), language, ui_language);
  *raw = inventory.get();
  return std::make_unique<InventoryOfUnpkgmgr>(std::move(inventory));
}

}  // namespace zr::sweeper
