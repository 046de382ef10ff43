// What the two removal workers (product view and device view) share.
#pragma once

#include <vector>

#include "installer/uninstall/removal/product_removal.h"

namespace zr::sweeper {

std::vector<PrinterItem*> Printers(const RemovalInventory& inventory);
std::vector<ScannerItem*> Scanners(const RemovalInventory& inventory);
// The picked Add/Remove Programs products, then the picked fonts, one step each.
void RemoveProductsAndFonts(std::vector<RemovalSlot>& slots, const RemovalRunContext& run);
// The clean-up, when no driver step failed, everything found is gone and the inventory's device
// listing did not fail; paths still there get a failed root entry or, when they wait for it, the
// restart.
void FinishWithCleanUp(const RemovalInventory& inventory, const RemovalRunContext& run, bool expand_paths,
                       RemovalRunResult* result);

}  // namespace zr::sweeper
