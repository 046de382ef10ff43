// No removal page in this build.
#include "installer/uninstall/links/part_links.h"

namespace zr::sweeper {

wizard::WizardPage* MakeCompletePage() { return nullptr; }

bool RemovalCleanUpLeft(UNPKGMGR&) { return false; }

}  // namespace zr::sweeper
