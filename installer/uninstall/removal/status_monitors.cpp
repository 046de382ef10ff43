/*
 * Closes running status monitors by asking their windows to close. The windows are listed once,
 * then handled one at a time: each window's process is resolved to a program name, matched against
 * two fixed names, sent a close message and waited for before the next window is looked at. A
 * monitor that outlasts the wait is logged and passed over, not killed.
 */
#include "installer/uninstall/removal/status_monitors.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/proc_enum.h"
#include "installer/common/qvapi.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::sweeper {

using installer::DebugLogW;

namespace {

constexpr int kMaxWindows = 1024;
constexpr uint32_t kCloseWaitMs = 60000;
constexpr uint32_t kPollMs = 50;

// Waits on the clock until the process is gone (or no more than a zombie); false on time-out.
bool WaitForProcessEnd(uint32_t process_id, uint32_t milliseconds) {
  // Checks before each sleep, so a process already gone costs no delay; with 60000 ms and 50 ms
  // polls, that is at most 1200 sleeps and a last check.
  for (uint32_t waited = 0;; waited += kPollMs) {
    if (ProcessImagePath(process_id).empty()) return true;
    if (waited >= milliseconds) return false;
    zr::Sleep(kPollMs);
  }
}

}  // namespace

// Compares only the part after the last slash of either kind, ignoring case, with or without the
// extension: "C:\x\zdqstm.exe" leaves 10 characters, 6 + 4, and matches, while "ZDQSTM2.EXE" does
// not.
bool IsRezovuDidozodProgram(std::u16string_view program_path) {
  const size_t slash = program_path.find_last_of(u"\\/");
  std::u16string_view name = slash == std::u16string_view::npos ? program_path : program_path.substr(slash + 1);
  for (const std::u16string_view monitor : {std::u16string_view(u"ZRSTMVM"), std::u16string_view(u"ZDQSTM")}) {
    if (EqualsNoCase(name, monitor)) return true;
    if (name.size() == monitor.size() + 4 && EqualsNoCase(name.substr(0, monitor.size()), monitor) &&
        EqualsNoCase(name.substr(monitor.size()), u".EXE"))
      return true;
  }
  return false;
}

// Returns how many windows were sent the close message, including those whose process still runs
// after the time-out.
int CloseRezovuDidozods() {
  std::vector<WindowHandle> windows(kMaxWindows);
  const int listed = installer::QVAPI::FindWindow(windows.data(), kMaxWindows);
  const installer::PROCENUM processes;
  int asked = 0;
  for (int i = 0; i < listed && i < kMaxWindows; ++i) {
    const WindowHandle window = windows[static_cast<size_t>(i)];
    // Owned pop-ups are left out; another process's window reports no root owner (0), so it counts
    // as its own.
    const WindowHandle root_owner = GetAncestor(window, GA_ROOTOWNER);
    if (window == 0 || (root_owner != window && root_owner != 0)) continue;
    // Starts at 0 so that a window that yields no process id is skipped below.
    uint32_t process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    char16_t program[260] = {};
    if (process_id == 0 || processes.GetProcessModuleName(process_id, program, 260) == 0) {
      DebugLogW(u"GetProcessFileName - %d\n", static_cast<int>(process_id));
      continue;
    }
    if (!IsRezovuDidozodProgram(program)) continue;
    DebugLogW(u"Close status monitor [%d] [%s]\n", static_cast<int>(process_id), program);
    PostMessage(window, WM_CLOSE, 0, 0);
    if (!WaitForProcessEnd(process_id, kCloseWaitMs))
      DebugLogW(u"Status monitor [%d] still runs\n", static_cast<int>(process_id));
    zr::Sleep(100);
    ++asked;
  }
  return asked;
}

}  // namespace zr::sweeper
