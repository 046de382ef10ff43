#include "installer/common/debug_log.h"
#include "installer/uninstall/pages/inventory_view.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"

namespace zr::sweeper {

void PackageScanThread() {
  try {
    g_dta.inventory_loaded = false;
    if (g_dta.inventory_view != nullptr)
      g_dta.inventory_view->Load();
  } catch (...) {
    // A scan that failed part-way leaves what it found; the page lists that.
  }
  g_dta.inventory_loaded = true;
  installer::DebugLogA("Finish Loading...\n");
}

}  // namespace zr::sweeper
