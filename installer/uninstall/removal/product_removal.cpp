#include "installer/uninstall/removal/product_removal.h"

#include <algorithm>

#include "installer/common/debug_log.h"
#include "installer/uninstall/removal/printer_objects.h"
#include "installer/uninstall/removal/worker_common.h"

namespace zr::sweeper {

using installer::DebugLogW;

namespace {

bool HasSlotForDriver(const std::vector<RemovalSlot>& slots, uint32_t id) {
  return std::any_of(slots.begin(), slots.end(), [&](const RemovalSlot& s) { return !s.item && s.driver_id == id; });
}

}  // namespace

std::vector<RemovalSlot> BuildProductSlots(const RemovalInventory& inventory, RemovalTree& tree) {
  std::vector<RemovalSlot> slots;
  for (const DeviceEntry* device : inventory.devices) {
    if (!device->bSelected || !device->bWSD) continue;
    RemovalSlot slot;
    slot.text = device->wszModelName;
    for (InventoryItem* item : inventory.items)
      if (AsWsdDevice(item) && item->id == device->nIndex) slot.item = item;
    slot.is_device = slot.is_wsd = true;
    slot.entry = tree.AddEntry(0, slot.text, kImageNone);
    slots.push_back(slot);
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
    if ((selected > 0 && on_wsd == selected) || HasSlotForDriver(slots, driver->nID)) continue;
    RemovalSlot slot;
    slot.driver_id = driver->nID;
    slot.text = driver->wszDisplayName.empty() ? driver->wszName : driver->wszDisplayName;
    slot.entry = tree.AddEntry(0, slot.text, kImageNone);
    slots.push_back(slot);
  }
  for (InventoryItem* item : inventory.items) {
    if (!item->selected) continue;
    const ScannerItem* scanner = AsScanner(item);
    if (!AsArpProduct(item) && !(scanner && !scanner->bWSD) && !AsFontProduct(item)) continue;
    RemovalSlot slot;
    slot.item = item;
    slot.text = item->name;
    slot.entry = tree.AddEntry(0, slot.text, kImageNone);
    slots.push_back(slot);
  }
  return slots;
}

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
  RemovalRunResult result;
  RemovalSteps& steps = *run.steps;
  RemovalTree& tree = *run.tree;
  const std::vector<PrinterItem*> printers = Printers(inventory);
  const std::vector<ScannerItem*> scanners = Scanners(inventory);
  auto step = [&] {
    if (run.step) run.step();
  };

  int total = 0;
  bool any_driver_slot = false;
  for (const RemovalSlot& slot : slots) {
    if (slot.item) {
      if (slot.is_wsd) {
        for (const PrinterItem* p : printers) total += p->selected && p->nWsdItemID == slot.item->id;
        for (const ScannerItem* s : scanners) total += s->selected && s->nWsdItemID == slot.item->id;
      }
      total += slot.item->selected;
    } else {
      any_driver_slot = true;
      for (const PrinterItem* p : printers) total += p->selected && !p->bWSD && p->nDriverID == slot.driver_id;
    }
  }
  if (run.set_total) run.set_total(total + 2);
  if (any_driver_slot && run.close_status_monitors) run.close_status_monitors();

  for (RemovalSlot& slot : slots) {
    if (!slot.item) {
      tree.SetImage(slot.entry, kImageWorking);
      std::vector<std::u16string> removed;
      bool printer_failed = false, any_printer = false;
      for (PrinterItem* printer : printers) {
        if (!printer->selected || printer->bWSD || printer->nDriverID != slot.driver_id) continue;
        any_printer = true;
        if (steps.InstallPrinter(*printer, slot.entry))
          removed.push_back(printer->name);
        else
          printer_failed = true;
        step();
      }
      int outcome = 0;
      if (!any_printer) {
        outcome = 1;
        for (DriverEntry* driver : inventory.drivers)
          if (driver->nID == slot.driver_id && !steps.InstallDriver(*driver, driver->wszEnvironment, slot.entry))
            outcome = 0;
      } else {
        outcome = steps.InstallPrinterDriver(slot.text, removed, slot.entry);
      }
      DebugLogW(u"nRet [%d]\n", outcome);
      const bool failed = (outcome == -1 && printer_failed) || (outcome != -1 && (outcome == 0 || printer_failed));
      tree.SetImage(slot.entry, failed ? kImageFailed : kImageDone);
      result.driver_failed = result.driver_failed || failed;
    } else if (slot.is_wsd) {
      DebugLogW(u"This is WSD device\n");
      tree.SetImage(slot.entry, kImageWorking);
      bool failed = false;
      for (PrinterItem* printer : printers) {
        if (!printer->selected || printer->nWsdItemID != slot.item->id) continue;
        failed = !steps.InstallPrinter(*printer, slot.entry) || failed;
        step();
      }
      if (failed) {
        tree.SetImage(slot.entry, kImageFailed);  // the device and its scanners stay
        continue;
      }
      DebugLogW(u"  \t Now remove WSD device\n");
      if (WsdDeviceItem* device = AsWsdDevice(slot.item)) failed = !steps.RemoveWsdDevice(*device, 0);
      for (ScannerItem* scanner : scanners) {
        if (!scanner->selected || scanner->nWsdItemID != slot.item->id) continue;
        failed = !steps.RemoveWiaDriver(*scanner, slot.entry) || failed;
        step();
      }
      tree.SetImage(slot.entry, failed ? kImageFailed : kImageDone);
    }
  }

  // The picked drivers once more (another environment's copy), unless a printer still uses one.
  for (DriverEntry* driver : inventory.drivers)
    if (driver->bSelected && !IsAnyPrinterObjectExist(driver->wszName))
      steps.InstallDriver(*driver, driver->wszEnvironment, 0);

  for (RemovalSlot& slot : slots) {
    if (!slot.item || slot.is_wsd || !slot.item->selected) continue;
    tree.SetImage(slot.entry, kImageWorking);
    int done = 0;
    if (ScannerItem* scanner = AsScanner(slot.item)) {
      done = steps.RemoveWiaDriver(*scanner, 0);
      result.restart = result.restart || done;
    } else {
      continue;
    }
    tree.SetImage(slot.entry, done ? kImageDone : kImageFailed);
  }
  RemoveProductsAndFonts(slots, run);
  FinishWithCleanUp(inventory, run, true, &result);
  return result;
}

}  // namespace zr::sweeper
