// Check states of the inventory, as properties over random inventories: whatever the user picks,
// a driver or device is checked exactly when all of its printers (and scanners) are, and picking
// touches nothing that is not tied to the record picked.
#include <random>
#include <set>

#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

// Fills the inventory's lists directly, without a scan, then picks records and checks the states
// against rules worked out here from the links between items, drivers and devices. Build replaces
// all lists and ids_ for a seed, so it runs before anything reads them, and a failing seed can be
// built again. Select and Unselect must leave a driver or device checked exactly when all of its
// items are, whereas RecomputeDeviceSelection spreads one pick over the whole device. The last
// test walks through the driver rule by hand.
class InventorySelection : public InventoryTest {
 protected:
  InventorySelection() {
    Config("[Setup]\r\nCompanyName=Acme\r\n");
    inventory_ = Inventory();
  }

  // A random tree: drivers, devices, network devices, printers and scanners tied to them at random
  // (sometimes to nothing).
  void Build(uint32_t seed) {
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so n must be positive. The plain remainder keeps the tree of a seed the
    // same with every standard library, which the library's distributions do not promise.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    auto& items = InventoryTestAccess::items(*inventory_);
    auto& drivers = InventoryTestAccess::drivers(*inventory_);
    auto& devices = InventoryTestAccess::devices(*inventory_);
    // One inventory serves every seed of a test, so the tree of the seed before has to go first.
    items.clear();
    drivers.clear();
    devices.clear();
    // Select takes a bare id without a kind, so items and entries must not share numbers by
    // accident. Items count from 1 and stay far below 10000.
    uint32_t next_item = 1, next_entry = 10000;
    // The leading 0 stands for "tied to nothing". With two drivers the list is {0, 10000, 10001},
    // so about one printer in three has no driver.
    std::vector<uint32_t> driver_ids{0}, device_ids{0}, wsd_ids{0};
    for (int i = 1 + pick(3); i > 0; --i) {
      auto driver = std::make_unique<DriverEntry>();
      driver->nID = next_entry++;
      // The state is random and may contradict that of the printers, so a pick has to put right
      // parents it is not tied to as well.
      driver->bSelected = pick(2);
      driver_ids.push_back(driver->nID);
      drivers.push_back(std::move(driver));
    }
    for (int i = pick(3); i > 0; --i) {
      auto wsd = std::make_unique<WsdDeviceItem>();
      wsd->id = next_item++;
      wsd->selected = pick(2);
      auto device = std::make_unique<DeviceEntry>();
      // The device entry takes the id of the network device item, so one id names both and a pick
      // of it reaches both.
      device->nIndex = wsd->id;
      device->bWSD = 1;
      wsd_ids.push_back(wsd->id);
      device_ids.push_back(wsd->id);
      items.push_back(std::move(wsd));
      devices.push_back(std::move(device));
    }
    for (int i = 1 + pick(3); i > 0; --i) {
      auto device = std::make_unique<DeviceEntry>();
      device->nIndex = next_entry++;
      device->bSelected = pick(2);
      device_ids.push_back(device->nIndex);
      devices.push_back(std::move(device));
    }
    for (int i = pick(9); i > 0; --i) {
      const bool printer = pick(3) != 0;
      std::unique_ptr<InventoryItem> item;
      if (printer) {
        auto p = std::make_unique<PrinterItem>();
        p->nDriverID = driver_ids[pick(static_cast<int>(driver_ids.size()))];
        p->nDeviceIndexID = device_ids[pick(static_cast<int>(device_ids.size()))];
        // Drawn apart from nDeviceIndexID, so a printer can sit on one device and name another as
        // its network device. With bWSD 0 the link must be ignored.
        p->nWsdItemID = wsd_ids[pick(static_cast<int>(wsd_ids.size()))];
        p->bWSD = pick(2);
        item = std::move(p);
      } else {
        auto s = std::make_unique<ScannerItem>();
        s->nDeviceIndexID = device_ids[pick(static_cast<int>(device_ids.size()))];
        s->nWsdItemID = wsd_ids[pick(static_cast<int>(wsd_ids.size()))];
        s->bWSD = pick(2);
        item = std::move(s);
      }
      item->id = next_item++;
      item->selected = pick(2);
      items.push_back(std::move(item));
    }
    // Half of the trees get a product, which is tied to nothing and may change only when it is
    // picked itself.
    if (pick(2)) {
      items.push_back(std::make_unique<ArpProductItem>());
      items.back()->id = next_item++;
    }
    ids_.clear();
    for (auto& item : items)
      ids_.push_back(item->id);
    // The 0 at the head of both lists goes in as well, so ids that name no record are picked too.
    // The id of a network device is in twice, as item and as device.
    for (uint32_t id : zr::testing::Steps(driver_ids))
      ids_.push_back(id);
    for (uint32_t id : device_ids)
      ids_.push_back(id);
  }

