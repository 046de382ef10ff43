// The removal page of this build.
#include "installer/uninstall/links/part_links.h"
#include "installer/uninstall/removal/complete_page.h"

namespace zr::sweeper {

wizard::WizardPage* MakeCompletePage() { return new CompletePage(); }

}  // namespace zr::sweeper
