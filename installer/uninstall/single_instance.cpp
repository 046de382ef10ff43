/*
 * Tells whether another process runs the same program file as this one, and brings that process's
 * window forward if so. Each listed process id is turned into a module path and compared with our
 * own path, ignoring case; a process whose path cannot be had is passed over. The start-up takes
 * the answer 1 as the signal to end.
 */
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/proc_enum.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/startup.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

// Every running process id: the list grows until it holds them all.
std::vector<uint32_t> ProcessIds(const installer::PROCENUM& processes) {
  std::vector<uint32_t> ids(256);
  for (;;) {
    uint32_t count = 0;
    if (!processes.GetProcessIds(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(uint32_t)), &count))
      return {};
    // A full list may have been cut short, so only a count below the size is trusted: 256 ids in
    // 256 places double the list and ask again.
    if (count < ids.size()) {
      ids.resize(count);
      return ids;
    }
    ids.resize(ids.size() * 2);
  }
}

}  // namespace

int CheckSingleInstance() {
  static const int anchor = 0;
  const std::u16string me = ToWindowsPath(ModulePathOfAddress(&anchor));
  const auto my_id = static_cast<uint32_t>(getpid());
  DebugLogA("Me [%s] [%d]\n", Utf16ToUtf8(me).c_str(), static_cast<int>(my_id));

  installer::PROCENUM processes;
  processes.Init();
  int matches = 0;
  uint32_t other = 0;
  for (const uint32_t id : ProcessIds(processes)) {
    char16_t path[260] = {};
    if (processes.GetProcessModuleName(id, path, 260) == 0)
      continue;
    DebugLogA("Full path. [%s] [%d]\n", Utf16ToUtf8(path).c_str(), static_cast<int>(id));
    if (!EqualsNoCase(std::u16string_view(path), me))
      continue;
    DebugLogA("   Installer already running. [%s] [%d]\n", Utf16ToUtf8(path).c_str(), static_cast<int>(id));
    ++matches;
    if (id != my_id)
      other = id;
  }
  // One match is taken for ourselves. With several others, the last one listed is shown.
  if (matches <= 1 || other == 0)
    return 0;
  DebugLogA("Other Process ID %d\n", static_cast<int>(other));
  if (const WindowHandle window = installer::QVAPI::FindProcessWindow(other)) {
    DebugLogA("Show %d\n", static_cast<int>(window));
    BringWindowToTop(window);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }
  // Still 1 when the other process has no window yet.
  return 1;
}

}  // namespace zr::sweeper
