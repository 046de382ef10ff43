// The restart at the program's end: the shutdown privilege, then ExitWindowsEx (EWX_REBOOT, 0).
// A privilege that cannot be enabled does not stop the request; neither failure is reported.
#include "installer/common/debug_log.h"
#include "installer/uninstall/startup.h"
#include "platform/power/power.h"

namespace zr::sweeper {

void RestartWindows() {
  const uint32_t privilege = EnablePrivilege(kSeShutdownPrivilege);
  const uint32_t result = ExitWindows(kEwxReboot, 0);
  installer::DebugLogA("Restart: privilege %u, ExitWindowsEx %u\n", privilege, result);
}

}  // namespace zr::sweeper
