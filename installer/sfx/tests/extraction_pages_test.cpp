// The extraction pages of a package that is not silent, driven through testing/ui in the
// package's own process as a user would: typed folders, the long-path question, an empty edit,
// an unwritable target.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "installer/sfx/tests/package_fixture.h"
#include "platform/base/environment.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::sfx {
namespace {

using testing::PackageRoot;
using testing::Utf16Project;
namespace fs = std::filesystem;
namespace ui = zr::testing::ui;

constexpr char16_t kCaption[] = u"Web Package Extractor Wizard";
constexpr uint32_t kNext = 12324;
constexpr uint32_t kFolderEdit = 1008;

// A package run on a thread of its own, so the test can act on its windows meanwhile.
class PackageRun {
 public:
  PackageRun(const PackageRoot& root, const fs::path& package) {
    // Started in the body, not in the initializer list: thread_ is declared first, so done_ and
    // exit_code_ would otherwise be initialized after the thread may have written them. The thread
    // refers to `root` and to this object, so both must outlive it and the object must not move;
    // the package path is copied.
    thread_ = std::thread([&root, package, this] {
      exit_code_ = root.Run(package);
      // Set after exit_code_, so whoever sees done() true finds the exit code written.
      done_ = true;
    });
  }
  // Joins when a failed ASSERT left the test before Join(), since destroying a joinable
  // std::thread ends the process. The wait lasts until the package ends by itself.
  ~PackageRun() {
    if (thread_.joinable())
      thread_.join();
  }
  // The join makes exit_code_ readable without a lock. Call it once: a second join of the same
  // thread throws.
  int Join() {
    thread_.join();
    return exit_code_;
  }
  bool done() const { return done_; }

 private:
  std::thread thread_;
  // Read by the test while the thread still runs, hence atomic.
  std::atomic<bool> done_{false};
  int exit_code_ = -2;
};

// The message box captioned as the wizard (the frame carries the same title, but no box text).
WindowHandle WaitForBox() {
  WindowHandle found = 0;
  zr::testing::WaitUntil([&] {
    EnumWindows([&](WindowHandle window) {
      // The frame holds a static of the same id, and its placeholder 1023.
      if (GetWindowText(window) == kCaption && ui::FindControl(window, kMessageBoxTextId) != 0 &&
          ui::FindControl(window, 1023) == 0)
        found = window;
      // Turns false at the first match, which ends the enumeration with that box.
      return found == 0;
    });
    return found != 0;
  });
  // Still 0 when no box came within the wait; AnswerBox asserts on that.
  return found;
}

WindowHandle WaitForControl(WindowHandle parent, uint32_t id) {
  WindowHandle control = 0;
  // The control may be made later than its window, so the search is repeated; the result stays 0
  // when the wait ends without it.
  zr::testing::WaitUntil([&] { return (control = ui::FindControl(parent, id)) != 0; });
  return control;
}

// The text goes out through a pointer because gtest's ASSERT macros need a function that returns
// void. A failed ASSERT leaves only this function and the caller goes on; when no box came, the
// text stays empty and the caller's comparison fails too.
void AnswerBox(WindowHandle box, uint32_t button, std::u16string* text) {
  ASSERT_NE(box, 0u);
  *text = ui::Text(WaitForControl(box, kMessageBoxTextId));
  const WindowHandle control = WaitForControl(box, button);
  ASSERT_NE(control, 0u);
  ASSERT_TRUE(ui::Click(control));
  // Once the box is gone, a later WaitForBox cannot pick up the one just answered.
  ASSERT_TRUE(ui::WaitForWindowGone(box));
}

TEST(SelfExtractPages, LongFoldersAskFirstAndAnEmptyFolderDisablesNext) {
  PackageRoot root;
  const fs::path package = root.Pack(Utf16Project(u"[Runtime]\r\nSilent=0\r\nExtractPath=C:\\Extract\\Default\r\n"
                                                  u"[Options]\r\nCheckDriverExtractPathLength=1\r\n"),
                                     {{{"readme.txt", "hallo"}}});
  PackageRun run(root, package);
  const WindowHandle frame = ui::WaitForWindow(u"#32770", kCaption);
  ASSERT_NE(frame, 0u);
  const WindowHandle edit = WaitForControl(frame, kFolderEdit);
  ASSERT_NE(edit, 0u);
  EXPECT_EQ(ui::Text(edit), u"C:\\Extract\\Default");

  ASSERT_TRUE(SetWindowText(edit, u""));
  EXPECT_EQ(ui::Text(edit), u"");
  EXPECT_FALSE(ui::Enabled(ui::FindControl(frame, kNext))) << "an empty folder disables Next";

  // 71 characters ask; No keeps the page.
  const std::u16string base = u"C:\\Extract\\Gr\u00fc\u00dfe\\";
  // `base` has 17 UTF-16 units, the two umlaut letters counting one each, so 54 x bring the path
  // to 71, the shortest length that asks.
  const std::u16string long_path = base + std::u16string(71 - base.size(), u'x');
  ASSERT_TRUE(SetWindowText(edit, long_path));
  EXPECT_TRUE(ui::Enabled(ui::FindControl(frame, kNext)));
  // Posted, not sent: Next opens a box that only this thread answers, and a sent message would
  // keep this thread waiting for that answer.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, kNext, 0));
  std::u16string question;
  AnswerBox(WaitForBox(), IDNO, &question);
  EXPECT_EQ(question.substr(0, 30), u"Path folder length longer than");
  EXPECT_FALSE(run.done());

  // 70 characters go on without a question.
  ASSERT_TRUE(SetWindowText(edit, long_path.substr(0, 70)));
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, kNext, 0));
  // Nothing is pressed after this Next, so the join returns only if the run finishes by itself.
  EXPECT_EQ(run.Join(), 1);
  const std::u16string chosen = long_path.substr(0, 70);
  EXPECT_EQ(testing::ReadFile(root.root().Map(chosen + u"\\readme.txt")), "hallo");
}

