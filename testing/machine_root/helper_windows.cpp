/*
 * Starts the helper as a second process and learns its window handles through the registry, where
 * the constructor polls SOFTWARE\Reports. The destructor asks the helper to close through the
 * closer window and ends it by force if that fails.
 */
#include "testing/machine_root/helper_windows.h"

#include <string>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/wait/wait.h"

namespace zr::testing {

HelperWindows::HelperWindows(const std::filesystem::path& root, const std::filesystem::path& helper,
                             std::string_view class_name, std::string_view title) {
  InstallProgram(root, u"C:\\Tools\\windows.exe", helper);
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\windows.exe top-window \"" + Utf8ToUtf16(class_name) + u"\" \"" +
                         Utf8ToUtf16(title) + u"\"";
  if (Process::Start(options, &process) != 0)
    return;
  // The helper reports its windows once it has made them.
  WaitUntil([&] {
    RegKey reports;
    if (RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Reports", kKeyRead, &reports) == 0 &&
        reports.GetQword(u"Handle", &closer) == 0) {
      reports.GetQword(u"Hidden", &hidden);
      reports.GetQword(u"Window", &window);
      reports.GetQword(u"Child", &child);
    }
    // Handle marks the report as ready, and the other values are read in the same pass. Testing
    // the exit code as well ends the wait early if the helper dies first.
    return closer != 0 || process.ExitCode() != kStillActive;
  });
}

HelperWindows::~HelperWindows() {
  if (!process.valid())
    return;
  // Without a closer, or when WM_CLOSE (0x0010) could not be delivered or was not answered with 0,
  // the helper is terminated, as the endless wait below would otherwise hang.
  if (closer == 0 || SendWindowMessage(closer, 0x0010, 0, 0) != 0 || GetLastError() != 0)
    process.Terminate(1);
  process.Wait(kInfinite);
}

}  // namespace zr::testing