  static uint32_t DeviceOf(const InventoryItem& item) {
    if (auto* p = AsPrinter(const_cast<InventoryItem*>(&item)))
      return p->nDeviceIndexID;
    if (auto* s = AsScanner(const_cast<InventoryItem*>(&item)))
      return s->nDeviceIndexID;
    return 0;
  }
  static uint32_t DriverOf(const InventoryItem& item) {
    auto* p = AsPrinter(const_cast<InventoryItem*>(&item));
    return p ? p->nDriverID : 0;
  }
  // nWsdItemID counts only while bWSD is set; otherwise the item is treated as having no network
  // device.
  static uint32_t WsdOf(const InventoryItem& item) {
    if (auto* p = AsPrinter(const_cast<InventoryItem*>(&item)))
      return p->bWSD ? p->nWsdItemID : 0;
    if (auto* s = AsScanner(const_cast<InventoryItem*>(&item)))
      return s->bWSD ? s->nWsdItemID : 0;
    return 0;
  }
  // True for the id of a network device item as well, because Build gives its device entry the
  // same number.
  bool IsDevice(uint32_t id) {
    for (auto& d : InventoryTestAccess::devices(*inventory_)) {
      if (d->nIndex == id)
        return true;
    }
    return false;
  }
  bool IsDriver(uint32_t id) {
    for (auto& d : InventoryTestAccess::drivers(*inventory_)) {
      if (d->nID == id)
        return true;
    }
    return false;
  }

  // Every driver and device that has printers (or scanners) is checked exactly when all are.
  void ExpectParentsFollowChildren(const std::string& where) {
    for (auto& driver : InventoryTestAccess::drivers(*inventory_)) {
      int used = 0, picked = 0;
      for (auto& item : InventoryTestAccess::items(*inventory_)) {
        if (DriverOf(*item) == driver->nID)
          ++used, picked += item->selected;
      }
      // Without children used and picked are both 0 and would demand a checked driver, so such a
      // driver is skipped. With three printers and two picked, 3 == 2 fails and it must be
      // unchecked.
      if (used > 0) {
        EXPECT_EQ(driver->bSelected, used == picked) << where << " driver " << driver->nID;
      }
    }
    // Children are counted through nDeviceIndexID alone. An item that merely names the device as
    // its network device has no say in the device's state.
    for (auto& device : InventoryTestAccess::devices(*inventory_)) {
      int used = 0, picked = 0;
      for (auto& item : InventoryTestAccess::items(*inventory_)) {
        if (DeviceOf(*item) == device->nIndex)
          ++used, picked += item->selected;
      }
      if (used > 0) {
        EXPECT_EQ(device->bSelected, used == picked) << where << " device " << device->nIndex;
      }
    }
  }

  std::unique_ptr<UNPKGMGR> inventory_;
  std::vector<uint32_t> ids_;
};

