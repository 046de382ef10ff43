// The uninstaller run as a process from its folder on a fresh machine root, driven through its
// windows: languages from the command line and lang.dat, right-to-left layout, one copy at a time,
// the compatibility assistant's list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
#include "testing/ui/message_recorder.h"
#include "testing/ui/ui_driver.h"

namespace zr::sweeper {
namespace {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;
namespace fixtures = zr::wizard::testing;

constexpr char16_t kFolder[] = u"C:\\Program Files\\Oramek\\Entferner";
constexpr uint32_t kIdCancel = 2;
constexpr uint32_t kIdIntro = 1002;

bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A string table of lang.dat: UTF-16 with its byte-order mark.
std::vector<uint8_t> Table(const std::string& title, const std::string& cancel, const std::string& intro) {
  return fixtures::Utf16Table("\r\n2053\t\"" + title + "\"\r\n2054\t\"" + cancel + "\"\r\n3102\t\"" + intro + "\"\r\n");
}

class SweeperRun {
 public:
  SweeperRun() {
    const fs::path folder = root_.Map(kFolder);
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
        root_.Map(std::u16string(kFolder) + u"\\lang.dat"),
        fixtures::MakeZip({{"0009.txt", Table("Uninstall Wizard", "Cancel?", "English intro")},
                           {"0007.txt", Table("Deinstallations-Assistent", "Abbrechen?",
                                              "Dieser Assistent entfernt die Software f\xC3\xBCr Ihr Drucksystem.")},
                           {"000c.txt", Table("Assistant de d\xC3\xA9sinstallation", "Annuler ?",
                                              "Cet assistant supprime le logiciel de votre syst\xC3\xA8me.")},
                           {"0001.txt", Table("\xD9\x85\xD8\xB9\xD8\xA7\xD9\x84\xD8\xAC", "\xD8\xA5\xD9\x84\xD8\xBA\xD8\xA7\xD8\xA1\xD8\x9F",
                                              "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7")}}));
  }

  Process Start(const std::vector<std::u16string>& arguments) const {
    ProcessOptions options;
    options.host_program = program_;
    options.command_line = u"sweeper.exe";
    options.arguments = arguments;
    Process process;
    EXPECT_EQ(Process::Start(options, &process), 0u);
    return process;
  }

  // The message box of the wizard (a dialog titled as the frame, with a box text, not the frame).
  static WindowHandle WaitForBox(WindowHandle frame, const std::u16string& title) {
    WindowHandle found = 0;
    WaitUntil([&] {
      EnumWindows([&](WindowHandle window) {
        if (window != frame && GetWindowText(window) == title && ui::FindControl(window, kMessageBoxTextId) != 0)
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
    ASSERT_TRUE(ui::Click(ui::FindControl(box, IDYES)));
    ASSERT_EQ(process.Wait(30000), kWaitObject0);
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
};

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
  EXPECT_EQ(listed, std::vector<std::u16string>{std::u16string(kFolder) + u"\\sweeper.exe"});
  run.Cancel(first, frame, u"Uninstall Wizard");
}

}  // namespace
}  // namespace zr::sweeper
