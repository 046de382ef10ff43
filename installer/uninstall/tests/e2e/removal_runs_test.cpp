// The uninstaller run as a process on a machine with our product and other makers' things, driven
// through its windows: everything picked and removed, Windows restarted, and the machine is the one
// before our setup again but for what removal keeps by design. A file held in use goes at the
// restart; a run killed at a step is finished by the next run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/uninstall/tests/e2e/sweeper_machine.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/controls/tree_view.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/file/file_ops.h"
#include "platform/power/power.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::sweeper::e2e {
namespace {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;

constexpr char16_t kTitle[] = u"Uninstall Wizard";
constexpr uint32_t kIdPageTitle = 1001;

// Picks everything: a click on the selection page's header (its one item spans the page's width).
// Only numbers cross to the uninstaller's process, so the click goes to a point, not an item rect.
bool PickAll(WindowHandle frame) {
  WindowHandle header = 0;
  EnumChildWindows(frame, [&](WindowHandle child) {
    // The page's own header, not the one inside its hidden list view.
    if (GetClassName(child) == u"SysHeader32" && GetClassName(GetParent(child)) != u"SysListView32")
      header = child;
    return header == 0;
  });
  if (header == 0)
    return false;
  const LParam point = static_cast<LParam>(MakeLong(20, 5));
  return PostMessage(header, WM_LBUTTONDOWN, 0x1, point) && PostMessage(header, WM_LBUTTONUP, 0, point);
}

using zr::testing::WaitUntil;

// What a removal keeps by design: the compatibility assistant's list naming the uninstaller, keys
// emptied of their records, and folders emptied of their files (the status-monitor backup folders
// among them: empty). A device setup class key stays, with its own values, once a device of the
// class was set up; a device's key below it does not. Nothing else, and no file anywhere.
bool KeptByDesign(const std::string& line) {
  auto ends_with = [&](std::string_view tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  const bool empty_key = line.rfind("+ reg ", 0) == 0 && ends_with(": key");
  const bool empty_folder = line.rfind("+ file ", 0) == 0 && ends_with(": dir");
  const bool compatibility =
      line.rfind("+ reg HKLM", 0) == 0 &&
      line.find("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\") !=
          std::string::npos;
  constexpr std::string_view kImageClass =
      "+ reg HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\\\";
  const bool image_class = line.rfind(kImageClass, 0) == 0;  // a value of the class key itself
  return empty_key || empty_folder || compatibility || image_class;
}

// The filter keeps exactly what its comment names: a test of the machine after removal is only
// as strict as this.
TEST(RemovalKeeps, OnlyWhatItKeepsByDesign) {
  const struct {
    const char* line;
    bool kept;
  } cases[] = {
      {"+ reg HKLM\\SOFTWARE\\ORAMEK: key", true},
      {"+ file ProgramData/temp: dir", true},
      {"+ file ProgramData/temp/RezovuDidozod: dir", true},
      {"+ reg HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\\\Class: 1 49", true},
      {"+ file ProgramData/temp/TMP1A2B.tmp: 7 ab12", false},
      {"+ file ProgramData/temp/RezovuDidozod/RezovuDidozod.lst: 40 cd34", false},
      {"+ file Windows/System32/planted.dll: 7 ab12", false},
      {"- file Windows/System32/spool/drivers/x64/3/ZRSTM.dll", false},
      {"~ file Users/Public/keep.txt: 4 aa -> 5 bb", false},
      {"- reg HKLM\\SOFTWARE\\Other: key", false},
      {"+ reg HKLM\\SOFTWARE\\ORAMEK\\\\Version: 1 31", false},
      {"+ reg HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\\\DriverDesc: 1 4f", false},
      {"+ reg HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\\\"
       "ExecutablesToExclude: 3 00",
       true},
      {"+ file Windows/Compatibility Assistant.txt: 3 ee", false},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(KeptByDesign(c.line), c.kept) << c.line;
}

class RemovalRuns : public SweeperMachine {
 protected:
  std::vector<Process> started_;

  void SetUp() override {
    SweeperMachine::SetUp();
    PrepareBystanders();
    ASSERT_FALSE(HasFatalFailure());
    InstallProduct();
  }
  void TearDown() override {
    // A run that failed half way leaves no uninstaller behind (its engines end with it).
    for (const Process& process : started_) {
      if (process.Wait(0) == kWaitTimeout) {
        process.Terminate(9);
        process.Wait(10000);
      }
    }
    SweeperMachine::TearDown();
  }

  // The uninstaller from its folder; its debug lines go to `debug_log` (a host path) when given.
  Process StartSweeper(const fs::path& debug_log = {},
                       const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    ProcessOptions options;
    options.host_program = root_.Map(std::u16string(kSweeperFolder) + u"\\sweeper.exe");
    options.command_line = u"sweeper.exe";
    // The uninstaller's clock at a third of real speed: its 4 s window to reach each engine it
    // starts is 12 s of real time for a sanitizer-built engine on a loaded machine. The engines'
    // own pauses run ten times faster, as no test here is about them; their longest wait (two
    // minutes for pnputil) still gives 12 s of real time.
    options.environment = {{"ZR_TIME_SCALE", "3"}, {"ZR_CHILD_TIME_SCALE", "0.1"}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    Process process;
    if (debug_log.empty()) {
      EXPECT_EQ(Process::Start(options, &process), 0u);
      started_.push_back(process);
      return process;
    }
    // The child inherits the standard error this process points at the log while it starts.
    options.environment.emplace_back("ZR_DEBUG_OUTPUT", "1");
    const int log = open(debug_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = dup(2);
    dup2(log, 2);
    EXPECT_EQ(Process::Start(options, &process), 0u);
    dup2(saved, 2);
    close(saved);
    close(log);
    started_.push_back(process);
    return process;
  }

  // The selection page once the inventory is loaded: Cancel works again.
  static WindowHandle WaitForSelection() {
    const WindowHandle frame = ui::WaitForWindow(u"#32770", kTitle, 60000);
    EXPECT_NE(frame, 0u) << "the wizard did not come up";
    if (frame == 0)
      return 0;
    // Each walk of the wizard's controls reads every window's record: the button is looked for
    // until it is there, and after that only asked whether it is enabled.
    WindowHandle cancel = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
          if (cancel == 0)
            cancel = ui::FindControl(frame, wizard::kIdCancel);
          return cancel != 0 && ui::Enabled(cancel);
        },
        std::chrono::seconds(120)))
        << "the inventory did not finish loading";
    return frame;
  }

  // Everything picked, Uninstall, and the removal page's worker to its end (Next enabled again).
  static void PickAllAndRemove(WindowHandle frame) {
    ASSERT_TRUE(PickAll(frame));
    RemovePicked(frame);
  }
  // Uninstall with what is picked now, and the removal page's worker to its end.
  static void RemovePicked(WindowHandle frame) {
    const WindowHandle next = ui::FindControl(frame, wizard::kIdNext);
    ASSERT_TRUE(WaitUntil([&] { return ui::Enabled(next); }, std::chrono::seconds(10)))
        << "the header picked nothing";
    ASSERT_TRUE(ui::Click(next));
    WaitForRemovalEnd(frame);
  }
  // The removal page's worker at its end: the page's title says so and Next is enabled again. (Next
  // alone can read enabled before the removal page has taken over.) Next is asked first: while the
  // removal runs it is disabled, and the titles are not walked at every look.
  static void WaitForRemovalEnd(WindowHandle frame) {
    const WindowHandle next = ui::FindControl(frame, wizard::kIdNext);
    ASSERT_TRUE(WaitUntil([&] { return ui::Enabled(next) && PageTitleShown(frame, u"Uninstall Completed"); },
                          std::chrono::seconds(300)))
        << "the removal did not end";
  }

  // Whether the page whose title is `text` is the one shown: its title, visible.
  static bool PageTitleShown(WindowHandle frame, std::u16string_view text) {
    WindowHandle title = 0;
    EnumChildWindows(frame, [&](WindowHandle child) {
      if (GetWindowLongPtr(child, GWL_ID) == kIdPageTitle && ui::Visible(child) && ui::Text(child) == text)
        title = child;
      return title == 0;
    });
    return title != 0;
  }
  static bool RestartPageShown(WindowHandle frame) { return PageTitleShown(frame, u"Restart Your System"); }

  // Next on the removal page: the restart page when a restart is wanted, whose Finish (the Next
  // button renamed; restart now is checked) ends the program; otherwise the wizard ends at once.
  // kIfAsked takes either: the page when it comes, else the program's end.
  enum class Restart { kExpected, kIfAsked };
  static void FinishWithRestart(const Process& process, WindowHandle frame, Restart restart) {
    const WindowHandle next = ui::FindControl(frame, wizard::kIdNext);
    ASSERT_TRUE(ui::Click(next));
    auto restart_page = [&] { return IsWindow(frame) && RestartPageShown(frame) && ui::Enabled(next); };
    if (restart == Restart::kExpected) {
      ASSERT_TRUE(WaitUntil(restart_page, std::chrono::seconds(10))) << "no restart page";
    } else {
      ASSERT_TRUE(WaitUntil([&] { return process.Wait(0) == kWaitObject0 || restart_page(); },
                            std::chrono::seconds(10)))
          << "neither the restart page nor the program's end";
    }
    if (process.Wait(0) != kWaitObject0) {
      ASSERT_TRUE(ui::Click(next));
    }
    ASSERT_EQ(process.Wait(60000), kWaitObject0);
    EXPECT_EQ(process.ExitCode(), 0u);
  }

  // Windows restarted as recorded, then the machine compared with the one before our setup.
  void RestartAndExpectFresh() {
    std::vector<std::u16string> skipped;
    EXPECT_EQ(zr::PerformRestart(&skipped), 0u);
    std::vector<std::string> unexpected;
    for (const std::string& line : zr::testing::CompareSnapshots(fresh_, Snapshot())) {
      if (!KeptByDesign(line))
        unexpected.push_back(line);
    }
    EXPECT_TRUE(unexpected.empty()) << zr::testing::DescribeDifferences(unexpected);
    EXPECT_TRUE(PrinterExists(kOtherPrinter));
    EXPECT_TRUE(DriverExists(kOtherModel));
  }
};

TEST_F(RemovalRuns, EverythingPickedRemovedAndRestartedGivesTheMachineBack) {
  ASSERT_FALSE(HasFatalFailure());
  const Process sweeper = StartSweeper();
  const WindowHandle frame = WaitForSelection();
  ASSERT_NE(frame, 0u);
  PickAllAndRemove(frame);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(PrinterExists(kOurPrinter));
  EXPECT_FALSE(PrinterExists(kOurSecondPrinter));
  EXPECT_FALSE(DriverExists(kOurModel));
  // The uninstaller's own folder goes at the restart.
  FinishWithRestart(sweeper, frame, Restart::kExpected);
  ASSERT_FALSE(zr::RecordedExitWindows().empty()) << "the restart was asked for";
  RestartAndExpectFresh();
}

// Unpicks the first item of the selection tree (the device of our second printer) as a user does
// with the keyboard: up to the top, then Space.
bool UnpickFirstItem(WindowHandle frame) {
  const WindowHandle tree = ui::FindControl(frame, 1003);
  if (tree == 0)
    return false;
  for (int i = 0; i < 16; ++i)
    PostMessage(tree, WM_KEYDOWN, VK_UP, 0);
  return PostMessage(tree, WM_KEYDOWN, VK_SPACE, 0);
}

// The state image of the selection tree's first item as the tree shows it (1 a clear box, 2 a
// ticked one; 0 when there is no such item), asked of the uninstaller's process.
uint32_t FirstItemBox(WindowHandle frame) {
  const WindowHandle tree = ui::FindControl(frame, 1003);
  const LResult first = tree != 0 ? SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0) : 0;
  if (first == 0)
    return 0;
  return StateImageIndex(static_cast<uint32_t>(SendMessage(tree, TVM_GETITEMSTATE, static_cast<WParam>(first),
                                                           static_cast<LParam>(TVIS_STATEIMAGEMASK))));
}

TEST_F(RemovalRuns, APrinterLeftUnpickedKeepsItsDriverAndTheRecords) {
  ASSERT_FALSE(HasFatalFailure());
  const Process sweeper = StartSweeper();
  const WindowHandle frame = WaitForSelection();
  ASSERT_NE(frame, 0u);
  ASSERT_TRUE(PickAll(frame));
  ASSERT_TRUE(WaitUntil([&] { return FirstItemBox(frame) == 2; })) << "the header picked the first item";
  ASSERT_TRUE(UnpickFirstItem(frame));
  ASSERT_TRUE(WaitUntil([&] { return FirstItemBox(frame) == 1; })) << "Space unpicked the first item";
  RemovePicked(frame);
  ASSERT_FALSE(HasFatalFailure());
  FinishWithRestart(sweeper, frame, Restart::kExpected);
  std::vector<std::u16string> skipped;
  EXPECT_EQ(zr::PerformRestart(&skipped), 0u);
  EXPECT_FALSE(PrinterExists(kOurPrinter));
  EXPECT_TRUE(PrinterExists(kOurSecondPrinter)) << "left unpicked";
  EXPECT_TRUE(DriverExists(kOurModel)) << "a printer still uses it";
  EXPECT_TRUE(fs::exists(root_.Map(kPackageRecord))) << "no clean-up while anything found remains";
  EXPECT_TRUE(fs::exists(root_.Map(std::u16string(kSuiteFolder) + u"\\suite.dll")));
  EXPECT_TRUE(PrinterExists(kOtherPrinter));
}

TEST_F(RemovalRuns, AFileInUseGoesAtTheRestart) {
  ASSERT_FALSE(HasFatalFailure());
  const std::u16string held = std::u16string(kSuiteFolder) + u"\\suite.dll";
  {
    zr::FileInUse in_use(held);
    ASSERT_TRUE(in_use.valid());
    const Process sweeper = StartSweeper();
    const WindowHandle frame = WaitForSelection();
    ASSERT_NE(frame, 0u);
    PickAllAndRemove(frame);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fs::exists(root_.Map(held))) << "held in use, it waits for the restart";
    FinishWithRestart(sweeper, frame, Restart::kExpected);
  }
  RestartAndExpectFresh();
}

// The processes that run a program of the machine root: the uninstaller and the engines it started.
std::vector<int> ProgramsOfTheRoot(const fs::path& root) {
  std::error_code ec;
  const std::string prefix = fs::weakly_canonical(root, ec).string() + "/";
  std::vector<int> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code gone;
    const std::string program = fs::read_symlink(entry.path() / "exe", gone).string();
    if (!gone && program.rfind(prefix, 0) == 0)
      found.push_back(std::stoi(name));
  }
  return found;
}

