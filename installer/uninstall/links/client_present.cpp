// The removal engine client: a PKGAPI of window number 0 without an account, which starts its engine.
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/links/part_links.h"

namespace zr::sweeper {

PKGAPI* MakeRemovalClient() { return new PKGAPI(0, nullptr, nullptr, nullptr); }
void DeleteRemovalClient(PKGAPI* client) { delete client; }

}  // namespace zr::sweeper
