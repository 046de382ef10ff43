#include "installer/uninstall/removal/worker_common.h"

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

void RemoveProductsAndFonts(std::vector<RemovalSlot>& slots, const RemovalRunContext& run) {
  for (const auto kind : {kInventoryArpProduct, kInventoryFontProduct}) {
    for (RemovalSlot& slot : slots) {
      if (!slot.item || slot.item->kind != kind || !slot.item->selected) continue;
      run.tree->SetImage(slot.entry, kImageWorking);
      const int done = kind == kInventoryArpProduct ? run.steps->RemoveArpProduct(*AsArpProduct(slot.item))
                                                    : run.steps->UninstallRecords(*AsFontProduct(slot.item));
      run.tree->SetImage(slot.entry, done ? kImageDone : kImageFailed);
      if (run.step) run.step();
    }
  }
}

void FinishWithCleanUp(const RemovalInventory& inventory, const RemovalRunContext& run, bool expand_paths,
                       RemovalRunResult* result) {
  if (result->driver_failed || !EverythingRemoved(inventory)) return;
  if (inventory.device_listing_failed) {
    installer::DebugLogW(u"No clean-up: the device listing failed, devices of ours may remain unlisted\n");
    return;
  }
  result->cleanup = CleanUpAfterCompleteRemoval(*run.engine, run.page, inventory.cleanup, run.language, run.values,
                                                expand_paths);
  result->cleaned_up = true;
  if (!result->cleanup.pending_restart.empty()) result->restart = true;
  for (const std::u16string& path : result->cleanup.failed) run.tree->AddEntry(0, path, kImageFailed);
}

}  // namespace zr::sweeper
