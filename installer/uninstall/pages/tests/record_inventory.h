// An inventory of records given by the test, for the pages' tests: it keeps the choices with the
// propagation rules the real inventory follows (a device or driver carries what hangs on it; a
// driver or device is chosen exactly when everything on it is) and notes what it was asked.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "installer/uninstall/pages/inventory_view.h"

namespace zr::sweeper::testing {

// The wizard's own threads and the test's thread both come here, so every override and query takes
// mutex_, and the list getters return copies that stay valid after the lock is gone. The public
// lists are plain fields: fill them before the wizard starts. Drivers, devices and items share one
// id space, because Select and Unselect look an id up in all three lists.
class RecordInventory : public InventoryView {
 public:
  std::vector<ViewItem> items;
  std::vector<ViewDriver> drivers;
  std::vector<ViewDevice> devices;
  std::vector<std::u16string> core_files;
  bool cleanup_left = false;

  // Nothing to read: the test has already put the records into the lists.
  void Load() override {}
  std::vector<ViewItem> Items() override {
    std::lock_guard lock(mutex_);
    return items;
  }
  std::vector<ViewDriver> Drivers() override {
    std::lock_guard lock(mutex_);
    return drivers;
  }
  std::vector<ViewDevice> Devices() override {
    std::lock_guard lock(mutex_);
    return devices;
  }
  void Select(uint32_t id) override { SetSelected(id, true); }
  void Unselect(uint32_t id) override { SetSelected(id, false); }
  // Looser than the rule after a pick: one chosen record is enough to choose the device, which
  // then pulls in its other records. With a printer and a scanner on one device and the printer
  // alone picked, device and scanner both end up selected. A device without records becomes
  // unselected.
  void RecomputeDeviceSelection() override {
    std::lock_guard lock(mutex_);
    for (ViewDevice& device : devices) {
      device.selected = std::any_of(items.begin(), items.end(), [&](const ViewItem& item) {
        return OnDevice(item, device.id) && item.selected;
      });
      for (ViewItem& item : items) {
        if (device.selected && OnDevice(item, device.id))
          item.selected = true;
      }
    }
  }
  void RecomputeDriverSelection() override {
    std::lock_guard lock(mutex_);
    DriversFollowPrinters();
  }
  // Sets the device's flag alone and leaves its records as they are; an unknown id changes
  // nothing.
  void MarkDeviceSelected(uint32_t id) override {
    std::lock_guard lock(mutex_);
    for (ViewDevice& device : devices)
      device.selected = device.selected || device.id == id;
  }
  // Unlike Select, this does not reach the driver's printers, so a driver can be marked while some
  // of them stay unpicked.
  void MarkDriverSelected(uint32_t id) override {
    std::lock_guard lock(mutex_);
    for (ViewDriver& driver : drivers)
      driver.selected = driver.selected || driver.id == id;
  }
  std::vector<std::u16string> CoreFiles() override {
    std::lock_guard lock(mutex_);
    return core_files;
  }
  bool CleanUpLeft() override {
    std::lock_guard lock(mutex_);
    return cleanup_left;
  }

  // An unknown id also gives false, so a false answer does not prove that the record exists.
  bool ItemSelected(uint32_t id) {
    std::lock_guard lock(mutex_);
    for (const ViewItem& item : items) {
      if (item.id == id)
        return item.selected;
    }
    return false;
  }
  bool DriverSelected(uint32_t id) {
    std::lock_guard lock(mutex_);
    for (const ViewDriver& driver : drivers) {
      if (driver.id == id)
        return driver.selected;
    }
    return false;
  }
  bool DeviceSelected(uint32_t id) {
    std::lock_guard lock(mutex_);
    for (const ViewDevice& device : devices) {
      if (device.id == id)
        return device.selected;
    }
    return false;
  }

 private:
  // The kind is tested so that a product or the fonts never count as hanging on a device, whatever
  // their device_id holds.
  static bool OnDevice(const ViewItem& item, uint32_t id) {
    return (item.kind == kItemPrinter || item.kind == kItemScanner) && item.device_id == id;
  }

  // Works downwards first, from a device or driver to its records, then sets the item itself, and
  // last derives drivers and devices from the items. The derivation has to come last, since it
  // reads the item states set before it.
  void SetSelected(uint32_t id, bool state) {
    std::lock_guard lock(mutex_);
    for (ViewDevice& device : devices) {
      if (device.id != id)
        continue;
      device.selected = state;
      for (ViewItem& item : items) {
        // A network printer may be tied to its device by wsd_id as well, so either link carries
        // the state.
        if (OnDevice(item, id) || ((item.kind == kItemPrinter || item.kind == kItemScanner) && item.wsd && item.wsd_id == id))
          item.selected = state;
      }
    }
    for (ViewDriver& driver : drivers) {
      if (driver.id != id)
        continue;
      driver.selected = state;
      for (ViewItem& item : items) {
        if (item.kind == kItemPrinter && item.driver_id == id)
          item.selected = state;
      }
    }
    for (ViewItem& item : items) {
      if (item.id == id) {
        item.selected = state;
        break;
      }
    }
    DriversFollowPrinters();
    for (ViewDevice& device : devices) {
      bool any = false, all = true;
      for (const ViewItem& item : items) {
        if (OnDevice(item, device.id)) {
          any = true;
          all = all && item.selected;
        }
      }
      // A device with no records has nothing to derive from and keeps the state set directly.
      if (any)
        device.selected = all;
    }
  }

  // The caller must hold mutex_, which is not recursive, so locking here again would hang. A
  // driver without printers keeps its own flag; otherwise one unpicked printer out of three is
  // enough to unselect it.
  void DriversFollowPrinters() {
    for (ViewDriver& driver : drivers) {
      bool any = false, all = true;
      for (const ViewItem& item : items) {
        if (item.kind == kItemPrinter && item.driver_id == driver.id) {
          any = true;
          all = all && item.selected;
        }
      }
      if (any)
        driver.selected = all;
    }
  }

  std::mutex mutex_;
};

}  // namespace zr::sweeper::testing
