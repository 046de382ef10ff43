// Check states of the inventory. A device or driver carries its printers (and scanners) with it;
// afterwards every driver and device is checked exactly when all of its printers (and scanners)
// are, so the tree never shows a checked parent over an unchecked child.
#include <map>

#include "installer/uninstall/inventory/unpkgmgr.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

// True when all attached are selected: starts true, stays true while every one is.
struct AllSelected {
  // A group nothing was added to would also read as all selected. The callers therefore look an id
  // up in their map and leave a driver or device without an entry as it is.
  bool all = true;
  void Add(uint8_t selected) { all = all && selected != 0; }
};

}  // namespace

// Sets the check state of whatever the id names: device, driver or item. As one id names one
// record, the three searches can run one after another. The parents are then worked out again from
// their children: with printers A and B on one driver, both checked, unchecking B clears the
// driver too, and checking B again restores it.
void UNPKGMGR::SetSelected(uint32_t id, int state) {
  const uint8_t value = state != 0 ? 1 : 0;
  for (auto& device : devices_) {
    if (device->nIndex != id)
      continue;
    device->bSelected = value;
    for (auto& item : items_) {
      if (PrinterItem* printer = AsPrinter(item.get())) {
        if (printer->nDeviceIndexID == id || (printer->bWSD && printer->nWsdItemID == id))
          printer->selected = value;
      } else if (ScannerItem* scanner = AsScanner(item.get())) {
        if (scanner->nDeviceIndexID == id || (scanner->bWSD && scanner->nWsdItemID == id))
          scanner->selected = value;
      }
    }
  }
  for (auto& driver : drivers_) {
    if (driver->nID != id)
      continue;
    driver->bSelected = value;
    for (auto& item : items_) {
      if (PrinterItem* printer = AsPrinter(item.get()); printer && printer->nDriverID == id)
        printer->selected = value;
    }
  }
  for (auto& item : items_) {
    if (item->id == id) {
      item->selected = value;
      break;
    }
  }

  // Has to come after all the marks above, since it counts their results. Printers without a
  // driver or device gather under 0, which no driver or device has as its id.
  std::map<uint32_t, AllSelected> by_driver, by_device;
  for (auto& item : items_) {
    if (const PrinterItem* printer = AsPrinter(item.get())) {
      by_driver[printer->nDriverID].Add(printer->selected);
      by_device[printer->nDeviceIndexID].Add(printer->selected);
    } else if (const ScannerItem* scanner = AsScanner(item.get())) {
      by_device[scanner->nDeviceIndexID].Add(scanner->selected);
    }
  }
  for (auto& driver : drivers_) {
    // A driver without printers has no entry here and keeps the mark set directly on it.
    if (auto it = by_driver.find(driver->nID); it != by_driver.end())
      driver->bSelected = it->second.all ? 1 : 0;
  }
  for (auto& device : devices_) {
    if (auto it = by_device.find(device->nIndex); it != by_device.end())
      device->bSelected = it->second.all ? 1 : 0;
  }
}

// Works the other way round from SetSelected: one checked printer or scanner is enough to check
// its device, and the device then checks everything attached to it. If a device has a checked
// printer and an unchecked scanner, both end up checked. Nothing is ever unchecked here.
void UNPKGMGR::RecomputeDeviceSelection() {
  for (auto& device : devices_) {
    for (auto& item : items_) {
      const PrinterItem* printer = AsPrinter(item.get());
      const ScannerItem* scanner = AsScanner(item.get());
      const uint32_t attached = printer ? printer->nDeviceIndexID : scanner ? scanner->nDeviceIndexID : 0;
      if (attached == device->nIndex && item->selected)
        device->bSelected = 1;
    }
  }
  for (auto& item : items_) {
    const PrinterItem* printer = AsPrinter(item.get());
    const ScannerItem* scanner = AsScanner(item.get());
    const uint32_t attached = printer ? printer->nDeviceIndexID : scanner ? scanner->nDeviceIndexID : 0;
    // Products, fonts and WSD devices always give 0, as do printers and scanners not yet grouped,
    // so their own check state stays.
    if (attached == 0)
      continue;
    for (auto& device : devices_) {
      if (device->nIndex == attached && device->bSelected)
        item->selected = 1;
    }
  }
}

// Applies the rule of SetSelected to the drivers alone and changes no printer.
// RecomputeDeviceSelection can check further printers, so a driver's mark is up to date only if
// this runs after it.
void UNPKGMGR::RecomputeDriverSelection() {
  std::map<uint32_t, AllSelected> by_driver;
  for (auto& item : items_) {
    if (const PrinterItem* printer = AsPrinter(item.get()))
      by_driver[printer->nDriverID].Add(printer->selected);
  }
  for (auto& driver : drivers_) {
    if (auto it = by_driver.find(driver->nID); it != by_driver.end())
      driver->bSelected = it->second.all ? 1 : 0;
  }
}

}  // namespace zr::sweeper