TEST_F(InventorySelection, PickingKeepsParentsAndChildrenConsistent) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Build(seed);
    // A different seed from Build's, so the picks do not replay the numbers that made the tree.
    std::mt19937 random(seed ^ 0x5eed);
    for (int step = 0; step < 12; ++step) {
      // ids_ is never empty: even the smallest tree gives a driver, a device and the two zeros.
      const uint32_t id = ids_[random() % ids_.size()];
      const int state = static_cast<int>(random() % 2);
      std::vector<uint8_t> before;
      for (auto& item : InventoryTestAccess::items(*inventory_))
        before.push_back(item->selected);
      // These guard the links below. When id is 0, DriverOf gives 0 for each item without a
      // driver, and without the check all of those would count as tied.
      const bool device = IsDevice(id), driver = IsDriver(id);

      state ? inventory_->Select(id) : inventory_->Unselect(id);

      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " id " +
                                std::to_string(id) + " state " + std::to_string(state);
      auto& items = InventoryTestAccess::items(*inventory_);
      for (size_t i = 0; i < items.size(); ++i) {
        const InventoryItem& item = *items[i];
        // Picking a device reaches items linked by either field, but picking a printer leaves the
        // network device item as it was; only the device entry follows.
        const bool tied = item.id == id || (driver && DriverOf(item) == id) ||
                          (device && (DeviceOf(item) == id || WsdOf(item) == id));
        EXPECT_EQ(item.selected, tied ? state : before[i]) << where << " item " << item.id;
      }
      // Checks all parents after each pick, including the first one on a tree with random states.
      ExpectParentsFollowChildren(where);
    }
  }
}

TEST_F(InventorySelection, RecomputingSpreadsAPickOverItsDevice) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Build(seed);
    auto& items = InventoryTestAccess::items(*inventory_);
    auto& devices = InventoryTestAccess::devices(*inventory_);
    // Worked out before the call, which changes the very flags it is read from. A device belongs
    // here if it is checked itself or if any one of its items is.
    std::set<uint32_t> devices_to_pick;
    for (auto& device : devices) {
      bool any = device->bSelected != 0;
      for (auto& item : items)
        any |= DeviceOf(*item) == device->nIndex && item->selected;
      if (any)
        devices_to_pick.insert(device->nIndex);
    }
    std::vector<uint8_t> before;
    for (auto& item : items)
      before.push_back(item->selected);

    inventory_->RecomputeDeviceSelection();

    const std::string where = "seed " + std::to_string(seed);
    for (auto& device : devices)
      EXPECT_EQ(device->bSelected, devices_to_pick.count(device->nIndex))
          << where << " device " << device->nIndex;
    for (size_t i = 0; i < items.size(); ++i) {
      const uint32_t attached = DeviceOf(*items[i]);
      // A pick is never taken back: an item ends up picked if it was before or if its device is.
      // The link through nWsdItemID plays no part here.
      EXPECT_EQ(items[i]->selected, before[i] || (attached != 0 && devices_to_pick.count(attached)))
          << where << " item " << items[i]->id;
    }

    // Runs after the device step, which may have picked more printers; the driver counts below use
    // those new states.
    inventory_->RecomputeDriverSelection();
    for (auto& driver : InventoryTestAccess::drivers(*inventory_)) {
      int used = 0, picked = 0;
      for (auto& item : items) {
        if (DriverOf(*item) == driver->nID)
          ++used, picked += item->selected;
      }
      if (used > 0) {
        EXPECT_EQ(driver->bSelected, used == picked) << where << " driver " << driver->nID;
      }
    }
  }
}

TEST_F(InventorySelection, ADriverCarriesItsPrintersAndAnUnpickedPrinterDropsIt) {
  // Nothing has been scanned or built, so the lists are empty and items[0] and items[1] below are
  // the two printers.
  auto& items = InventoryTestAccess::items(*inventory_);
  auto& drivers = InventoryTestAccess::drivers(*inventory_);
  drivers.push_back(std::make_unique<DriverEntry>());
  drivers.back()->nID = 10000;
  for (uint32_t id : zr::testing::Steps({1u, 2u})) {
    auto printer = std::make_unique<PrinterItem>();
    printer->id = id;
    printer->nDriverID = 10000;
    items.push_back(std::move(printer));
  }
  inventory_->Select(10000);
  EXPECT_EQ(items[0]->selected + items[1]->selected, 2);
  inventory_->Unselect(2);
  // One of two printers is left, so the driver is unchecked, but that must not spread back to the
  // first printer.
  EXPECT_EQ(drivers[0]->bSelected, 0);
  EXPECT_EQ(items[0]->selected, 1);
  inventory_->Select(2);
  EXPECT_EQ(drivers[0]->bSelected, 1) << "all its printers are picked again";
}

}  // namespace
}  // namespace zr::sweeper
