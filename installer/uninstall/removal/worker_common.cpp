/*
 * Turns inventory items and drivers into slots with root entries in the tree, and carries the last
 * part of a removal run. The slot helpers all pass through AddSlot, which ties a slot to its tree
 * entry. Finish later uses that entry to show progress, and goes on to the clean-up only when its
 * conditions hold.
 */
#include "installer/uninstall/removal/worker_common.h"

#include <algorithm>
#include <utility>

#include "installer/common/debug_log.h"

namespace zr::sweeper {

std::vector<PrinterItem*> Printers(const RemovalInventory& inventory) {
  std::vector<PrinterItem*> printers;
  for (InventoryItem* item : inventory.items)
    if (PrinterItem* printer = AsPrinter(item)) printers.push_back(printer);
  return printers;
}

std::vector<ScannerItem*> Scanners(const RemovalInventory& inventory) {
  std::vector<ScannerItem*> scanners;
  for (InventoryItem* item : inventory.items)
    if (ScannerItem* scanner = AsScanner(item)) scanners.push_back(scanner);
  return scanners;
}

void AddSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, RemovalSlot slot) {
  // The first match wins: a device slot uses its device index even if it also has an item, and the
  // driver id is used only when there is neither.
  const int64_t id = slot.is_device ? slot.device_index : slot.item ? slot.item->id : slot.driver_id;
  // The entry must be stored before the slot is moved into the list, since later image changes go
  // through the stored copy.
  slot.entry = tree.AddEntry(0, slot.text, kImageNone, id);
  slots.push_back(std::move(slot));
}

void AddDriverSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, const DriverEntry& driver) {
  RemovalSlot slot;
  slot.driver_id = driver.nID;
  slot.text = driver.wszDisplayName.empty() ? driver.wszName : driver.wszDisplayName;
  AddSlot(slots, tree, std::move(slot));
}

void AddItemSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, InventoryItem* item) {
  RemovalSlot slot;
  slot.item = item;
  slot.text = item->name;
  AddSlot(slots, tree, std::move(slot));
}

bool HasDriverSlot(const std::vector<RemovalSlot>& slots, uint32_t driver_id) {
  return std::any_of(slots.begin(), slots.end(), [&](const RemovalSlot& s) {
    // A slot for a device or an item does not count, even when its driver_id is the same.
    return !s.is_device && !s.item && s.driver_id == driver_id;
  });
}

// Inventory and context are held by reference and must outlive the run; context.steps and
// context.tree must not be null. The printer and scanner lists are gathered once, here.
RemovalRun::RemovalRun(const RemovalInventory& inventory, const RemovalRunContext& context)
    : inventory(inventory),
      context(context),
      steps(*context.steps),
      tree(*context.tree),
      printers(Printers(inventory)),
      scanners(Scanners(inventory)) {}

void RemovalRun::Step(int phase) const {
  if (log_phases && phase > 0) installer::DebugLogW(u"m_nTotalProcess %d[%d]\n", phase, total_steps);
  if (context.step) context.step();
}

RemovalRunResult RemovalRun::Finish(std::vector<RemovalSlot>& slots, bool expand_paths) {
  // The outer loop sets the order whatever the slots' order: with a font slot before a product
  // slot, the product still goes first as phase 6, then the font as phase 7.
  for (const auto kind : {kInventoryArpProduct, kInventoryFontProduct}) {
    const int phase = kind == kInventoryArpProduct ? 6 : 7;
    for (RemovalSlot& slot : slots) {
      if (!slot.item || slot.item->kind != kind || !slot.item->selected) continue;
      tree.SetImage(slot.entry, kImageWorking);
      const int done = kind == kInventoryArpProduct ? steps.RemoveArpProduct(*AsArpProduct(slot.item))
                                                    : steps.UninstallRecords(*AsFontProduct(slot.item));
      tree.SetImage(slot.entry, done ? kImageDone : kImageFailed);
      // A failed removal counts as a step too, so progress still moves on.
      Step(phase);
    }
  }
  // Returning here leaves cleaned_up as it was, and the clean-up is not started.
  if (result.driver_failed || !EverythingRemoved(inventory)) return result;
  if (inventory.device_listing_failed) {
    installer::DebugLogW(u"No clean-up: the device listing failed, devices of ours may remain unlisted\n");
    return result;
  }
  result.cleanup = CleanUpAfterCompleteRemoval(*context.engine, context.page, inventory.cleanup,
                                               context.language, context.values, expand_paths);
  result.cleaned_up = true;
  // Only ever sets the flag, so a restart already asked for by an earlier step is kept.
  if (!result.cleanup.pending_restart.empty()) result.restart = true;
  for (const std::u16string& path : result.cleanup.failed)
    tree.AddEntry(0, path, kImageFailed, -1);
  return result;
}

}  // namespace zr::sweeper
