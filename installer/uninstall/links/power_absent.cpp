// No power interface in this build: the restart the user asked for is logged, not carried out.
#include "installer/common/debug_log.h"
#include "installer/uninstall/startup.h"

namespace zr::sweeper {

void RestartWindows() { installer::DebugLogA("Restart requested, but no power interface is built in\n"); }

}  // namespace zr::sweeper
