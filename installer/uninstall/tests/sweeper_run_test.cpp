// The uninstaller run as a process from its folder on a fresh machine root, driven through its
// windows: languages from the command line and lang.dat, right-to-left layout, one copy at a time,
// the compatibility assistant's list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/uninstall/tests/sweeper_run.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/ui/message_recorder.h"
#include "testing/ui/ui_driver.h"

namespace zr::sweeper {
namespace {

using testing::kSweeperFolder;
using testing::SweeperRun;
using testing::WaitUntil;
namespace ui = zr::testing::ui;
constexpr uint32_t kIdIntro = 1002;

TEST(Sweeper, LanguagesComeFromTheCommandLineAndLangDat) {
  struct Case {
    const char* name;
    bool lang_dat;
    std::vector<std::u16string> arguments;
    std::u16string title;
    std::u16string intro;
    bool rtl;
  };
  const std::u16string french_title = u"Assistant de d\u00e9sinstallation";
  const std::u16string french = u"Cet assistant supprime le logiciel de votre syst\u00e8me.";
  const std::u16string english = u"This wizard helps you remove software for your printing system.";
  const Case cases[] = {
      {"/l French", true, {u"/l", u"French"}, french_title, french, false},
      {"-L French", true, {u"-L", u"French"}, french_title, french, false},
      {"the later -l wins", true, {u"-l", u"German", u"-l", u"French"}, french_title, french, false},
      {"commas separate too", true, {u"-il,German,-l,French"}, french_title, french, false},
      {"-l as the last argument is ignored", true, {u"-il", u"French", u"-l"}, u"Uninstall Wizard", u"English intro",
       false},
      {"an unknown name is none", true, {u"-l", u"Elbisch"}, u"Uninstall Wizard", u"English intro", false},
      {"Arabic lays the wizard out right to left", true, {u"-l", u"Arabic"}, u"\u0645\u0639\u0627\u0644\u062c",
       u"\u0645\u0631\u062d\u0628\u0627", true},
      {"without lang.dat only English", false, {u"-l", u"German"}, u"Uninstall Wizard", english, false},
  };
  for (const Case& c : cases) {
    SweeperRun run;
    if (c.lang_dat)
      run.WriteLangDat();
    const Process process = run.Start(c.arguments);
    const WindowHandle frame = ui::WaitForWindow(u"#32770", c.title, 20000);
    if (frame == 0) {
      EnumWindows([](WindowHandle window) {
        ADD_FAILURE() << "a window titled " << Utf16ToUtf8(GetWindowText(window));
        return true;
      });
      process.Terminate(1);
    }
    ASSERT_NE(frame, 0u) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return ui::FindControl(frame, kIdIntro) != 0; })) << c.name;
    EXPECT_EQ(ui::Text(ui::FindControl(frame, kIdIntro)), c.intro) << c.name;
    const bool rtl = (GetWindowLongPtr(frame, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    EXPECT_EQ(rtl, c.rtl) << c.name;
    run.Cancel(process, frame, c.title);
  }
}

TEST(Sweeper, ASecondStartRaisesTheFirstWizardAndEndsAtOnce) {
  SweeperRun run;
  const Process first = run.Start({});
  const WindowHandle frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard", 20000);
  ASSERT_NE(frame, 0u);
  zr::testing::ui::MessageRecorder elsewhere;
  ASSERT_TRUE(SetForegroundWindow(elsewhere.window()));

  const Process second = run.Start({u"-l", u"German"});
  ASSERT_EQ(second.Wait(30000), kWaitObject0);
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(GetForegroundWindow(), frame) << "the first wizard came to the front";
  EXPECT_EQ(run.CountFrames(u"Uninstall Wizard"), 1);
  EXPECT_EQ(first.Wait(0), kWaitTimeout) << "the first copy runs on";

  // The program's folder is on the compatibility assistant's list, written by the first copy.
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant",
                      kKeyRead, &key),
            0u);
  std::vector<std::u16string> listed;
  EXPECT_EQ(key.GetMultiString(u"ExecutablesToExclude", &listed), 0u);
  EXPECT_EQ(listed, std::vector<std::u16string>{std::u16string(kSweeperFolder) + u"\\sweeper.exe"});
  run.Cancel(first, frame, u"Uninstall Wizard");
}

}  // namespace
}  // namespace zr::sweeper
