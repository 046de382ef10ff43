// What the two removal workers (product view and device view) share.
#pragma once

#include <vector>

#include "installer/uninstall/removal/product_removal.h"

namespace zr::sweeper {

std::vector<PrinterItem*> Printers(const RemovalInventory& inventory);
std::vector<ScannerItem*> Scanners(const RemovalInventory& inventory);

// Adds the slot's root entry to the tree, under its text, and the slot to the list.
void AddSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, RemovalSlot slot);
// A driver's slot, under its display name (its name when it has none).
void AddDriverSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, const DriverEntry& driver);
// A product's, scanner's or font's slot, under the item's name.
void AddItemSlot(std::vector<RemovalSlot>& slots, RemovalTree& tree, InventoryItem* item);
// Whether the driver already has a slot of its own.
bool HasDriverSlot(const std::vector<RemovalSlot>& slots, uint32_t driver_id);

// One run of a removal worker: its steps and tree, the inventory's printers and scanners, and
// the result it builds up.
struct RemovalRun {
  RemovalRun(const RemovalInventory& inventory, const RemovalRunContext& context);

  // One printer, scanner or product done. A `phase` above 0 also logs the step as the device view
  // does ("m_nTotalProcess <phase>[<steps total>]").
  void Step(int phase = 0) const;
  // The picked Add/Remove Programs products, then the picked fonts, one step each; then the
  // clean-up, when no driver step failed, everything found is gone and the inventory's device
  // listing did not fail (paths still there get a failed root entry or, when they wait for it, the
  // restart). Returns the run's result.
  RemovalRunResult Finish(std::vector<RemovalSlot>& slots, bool expand_paths);

  const RemovalInventory& inventory;
  const RemovalRunContext& context;
  RemovalSteps& steps;
  RemovalTree& tree;
  const std::vector<PrinterItem*> printers;
  const std::vector<ScannerItem*> scanners;
  RemovalRunResult result;
  // The device view's steps total, and whether its steps are logged with their phases.
  int total_steps = 0;
  bool log_phases = false;
};

}  // namespace zr::sweeper
