// No engine client in this build: the removal client is null, and every step that needs it fails.
#include "installer/uninstall/links/part_links.h"

namespace zr::sweeper {

PKGAPI* MakeRemovalClient() { return nullptr; }
void DeleteRemovalClient(PKGAPI*) {}

}  // namespace zr::sweeper