TEST(SelfExtractPages, TheProgressEndsOnTheFinalCountAndTheLastFile) {
  PackageRoot root;
  std::vector<testing::Entry> entries;
  for (int i = 0; i < 400; ++i)
    entries.push_back({"files/f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  // An empty folder travels with the 400 files; the final count must stay at 400, not become 401.
  entries.push_back({"files/empty/", "", false, true});
  const fs::path package = root.Pack(
      Utf16Project(u"[Runtime]\r\nSilent=0\r\nAllowChangeTarget=0\r\nExtractPath=C:\\Extract\\Shown\r\n"
                   u"[Information]\r\nFileCount=400\r\n"),
      {entries});
  std::string log;
  // The progress is read from the debug lines, so the package runs as a process of its own that
  // inherits this variable and whose output lands in `log`.
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
  const int exit_code = zr::testing::RunProgram(package.string(), {}, {}, &log).exit_code;
  // Taken back before the first check, so that a failure cannot leave it set for later tests.
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(testing::ReadFile(root.root().Map(u"C:\\Extract\\Shown\\files\\f399.txt")), "file 399");
  // "Files shown [count] [name]", one line each time the page shows news.
  std::vector<std::string> shown;
  // Each search starts one past the last match, so every line is taken once. On a last line
  // without a newline the length is larger than what is left, and substr cuts it at the end.
  for (size_t at = log.find("Files shown ["); at != std::string::npos; at = log.find("Files shown [", at + 1))
    shown.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_FALSE(shown.empty()) << log;
  // Only the last line is fixed: the page is told at most once per interval, so the number of
  // lines before it depends on timing.
  EXPECT_EQ(shown.back(), "Files shown [400] [f399.txt]");
}

// A file where the temporary folder belongs: no private folder can be made in it.
void BlockTemp(const PackageRoot& root) {
  const fs::path temp = root.root().Map(KnownFolderPath(KnownFolder::kTemp));
  // The folder has to go first, because a stream cannot open a directory's path for writing.
  fs::remove_all(temp);
  std::ofstream(temp, std::ios::binary) << "a file, not a folder";
}

TEST(SelfExtractPages, AnUnwritableTargetOrNoPrivateFolderShowsTheErrorAndExtractsNothing) {
  struct Case {
    const char* what;
    std::function<void(const PackageRoot&)> prepare;
    const char16_t* target;
  };
  const Case cases[] = {
      {"unwritable target",
       [](const PackageRoot& root) {
         // A file in the middle of the path stops the folder from being made even for root, whom
         // permission bits would not hold back.
         std::ofstream(root.root().Map(u"C:\\Windows\\blocker"), std::ios::binary) << "a file, not a folder";
       },
       u"C:\\Windows\\blocker\\sub"},
      {"no private folder", BlockTemp, u"C:\\Extract\\Ohne"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    PackageRoot root;
    c.prepare(root);
    const fs::path package =
        root.Pack(Utf16Project(u"[Runtime]\r\nSilent=0\r\nAllowChangeTarget=0\r\nExtractPath=" +
                               std::u16string(c.target) + u"\r\nLaunchEXE=1\r\nExecute=C:\\x\\setup.exe\r\n"),
                  {{PackageRoot::Recorder("setup.exe")}});
    PackageRun run(root, package);
    std::u16string error;
    AnswerBox(WaitForBox(), IDOK, &error);
    EXPECT_EQ(error, u"Error occurred during the file extraction. Review the settings and try again.");
    // The run ends only after the box is answered, so the join comes after AnswerBox.
    EXPECT_EQ(run.Join(), 1);
    EXPECT_TRUE(root.Runs().empty());
    EXPECT_TRUE(root.TempLeftovers().empty());
    EXPECT_FALSE(fs::exists(root.root().Map(std::u16string(c.target) + u"\\setup.exe")));
  }
}

// The extraction folder in a temporary folder another user owns: nothing is made or extracted there
// and the program is not started, and the user is told so as of any failed extraction, not shown the
// end of a good one.
TEST(SelfExtractPages, ARefusedStartShowsTheErrorAndFailsTheRun) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give the temporary folder to another user (CI runs as root)";
  PackageRoot root;
  const fs::path temp = root.root().Map(KnownFolderPath(KnownFolder::kTemp));
  fs::create_directories(temp);
  // Made first so that it can be given away: the stub, running as root here, then meets a
  // temporary folder that user 65534 could change.
  ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
  const fs::path package =
      root.Pack(Utf16Project(u"[Runtime]\r\nSilent=0\r\nAllowChangeTarget=0\r\nExtractPath=%TEMP%\\Pkg\r\n"
                             u"LaunchEXE=1\r\nExecute=%CURRENT%\\setup.exe\r\n"),
                {{PackageRoot::Recorder("setup.exe")}});
  PackageRun run(root, package);
  std::u16string error;
  AnswerBox(WaitForBox(), IDOK, &error);
  EXPECT_EQ(error, u"Error occurred during the file extraction. Review the settings and try again.");
  // RunStub returns 2 when start_failed() is true; the failed extractions in the test above show
  // the same message but end with 1.
  EXPECT_EQ(run.Join(), 2);
  EXPECT_TRUE(root.Runs().empty());
  EXPECT_FALSE(fs::exists(temp / "Pkg"));
}

// A silent run shows no page, so the log has to carry the reason. The temporary folder is blocked
// as in the test with the error box, and the missing private folder must not be reported as a
// missing project.
TEST(SelfExtractPages, ASilentStubWithoutAPrivateFolderLogsWhyItExtractedNothing) {
  PackageRoot root;
  BlockTemp(root);
  const fs::path package = root.Pack(
      Utf16Project(u"[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Extract\\Ohne\r\nLaunchEXE=1\r\n"
                   u"Execute=%CURRENT%\\setup.exe\r\n"),
      {{PackageRoot::Recorder("setup.exe")}});
  std::string log;
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
  const int exit_code = zr::testing::RunProgram(package.string(), {}, {}, &log).exit_code;
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(log.find("No private folder: nothing extracted"), std::string::npos) << log;
  EXPECT_EQ(log.find("No Project file detected"), std::string::npos) << "the project is there";
  EXPECT_TRUE(root.Runs().empty());
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Extract\\Ohne\\setup.exe")));
}

TEST(SelfExtractPages, CancelOnTheFirstPageAsksAndLeavesNothing) {
  PackageRoot root;
  const fs::path package = root.Pack(Utf16Project(u"[Runtime]\r\nSilent=0\r\nExtractPath=C:\\Extract\\Never\r\n"),
                                     {{{"readme.txt", "hallo"}}});
  PackageRun run(root, package);
  const WindowHandle frame = ui::WaitForWindow(u"#32770", kCaption);
  ASSERT_NE(frame, 0u);
  // Waits until the page has its edit, so that Cancel reaches a wizard whose first page is up.
  ASSERT_NE(WaitForControl(frame, kFolderEdit), 0u);
  // Posted for the same reason as Next: the question it raises is answered from this thread.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, IDCANCEL, 0));
  std::u16string question;
  AnswerBox(WaitForBox(), IDYES, &question);
  EXPECT_EQ(question, u"Are you sure you want to cancel?");
  // A cancelled run is no failed start, so it ends with 1.
  EXPECT_EQ(run.Join(), 1);
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Extract\\Never")));
  EXPECT_TRUE(root.TempLeftovers().empty());
}

}  // namespace
}  // namespace zr::sfx
