/*
 * Checks how status monitors are recognised by file name and that closing them spares other
 * programs. The second test copies one helper program under a monitor's name and under another
 * name, so the two processes differ only in path and window title. Each must show its window
 * before the close request goes out.
 */
#include "installer/uninstall/removal/status_monitors.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::sweeper {
namespace {

// The whole last path component counts, without regard to case and with or without ".exe":
// "ZdqStm" matches, while "ZRSTMVM2.EXE" and a folder named ZRSTMVM.EXE do not.
TEST(StatusMonitors, KnowsTheMonitorsByTheirFileNames) {
  struct Case {
    const char16_t* path;
    bool monitor;
  } cases[] = {
      {u"C:\\Program Files\\Oramek\\ZRSTMVM.EXE", true}, {u"C:\\x\\zdqstm.exe", true},
      {u"C:\\x\\ZdqStm", true},                           {u"ZRSTMVM.EXE", true},
      {u"C:\\x\\ZRSTMVM.EXE.bak", false},                 {u"C:\\x\\ZRSTMVM2.EXE", false},
      {u"C:\\ZRSTMVM.EXE\\other.exe", false},             {u"", false},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(IsRezovuDidozodProgram(c.path), c.monitor) << U8(c.path);
}

// Starts the helper program copied under `windows_path`, showing a window titled `title`.
Process StartWindowProgram(const testing::FreshMachineRoot& root, const std::u16string& windows_path,
                           const char16_t* title) {
  const auto host = root.Map(windows_path);
  std::filesystem::create_directories(host.parent_path());
  std::filesystem::copy_file(ZR_PKGHELPER, host);
  ProcessOptions options;
  // The quotes keep a path such as "C:\Program Files\..." and a title with a space as one argument
  // each.
  options.command_line = u"\"" + windows_path + u"\" --window ZrStatus \"" + title + u"\"";
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  // Without this wait the close request could run before the window exists and find nothing to
  // close.
  EXPECT_TRUE(zr::testing::WaitUntil([&] {
    return FindWindowEx(0, 0, u"ZrStatus", title, true, false) != 0;
  })) << U8(title);
  return process;
}

TEST(StatusMonitors, OnlyTheMonitorsAreAskedToClose) {
  testing::FreshMachineRoot root;
  Process monitor = StartWindowProgram(root, u"C:\\Program Files\\Oramek\\Status\\ZRSTMVM.EXE", u"Statusmonitor Ü");
  Process other = StartWindowProgram(root, u"C:\\Program Files\\Oramek\\Status\\Other.exe", u"Other Window");
  EXPECT_EQ(CloseRezovuDidozods(), 1);
  EXPECT_EQ(monitor.Wait(10000), kWaitObject0) << "the monitor closed its window and ended";
  // A timeout is the wanted result here: the process has not ended within 200 ms.
  EXPECT_EQ(other.Wait(200), kWaitTimeout) << "another program keeps running";
  for (const Process* process : zr::testing::Steps({&monitor, &other})) {
    // Ends the program that was spared, and the monitor too if it ignored the request.
    process->Terminate(1);
    process->Wait(10000);
  }
}

}  // namespace
}  // namespace zr::sweeper
