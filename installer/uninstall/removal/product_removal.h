// The removal worker of the product view: the picked entries as root entries of the tree
// ("slots"), removed in tree order, then the drivers, scanners, products and fonts, and the
// clean-up once everything the inventory found is gone.
#pragma once

#include <functional>
#include <vector>

#include "installer/uninstall/inventory/inventory_records.h"
#include "installer/uninstall/removal/cleanup.h"
#include "installer/uninstall/removal/removal_steps.h"

namespace zr::sweeper {

// What the inventory found, as the removal sees it (records owned by the inventory).
struct RemovalInventory {
  std::vector<InventoryItem*> items;
  std::vector<DriverEntry*> drivers;
  std::vector<DeviceEntry*> devices;
  CleanUpLists cleanup;
  // The inventory could not list its devices: scanners and network devices of ours may be there
  // unlisted, so the clean-up waits for a run that sees them all.
  bool device_listing_failed = false;
};

// One root entry of the removal tree and what it stands for.
struct RemovalSlot {
  RemovalTree::Entry entry = 0;
  InventoryItem* item = nullptr;  // null: a driver slot
  uint32_t driver_id = 0;         // a driver slot's DriverEntry id
  std::u16string text;
  bool is_device = false;
  bool is_wsd = false;
  uint32_t device_index = 0;  // a device slot's DeviceEntry nIndex
};

// The product view's slots, each added to the tree as a root entry: picked network devices, picked
// drivers (unless all their picked printers belong to a network device), then picked products,
// scanners that are no network scanners, and fonts.
std::vector<RemovalSlot> BuildProductSlots(const RemovalInventory& inventory, RemovalTree& tree);

struct RemovalRunResult {
  bool restart = false;      // a scanner went, or the clean-up left something for the restart
  bool driver_failed = false;
  bool cleaned_up = false;
  CleanUpOutcome cleanup;
};

struct RemovalRunContext {
  RemovalSteps* steps = nullptr;
  RemovalTree* tree = nullptr;
  PKGAPI* engine = nullptr;
  WindowHandle page = 0;
  int language = 0;
  PlaceholderValues values;
  std::function<void(int total)> set_total;  // the progress bar's range
  std::function<void()> step;                // one printer, scanner or product done
  std::function<void()> close_status_monitors;
  std::u16string remove_driver_text = u"Remove Driver";  // string 1116: the root of the remaining drivers
  int os_code = 0;  // QVAPI's version code: above 23 (Windows 8 and later) the device view also
                    // removes what is left of the picked devices' containers
};

// Runs the product view's removal over the slots.
RemovalRunResult RemoveByProduct(const RemovalInventory& inventory, std::vector<RemovalSlot>& slots,
                                 const RemovalRunContext& run);

// The device view's slots: picked devices (a network device's slot holds its WsdDeviceItem), picked
// drivers no printer uses, then picked products and fonts.
std::vector<RemovalSlot> BuildDeviceSlots(const RemovalInventory& inventory, RemovalTree& tree);

// Runs the device view's removal over the slots: each device with its printers, their drivers once
// unused, and its scanners; then the picked drivers no unpicked printer needs, products and fonts.
RemovalRunResult RemoveByDevice(const RemovalInventory& inventory, std::vector<RemovalSlot>& slots,
                                const RemovalRunContext& run);

// Whether everything the inventory found is gone (Add/Remove Programs entries that the engine will
// not run, being only the user's own, do not count).
bool EverythingRemoved(const RemovalInventory& inventory);

}  // namespace zr::sweeper
