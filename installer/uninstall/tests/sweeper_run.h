// The uninstaller staged in its folder on a fresh machine root, started as a process and ended
// through its Cancel question; for the tests that drive it through its windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "installer/wizard/tests/fixtures.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

#include <gtest/gtest.h>

namespace zr::sweeper::testing {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;
namespace fixtures = zr::wizard::testing;

inline constexpr char16_t kSweeperFolder[] = u"C:\\Program Files\\Oramek\\Entferner";
inline constexpr uint32_t kIdCancel = 2;
// How long the wizard may take to show: a fraction of a second on an idle machine, many seconds for
// a sanitizer build on a loaded one.
inline constexpr uint32_t kFrameWaitMs = 60000;

using zr::testing::WaitUntil;

// OraRm.ini as the installers write it: UTF-16 with a byte-order mark.
inline std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A string table of lang.dat: UTF-16 with its byte-order mark.
inline std::vector<uint8_t> Table(const std::string& title, const std::string& cancel, const std::string& intro) {
  return fixtures::Utf16Table("\r\n2053\t\"" + title + "\"\r\n2054\t\"" + cancel + "\"\r\n3102\t\"" + intro + "\"\r\n");
}

class SweeperRun {
 public:
  SweeperRun() {
    const fs::path folder = root_.Map(kSweeperFolder);
    fs::create_directories(folder);
    program_ = folder / "sweeper.exe";
    fs::copy_file(ZR_SWEEPER_PROGRAM, program_);
    fs::copy(ZR_SWEEPER_BUNDLE, folder / "sweeper.exe.res", fs::copy_options::recursive);
    // The program's debug log, for whoever runs the tests with ZR_DEBUG_OUTPUT set.
    RegKey log;
    RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &log);
    log.SetDword(u"Debug", 1);
  }

  // lang.dat with English, German, French and Arabic tables.
  void WriteLangDat() {
    fixtures::WriteBytes(
        root_.Map(std::u16string(kSweeperFolder) + u"\\lang.dat"),
        fixtures::MakeZip({{"0009.txt", Table("Uninstall Wizard", "Cancel?", "English intro")},
                           {"0007.txt", Table("Deinstallations-Assistent", "Abbrechen?",
                                              "Dieser Assistent entfernt die Software f\xC3\xBCr Ihr Drucksystem.")},
                           {"000c.txt", Table("Assistant de d\xC3\xA9sinstallation", "Annuler ?",
                                              "Cet assistant supprime le logiciel de votre syst\xC3\xA8me.")},
                           {"0001.txt", Table("\xD9\x85\xD8\xB9\xD8\xA7\xD9\x84\xD8\xAC", "\xD8\xA5\xD9\x84\xD8\xBA\xD8\xA7\xD8\xA1\xD8\x9F",
                                              "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7")}}));
  }

  // A run that a failed test leaves behind is ended with the test, engines and all (they end with
  // their client), so that nothing outlives it holding the test's output open.
  ~SweeperRun() {
    for (const Process& process : started_)
      if (process.ExitCode() == kStillActive)
        process.Terminate(1);
  }
  SweeperRun(const SweeperRun&) = delete;
  SweeperRun& operator=(const SweeperRun&) = delete;

  Process Start(const std::vector<std::u16string>& arguments) const {
    ProcessOptions options;
    options.host_program = program_;
    options.command_line = u"sweeper.exe";
    options.arguments = arguments;
    Process process;
    EXPECT_EQ(Process::Start(options, &process), 0u);
    if (process.valid())
      started_.push_back(process);
    return process;
  }

  // The message box of the wizard (a dialog titled as the frame, with a box text, not the frame),
  // once shown: its buttons are made after its text, and only a shown box has them all, so that a
  // button looked up in it is there to click.
  static WindowHandle WaitForBox(WindowHandle frame, const std::u16string& title) {
    WindowHandle found = 0;
    WaitUntil([&] {
      EnumWindows([&](WindowHandle window) {
        if (window != frame && GetWindowText(window) == title && IsWindowVisible(window) &&
            ui::FindControl(window, kMessageBoxTextId) != 0)
          found = window;
        return found == 0;
      });
      return found != 0;
    });
    return found;
  }

  // Cancel, and Yes to the question: the wizard ends and the program with 0.
  static void Cancel(const Process& process, WindowHandle frame, const std::u16string& title) {
    const WindowHandle cancel = ui::FindControl(frame, kIdCancel);
    ASSERT_TRUE(WaitUntil([&] { return ui::Enabled(cancel); })) << "Cancel waits for the inventory";
    ASSERT_TRUE(ui::Click(cancel));
    const WindowHandle box = WaitForBox(frame, title);
    ASSERT_NE(box, 0u);
    const WindowHandle yes = ui::FindControl(box, IDYES);
    ASSERT_NE(yes, 0u);
    ASSERT_TRUE(ui::Click(yes));
    // Its end takes a fraction of a second on an idle machine, many seconds on a loaded one.
    ASSERT_TRUE(zr::testing::WaitForExit(process, std::chrono::seconds(60))) << "the uninstaller did not end";
    EXPECT_EQ(process.ExitCode(), 0u);
  }

  int CountFrames(const std::u16string& title) const {
    int count = 0;
    EnumWindows([&](WindowHandle window) {
      count += GetWindowText(window) == title && ui::FindControl(window, 1023) != 0 ? 1 : 0;
      return true;
    });
    return count;
  }

  const zr::testing::FreshMachineRoot& root() const { return root_; }

 private:
  zr::testing::FreshMachineRoot root_;
  fs::path program_;
  mutable std::vector<Process> started_;
};

}  // namespace zr::sweeper::testing
