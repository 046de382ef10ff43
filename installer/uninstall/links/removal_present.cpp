// The removal page of this build.
#include "installer/uninstall/links/part_links.h"
#include "installer/uninstall/removal/cleanup.h"
#include "installer/uninstall/removal/complete_page.h"

namespace zr::sweeper {

wizard::WizardPage* MakeCompletePage() { return new CompletePage(); }

bool RemovalCleanUpLeft(UNPKGMGR& inventory) {
  // Built from g_dta at each call, so the answer follows the names, targets and volume label as
  // they stand at that moment, not as they were at start-up.
  const PlaceholderValues values{g_dta.model_key, g_dta.main_target, g_dta.main_link, g_dta.volume_label};
  return AnyCleanUpLeft(RemovalInventoryOf(inventory).cleanup, static_cast<int>(g_dta.dwLanguageID), values);
}

}  // namespace zr::sweeper