// Answers the question whether to remove the uninstaller, a message box with the wizard's caption
// beside the wizard's frame; false when none came within the time.
bool AnswerQuestion(WindowHandle frame, uint32_t answer, std::chrono::milliseconds timeout) {
  WindowHandle box = 0;
  const bool asked = WaitUntil(
      [&] {
        for (WindowHandle top = FindWindowEx(0, 0, u"#32770", kTitle); top != 0;
             top = FindWindowEx(0, top, u"#32770", kTitle)) {
          if (top != frame && ui::FindControl(top, answer) != 0) {
            box = top;
            return true;
          }
        }
        return false;
      },
      timeout);
  return asked && ui::Click(ui::FindControl(box, answer)) && ui::WaitForWindowGone(box, 10000);
}

// A run killed when its debug log shows a step, its engines ending with it, and a second run: it
// finds what is left and removes it, or, when only what the clean-up takes is left, asks whether to
// remove the uninstaller and goes on with nothing picked; either way the job gets finished.
struct KillStep {
  const char* name;      // of the test
  const char* log_line;  // the debug line at which the uninstaller is killed
};
void PrintTo(const KillStep& step, std::ostream* out) { *out << step.name; }
class KilledRun : public RemovalRuns, public ::testing::WithParamInterface<KillStep> {};

