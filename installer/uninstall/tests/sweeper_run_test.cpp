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
// Control id under which the frame holds its introductory text; the language cases read that
// control.
constexpr uint32_t kIdIntro = 1002;

// A language case: the command line, whether lang.dat is there, and what the wizard then shows.
struct LanguageCase {
  const char* name;
  bool lang_dat;
  std::vector<std::u16string> arguments;
  // Also the key by which the test finds the window, so a wrong language shows up as a window that
  // never appears, not as a title mismatch.
  std::u16string title;
  std::u16string intro;
  bool rtl;
};
// gtest picks this up by its name and prints the case's name in failures instead of the struct's
// raw bytes.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

const std::u16string kFrenchTitle = u"Assistant de d\u00e9sinstallation";
const std::u16string kFrench = u"Cet assistant supprime le logiciel de votre syst\u00e8me.";
// Expected where lang.dat is absent. With lang.dat, English reads "English intro" instead, so the
// text tells which source the wizard used.
const std::u16string kEnglish = u"This wizard helps you remove software for your printing system.";
// Every row spells the option differently or bends one rule. In "-il,German,-l,French" a single
// argument is split at its commas and "-l" gives French; "-il French -l" ends in English, so a
// language after "-il" is not what the wizard shows.
const LanguageCase kLanguageCases[] = {
    {"slash_l", true, {u"/l", u"French"}, kFrenchTitle, kFrench, false},
    {"upper_case_L", true, {u"-L", u"French"}, kFrenchTitle, kFrench, false},
    {"the_later_l_wins", true, {u"-l", u"German", u"-l", u"French"}, kFrenchTitle, kFrench, false},
    {"commas_separate_too", true, {u"-il,German,-l,French"}, kFrenchTitle, kFrench, false},
    {"l_as_the_last_argument_is_ignored", true, {u"-il", u"French", u"-l"}, u"Uninstall Wizard", u"English intro",
     false},
    {"an_unknown_name_is_none", true, {u"-l", u"Elbisch"}, u"Uninstall Wizard", u"English intro", false},
    {"Arabic_lays_the_wizard_out_right_to_left", true, {u"-l", u"Arabic"}, u"\u0645\u0639\u0627\u0644\u062c",
     u"\u0645\u0631\u062d\u0628\u0627", true},
    {"without_lang_dat_only_English", false, {u"-l", u"German"}, u"Uninstall Wizard", kEnglish, false},
};

// Each case is a run of its own: started, read and cancelled.
class SweeperLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SweeperLanguages, ComeFromTheCommandLineAndLangDat) {
  const LanguageCase& c = GetParam();
  SweeperRun run;
  if (c.lang_dat)
    run.WriteLangDat();
  const Process process = run.Start(c.arguments);
  const WindowHandle frame = ui::WaitForWindow(u"#32770", c.title, 60000);
  // Without the expected window, the titles of the windows that are there go into the failure
  // output. The process is ended here because the assertion below leaves the test before Cancel
  // could do it.
  if (frame == 0) {
    EnumWindows([](WindowHandle window) {
      ADD_FAILURE() << "a window titled " << Utf16ToUtf8(GetWindowText(window));
      return true;
    });
    process.Terminate(1);
  }
  ASSERT_NE(frame, 0u);
  // The frame can be found before its page has been filled, so the control is waited for before
  // its text is read.
  ASSERT_TRUE(WaitUntil([&] { return ui::FindControl(frame, kIdIntro) != 0; }));
  EXPECT_EQ(ui::Text(ui::FindControl(frame, kIdIntro)), c.intro);
  const bool rtl = (GetWindowLongPtr(frame, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  EXPECT_EQ(rtl, c.rtl);
  run.Cancel(process, frame, c.title);
}

// The case name becomes the end of the test's name, as in ".../slash_l", so names must be unique
// and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, SweeperLanguages, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST(Sweeper, ASecondStartRaisesTheFirstWizardAndEndsAtOnce) {
  SweeperRun run;
  const Process first = run.Start({});
  const WindowHandle frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard", testing::kFrameWaitMs);
  ASSERT_NE(frame, 0u);
  // A window of the test's own takes the foreground first. Otherwise the wizard might still be in
  // front from its start, and the check below would prove nothing about the second copy.
  zr::testing::ui::MessageRecorder elsewhere;
  ASSERT_TRUE(SetForegroundWindow(elsewhere.window()));

  // No lang.dat is written in this run, so a second wizard would carry the English title in spite
  // of "German" and CountFrames would count it.
  const Process second = run.Start({u"-l", u"German"});
  ASSERT_EQ(second.Wait(30000), kWaitObject0);
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(GetForegroundWindow(), frame) << "the first wizard came to the front";
  EXPECT_EQ(run.CountFrames(u"Uninstall Wizard"), 1);
  // A wait of 0 merely polls: a timeout means that the process has not ended.
  EXPECT_EQ(first.Wait(0), kWaitTimeout) << "the first copy runs on";

  // The program's folder is on the compatibility assistant's list, written by the first copy.
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant",
                      kKeyRead, &key),
            0u);
  std::vector<std::u16string> listed;
  EXPECT_EQ(key.GetMultiString(u"ExecutablesToExclude", &listed), 0u);
  // The whole list is compared, so two starts must leave exactly one entry.
  EXPECT_EQ(listed, std::vector<std::u16string>{std::u16string(kSweeperFolder) + u"\\sweeper.exe"});
  run.Cancel(first, frame, u"Uninstall Wizard");
}

}  // namespace
}  // namespace zr::sweeper
