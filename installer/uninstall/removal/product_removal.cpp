/*
 * Turns the picked records into slots and removes them in phases. The first loop handles driver
 * slots and network devices, each with its printers; a second attempt at the picked drivers and
 * the local scanners follow, and Finish ends the run. The steps write each outcome into the
 * record's status, which EverythingRemoved reads, so it tells something useful only after the
 * steps have run. Slots and workers share the inventory's records and do not own them.
 */
#include "installer/uninstall/removal/product_removal.h"

#include <utility>

#include "installer/common/debug_log.h"
#include "installer/uninstall/removal/printer_objects.h"
#include "installer/uninstall/removal/worker_common.h"

namespace zr::sweeper {

using installer::DebugLogW;

std::vector<RemovalSlot> BuildProductSlots(const RemovalInventory& inventory, RemovalTree& tree) {
  std::vector<RemovalSlot> slots;
  for (const DeviceEntry* device : inventory.devices) {
    if (!device->bSelected || !device->bWSD) continue;
    RemovalSlot slot;
    slot.text = device->wszModelName;
    slot.device_index = device->nIndex;
    // Here the network device's item is found by its id, which equals the device's nIndex; the
    // device view matches container ids instead.
    for (InventoryItem* item : inventory.items)
      if (AsWsdDevice(item) && item->id == device->nIndex) slot.item = item;
    slot.is_device = slot.is_wsd = true;
    AddSlot(slots, tree, std::move(slot));
  }
  const std::vector<PrinterItem*> printers = Printers(inventory);
  for (const DriverEntry* driver : inventory.drivers) {
    if (!driver->bSelected) continue;
    int selected = 0, on_wsd = 0;
    for (const PrinterItem* printer : printers)
      if (printer->selected && printer->nDriverID == driver->nID) {
        ++selected;
        on_wsd += printer->nWsdItemID != 0;
      }
    DebugLogW(u"  nNumPrnSelected [%d]\n", selected);
    DebugLogW(u"  nNumPrnAssocToWsd [%d]\n", on_wsd);
    // A driver whose picked printers all hang on network devices gets no slot: 2 picked with 2 on
    // such devices is skipped, 2 with 1 is not. The test for selected > 0 keeps a driver without
    // picked printers, where 0 == 0 would drop it.
    if ((selected > 0 && on_wsd == selected) || HasDriverSlot(slots, driver->nID)) continue;
    AddDriverSlot(slots, tree, *driver);
  }
  for (InventoryItem* item : inventory.items) {
    if (!item->selected) continue;
    const ScannerItem* scanner = AsScanner(item);
    // A network scanner gets no slot, because it is removed within its device's slot.
    if (AsArpProduct(item) || (scanner && !scanner->bWSD) || AsFontProduct(item))
      AddItemSlot(slots, tree, item);
  }
  return slots;
}

// An empty item list counts as removed. The const_cast is there for AsArpProduct's parameter; the
// record is only read.
bool EverythingRemoved(const RemovalInventory& inventory) {
  for (const InventoryItem* item : inventory.items) {
    if (item->status == 1) continue;
    const ArpProductItem* product = AsArpProduct(const_cast<InventoryItem*>(item));
    if (product && product->bCurrentUserOnly) continue;
    return false;
  }
  return true;
}

RemovalRunResult RemoveByProduct(const RemovalInventory& inventory, std::vector<RemovalSlot>& slots,
                                 const RemovalRunContext& run) {
  RemovalRun work(inventory, run);

  // A driver slot counts its picked local printers; a network slot counts its picked printers and
  // scanners and its item. Two local printers, plus a picked network device with one printer and
  // one scanner, make 2 + 3 = 5, reported as 7.
  int total = 0;
  bool any_driver_slot = false;
  for (const RemovalSlot& slot : slots) {
    if (slot.item) {
      if (slot.is_wsd) {
        for (const PrinterItem* p : work.printers)
          total += p->selected && p->nWsdItemID == slot.item->id;
        for (const ScannerItem* s : work.scanners)
          total += s->selected && s->nWsdItemID == slot.item->id;
      }
      total += slot.item->selected;
    } else {
      any_driver_slot = true;
      for (const PrinterItem* p : work.printers)
        total += p->selected && !p->bWSD && p->nDriverID == slot.driver_id;
    }
  }
  if (run.set_total) run.set_total(total + 2);
  if (any_driver_slot && run.close_status_monitors) run.close_status_monitors();

  for (RemovalSlot& slot : slots) {
    if (!slot.item) {
      work.tree.SetImage(slot.entry, kImageWorking);
      std::vector<std::u16string> removed;
      bool printer_failed = false, any_printer = false;
      for (PrinterItem* printer : work.printers) {
        // Network printers are left to their device's slot, even when they use this driver.
        if (!printer->selected || printer->bWSD || printer->nDriverID != slot.driver_id) continue;
        any_printer = true;
        if (work.steps.InstallPrinter(*printer, slot.entry))
          removed.push_back(printer->name);
        else
          printer_failed = true;
        work.Step();
      }
      int outcome = 0;
      // Without picked printers the driver is removed through its inventory record and
      // environment. With some, InstallPrinterDriver goes by name and gets the names just removed,
      // to tell a leftover of this run from other printers.
      if (!any_printer) {
        outcome = 1;
        for (DriverEntry* driver : inventory.drivers)
          if (driver->nID == slot.driver_id &&
              !work.steps.InstallDriver(*driver, driver->wszEnvironment, slot.entry))
            outcome = 0;
      } else {
        outcome = work.steps.InstallPrinterDriver(slot.text, removed, slot.entry);
      }
      DebugLogW(u"nRet [%d]\n", outcome);
      // An outcome of -1 means other printers still use the driver, which is no failure in itself:
      // the slot fails only if a printer did. An outcome of 0 fails the slot, and 1 passes only if
      // no printer failed.
      const bool failed = (outcome == -1 && printer_failed) || (outcome != -1 && (outcome == 0 || printer_failed));
      work.tree.SetImage(slot.entry, failed ? kImageFailed : kImageDone);
      work.result.driver_failed = work.result.driver_failed || failed;
    } else if (slot.is_wsd) {
      DebugLogW(u"This is WSD device\n");
      work.tree.SetImage(slot.entry, kImageWorking);
      bool failed = false;
      for (PrinterItem* printer : work.printers) {
        if (!printer->selected || printer->nWsdItemID != slot.item->id) continue;
        failed = !work.steps.InstallPrinter(*printer, slot.entry) || failed;
        work.Step();
      }
      if (failed) {
        work.tree.SetImage(slot.entry, kImageFailed);  // the device and its scanners stay
        continue;
      }
      DebugLogW(u"  \t Now remove WSD device\n");
      if (WsdDeviceItem* device = AsWsdDevice(slot.item)) failed = !work.steps.RemoveWsdDevice(*device, 0);
      for (ScannerItem* scanner : work.scanners) {
        if (!scanner->selected || scanner->nWsdItemID != slot.item->id) continue;
        failed = !work.steps.RemoveWiaDriver(*scanner, slot.entry) || failed;
        work.Step();
      }
      work.tree.SetImage(slot.entry, failed ? kImageFailed : kImageDone);
    }
  }

  // The picked drivers once more (another environment's copy), unless a printer still uses one.
  for (DriverEntry* driver : inventory.drivers)
    if (driver->bSelected && !IsAnyPrinterObjectExist(driver->wszName))
      work.steps.InstallDriver(*driver, driver->wszEnvironment, 0);

  // Local scanners come last, after the drivers. Product and font slots pass through this loop
  // unchanged.
  for (RemovalSlot& slot : slots) {
    if (!slot.item || slot.is_wsd || !slot.item->selected) continue;
    work.tree.SetImage(slot.entry, kImageWorking);
    int done = 0;
    if (ScannerItem* scanner = AsScanner(slot.item)) {
      // The parent 0 adds no child entry, as the slot itself stands for the scanner and gets its
      // image below.
      done = work.steps.RemoveWiaDriver(*scanner, 0);
      work.result.restart = work.result.restart || done;
    } else {
      continue;
    }
    work.tree.SetImage(slot.entry, done ? kImageDone : kImageFailed);
  }
  return work.Finish(slots, true);
}

}  // namespace zr::sweeper