TEST_P(KilledRun, IsFinishedByTheNextRun) {
  ASSERT_FALSE(HasFatalFailure());
  const fs::path log = root_.path().parent_path() / (root_.path().filename().string() + "-sweeper.log");
  // The uninstaller stops right after it logged the step (a test build's hold on a debugger line)
  // and is killed there: a run killed at a log line it has long passed would test another step.
  const fs::path fifos = root_.path().parent_path() / (root_.path().filename().string() + "-hold");
  fs::create_directories(fifos);
  ASSERT_EQ(mkfifo((fifos / "reached").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((fifos / "answer").c_str(), 0600), 0);
  const int reached = open((fifos / "reached").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reached, 0);
  const Process first =
      StartSweeper(log, {{"ZR_DEBUG_HOLD", std::string(GetParam().log_line) + "|" + fifos.string()}});
  const WindowHandle frame = WaitForSelection();
  ASSERT_NE(frame, 0u);
  ASSERT_TRUE(PickAll(frame));
  const WindowHandle next = ui::FindControl(frame, wizard::kIdNext);
  ASSERT_TRUE(WaitUntil([&] { return ui::Enabled(next); }, std::chrono::seconds(10))) << "nothing picked";
  ASSERT_TRUE(ui::Click(ui::FindControl(frame, wizard::kIdNext)));
  bool unreached = false;  // an engine the uninstaller could not reach: the step never comes
  // The debug log grows all run long: each look reads only what came since the one before.
  const int log_reader = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(log_reader, 0);
  std::string text;
  const bool held = WaitUntil(
      [&] {
        char line[512];
        if (read(reached, line, sizeof line) > 0)
          return true;
        constexpr std::string_view kUnreached = "Pipe = INVALID_HANDLE_VALUE";
        const size_t from = text.size() < kUnreached.size() ? 0 : text.size() - kUnreached.size() + 1;
        char chunk[65536];
        for (ssize_t n; (n = read(log_reader, chunk, sizeof chunk)) > 0;)
          text.append(chunk, static_cast<size_t>(n));
        unreached = text.find(kUnreached, from) != std::string::npos;
        return unreached;
      },
      std::chrono::seconds(300));
  close(log_reader);
  first.Terminate(9);
  close(reached);
  // Lets go of any other program of the run that stopped at the same text (the engines inherit the
  // setting), so that it ends with its client as it would have.
  if (const int answer = open((fifos / "answer").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); answer >= 0)
    close(answer);
  std::error_code ec;
  fs::remove(log, ec);
  fs::remove_all(fifos, ec);
  ASSERT_FALSE(unreached) << "the uninstaller could not reach an engine it started";
  ASSERT_TRUE(held) << "never logged: " << GetParam().log_line;
  ASSERT_EQ(first.Wait(10000), kWaitObject0);
  ASSERT_TRUE(ui::WaitForWindowGone(frame, 10000));
  // An engine finishes the request in hand, then sees its client gone and ends.
  ASSERT_TRUE(WaitUntil([&] { return ProgramsOfTheRoot(root_.path()).empty(); }, std::chrono::seconds(60)))
      << "the engines outlived their uninstaller";

  const Process again = StartSweeper();
  const WindowHandle second = WaitForSelection();
  ASSERT_NE(second, 0u);
  const WindowHandle tree = ui::FindControl(second, 1003);
  const bool nothing_listed = SendMessage(tree, TVM_GETCOUNT, 0, 0) == 0;
  if (nothing_listed) {
    // Nothing left to pick but what the clean-up takes: Yes goes on to the removal page with
    // nothing picked.
    ASSERT_TRUE(AnswerQuestion(second, IDYES, std::chrono::seconds(60))) << "an empty list and no question";
    WaitForRemovalEnd(second);
  } else {
    PickAllAndRemove(second);
  }
  ASSERT_FALSE(HasFatalFailure());
  // With nothing listed only the clean-up runs: it takes the uninstaller's own folder, whose
  // running program a restart removes on Windows; here the file goes at once, so the restart page
  // may not come. What counts is the machine after the restart.
  FinishWithRestart(again, second, nothing_listed ? Restart::kIfAsked : Restart::kExpected);
  RestartAndExpectFresh();
}

// A printer removed, a driver after its status-monitor backup, and the clean-up after REMOVE. (A
// package record whose REMOVE is cut short waits for the next run's clean-up: CleanUp's tests show
// that against the scripted engine.)
INSTANTIATE_TEST_SUITE_P(Steps, KilledRun,
                         ::testing::Values(KillStep{"AfterAPrinter", "RMVPRN m_nErrorCode returns ["},
                                           KillStep{"AtADriverBackup", "BackupRezovuDidozodFilesFromDriverFolder ["},
                                           KillStep{"AfterRemove", "Remove return"}),
                         [](const ::testing::TestParamInfo<KillStep>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zr::sweeper::e2e
