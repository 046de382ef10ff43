// The uninstaller's parts that live in their own folders (the engine client, the inventory and the
// removal page), made through these functions so that the start-up builds with whichever of them
// the tree holds. Each function has one definition per part: the real one beside the part's
// folder, or a stand-in that makes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "installer/uninstall/pages/inventory_view.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/wizard_page.h"

namespace zr::sweeper {

// The removal engine client (window number 0, no account): it starts its engine. Null without one.
PKGAPI* MakeRemovalClient();
// Ends the client's engine and frees it.
void DeleteRemovalClient(PKGAPI* client);

// The inventory of OraRm.ini at `ini_path` (it starts its own engine), and the selection page's
// view of it. `raw` gets the inventory object itself (null without one).
std::unique_ptr<InventoryView> MakeInventory(const std::u16string& ini_path, uint32_t language,
                                             uint32_t ui_language, UNPKGMGR** raw);

// The removal page (dialog 101); null when the build has none.
wizard::WizardPage* MakeCompletePage();
// Whether the removal page's clean-up would still find something of `inventory` to remove; false
// when the build has no removal page.
bool RemovalCleanUpLeft(UNPKGMGR& inventory);

}  // namespace zr::sweeper
