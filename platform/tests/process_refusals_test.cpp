// Who may change a program, or the folders on the way to it, decides whether it starts, and what
// starts is the very file that was judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/guard_steps.h"
#include "platform/process/process.h"
#include "platform/process/program_file.h"
#include "platform/tests/machine_test_support.h"
#include "platform/trust/trust_rule.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/races/swaps_at_judgement.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;
constexpr char16_t kApp[] = u"C:\\Vendor\\App\\app.exe";

void Own(const fs::path& path, uid_t owner) {
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms(0755));
}

// Starts "app.exe exit 42" and gives back its exit code, or the start's error.
uint32_t RunApp(std::string* refusal) {
  ProcessOptions options;
  options.command_line = std::u16string(kApp) + u" exit 42";
  Process process;
  if (const uint32_t error = Process::Start(options, &process, refusal))
    return error;
  process.Wait(kInfinite);
  return process.ExitCode();
}

class ProcessRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = root_.Map(kApp);
    fs::create_directories(app_.parent_path());
    fs::copy_file(testing::MachineHelperPath(), app_);
  }
  testing::FreshMachineRoot root_;
  fs::path app_;
};

TEST_F(ProcessRefusals, AProgramStartsOnlyWhereNoOtherUserCanChangeIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give folders and programs to another user";
  struct Case {
    const char* what;
    std::function<void(const fs::path& app)> lay_out;
    bool starts;
  };
  const Case cases[] = {
      {"a copy in folders of root's", [](const fs::path&) {}, true},
      {"a link in root's folder to the build's program",
       [](const fs::path& app) {
         fs::remove(app);
         fs::create_symlink(testing::MachineHelperPath(), app);
       },
       true},
      {"its folder swapped by the other user who owns the folder above",
       [](const fs::path& app) {
         const fs::path folder = app.parent_path();
         Own(folder.parent_path(), kOther);
         fs::rename(folder, folder.parent_path() / "App.old");
         fs::create_directory(folder);
         fs::copy_file(testing::MachineHelperPath(), app);
         Own(folder, kOther);
         Own(app, kOther);
       },
       false},
      {"its folder open to others",
       [](const fs::path& app) { fs::permissions(app.parent_path(), fs::perms(0777)); }, false},
      {"the program another user's", [](const fs::path& app) { Own(app, kOther); }, false},
      {"the program open to others", [](const fs::path& app) { fs::permissions(app, fs::perms(0777)); },
       false},
      {"a link to a program in another user's folder",
       [](const fs::path& app) {
         const fs::path theirs = app.parent_path().parent_path() / "Theirs";
         fs::create_directory(theirs);
         fs::rename(app, theirs / "app");
         Own(theirs, kOther);
         fs::create_symlink(theirs / "app", app);
       },
       false},
      {"a pipe at the name",
       [](const fs::path& app) {
         fs::remove(app);
         ASSERT_EQ(mkfifo(app.c_str(), 0755), 0);
       },
       false},
      {"a device at the name",
       [](const fs::path& app) {
         fs::remove(app);
         ASSERT_EQ(mknod(app.c_str(), S_IFCHR | 0755, makedev(1, 3)), 0);
       },
       false},
      {"a link to a device",
       [](const fs::path& app) {
         fs::remove(app);
         fs::create_symlink("/dev/null", app);
       },
       false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    testing::FreshMachineRoot root;
    const fs::path app = root.Map(kApp);
    fs::create_directories(app.parent_path());
    fs::copy_file(testing::MachineHelperPath(), app);
    c.lay_out(app);
    std::string refusal;
    const uint32_t result = RunApp(&refusal);
    if (c.starts) {
      EXPECT_EQ(result, 42u);
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(result, ERROR_ACCESS_DENIED);
      EXPECT_NE(refusal.find("app.exe is not started: "), std::string::npos) << refusal;
    }
  }
}

// A user's own machine root (a plain user's test run, an install into the user's own folders) is
// as sound to that user as root's folders are to root.
TEST_F(ProcessRefusals, AUsersOwnRootStartsItsPrograms) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  for (const fs::path& path : fs::recursive_directory_iterator(root_.path()))
    Own(path, kOther);
  Own(root_.path(), kOther);
  const pid_t child = fork();
  if (child == 0) {
    std::string refusal;
    _exit(testing::BecomeUser(kOther, kOther) ? static_cast<int>(RunApp(&refusal)) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

// What runs is the file opened and judged, even when another file bears its name by the start. A
// script is read again by its path, by its interpreter: one whose name leads to another file by the
// start is refused, and neither file runs.
TEST_F(ProcessRefusals, TheFileJudgedIsTheFileThatRuns) {
  const fs::path script = app_.parent_path() / "script.exe";
  const fs::path swapped = app_.parent_path() / "swapped";
  struct Case {
    const char* what;
    fs::path program;
    std::u16string command;
    uint32_t result;     // the start's error, or the exit code
    fs::path swap = {};  // the file swapped, when not the program
  };
  WriteScript(script, "exit 5");
  // Four scripts deep, each the interpreter of the one before; each hands its words on to a shell.
  const fs::path nested = app_.parent_path() / "nested.exe";
  fs::path interpreter = "/bin/sh";
  for (const fs::path& level : zr::testing::Steps(
           {app_.parent_path() / "l3", app_.parent_path() / "l2", app_.parent_path() / "l1"})) {
    std::ofstream(level) << "#!" << interpreter.string() << "\nexec /bin/sh \"$@\"\n";
    fs::permissions(level, fs::perms(0755));
    interpreter = level;
  }
  std::ofstream(nested) << "#!" << interpreter.string() << "\nexit 5\n";
  fs::permissions(nested, fs::perms(0755));
  const Case cases[] = {
      {"a program", app_, u"C:\\Vendor\\App\\app.exe exit 42", 42},
      {"a script", script, u"C:\\Vendor\\App\\script.exe", ERROR_ACCESS_DENIED},
      {"the fourth script of a chain of interpreters", nested, u"C:\\Vendor\\App\\nested.exe",
       ERROR_ACCESS_DENIED, app_.parent_path() / "l3"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    WriteScript(swapped, "exit 7");
    bool swapped_in = false;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (step != kStepOpenedToRun || path != c.program.native())
        return;
      const fs::path& swap = c.swap.empty() ? c.program : c.swap;
      fs::rename(swap, swap.string() + ".judged");
      fs::rename(swapped, swap);
      swapped_in = true;
    });
    ProcessOptions options;
    options.command_line = c.command;
    Process process;
    std::string refusal;
    uint32_t result = Process::Start(options, &process, &refusal);
    SetGuardStepHook({});
    EXPECT_TRUE(swapped_in);
    if (result == ERROR_SUCCESS) {
      process.Wait(kInfinite);
      result = process.ExitCode();
    }
    EXPECT_EQ(result, c.result) << refusal;
    EXPECT_EQ(refusal.empty(), c.result != ERROR_ACCESS_DENIED) << refusal;
  }
}

// Another user who owns a folder on the way swaps an entry of it between a folder of its own, which
// holds a root's program of another purpose, and a link to a sound folder, at the steps of the
// folder's judgement. The program opened is the one in the folder judged and held, never the one
// in the other user's folder.
TEST_F(ProcessRefusals, AFolderFlippedWhileJudgedNeverLeadsToTheOtherUsersProgram) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  const fs::path base = root_.path() / "flip";
  const fs::path sound = base / "sound";
  const fs::path home = base / "other";
  fs::create_directories(sound);
  fs::create_directories(home / "d");
  fs::copy_file(testing::MachineHelperPath(), sound / "app");
  WriteScript(home / "d" / "app", "exit 66");  // root's, as a program moved there would be
  fs::create_directory_symlink(sound, home / "l");
  for (const fs::path& path : zr::testing::Rows({home, home / "d", home / "l"}))
    Own(path, kOther);
  struct stat foreign {};
  struct stat sound_app {};
  ASSERT_EQ(stat((home / "d" / "app").c_str(), &foreign), 0);
  ASSERT_EQ(stat((sound / "app").c_str(), &sound_app), 0);
  for (const testing::JudgementSwaps& row : zr::testing::Rows(testing::kJudgementSwaps)) {
    SCOPED_TRACE(row.name);
    struct stat opened {};
    int fd = -1;
    {
      const testing::SwapsAtJudgement swaps(row, home / "d", home / "l", home / "d");
      uint32_t error = 0;
      std::string refusal;
      fd = OpenProgramToRun((row.sound_path ? sound : home / "d") / "app", &error, &refusal);
      EXPECT_EQ(swaps.Missed(), "");
    }
    if (fd >= 0) {
      EXPECT_EQ(fstat(fd, &opened), 0);
      close(fd);
    }
    EXPECT_FALSE(opened.st_dev == foreign.st_dev && opened.st_ino == foreign.st_ino)
        << "a program in another user's folder was opened to run";
    EXPECT_EQ(fd >= 0, row.sound_taken);
    if (fd >= 0) {
      EXPECT_TRUE(opened.st_dev == sound_app.st_dev && opened.st_ino == sound_app.st_ino);
    }
  }
}

// The interpreter reads a script again by the name it is handed, so that name must lead to the
// script judged in a way no other user can change. Where each folder is named where it lies, the
// name is the script's own path, as the system hands it; where a link of root's leads there, the
// name handed is where the script lies. Where another user swaps an entry of a folder on the way
// for a link to the sound folder once the path was named, the script is not started at all: which
// folder the path leads to is that user's choice. Each script is started: the sound one says which
// name it saw, and neither runs where the start is refused.
TEST_F(ProcessRefusals, AScriptIsHandedANameNoOtherUserCanTurnElsewhere) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  const fs::path base = root_.path() / "named";
  const fs::path sound = base / "sound";
  const fs::path home = base / "other";
  const fs::path seen = base / "seen";
  fs::create_directories(sound);
  fs::create_directories(home / "d");
  WriteScript(sound / "app", "printf '%s' \"$0\" > " + seen.string() + "; exit 7");
  WriteScript(home / "d" / "app", "printf 'theirs' > " + seen.string() + "; exit 66");
  fs::create_directory_symlink(sound, home / "l");
  fs::create_directory_symlink(sound, base / "root-link");
  for (const fs::path& path : zr::testing::Rows({home, home / "d", home / "l"}))
    Own(path, kOther);
  // The link goes in once the path was named, and the user's folder comes back once a folder is
  // held: a name handed on from a look by name would lead to the user's script.
  const testing::JudgementSwaps& swapped = testing::kJudgementSwaps[4];
  ASSERT_TRUE(swapped.when_named && swapped.when_held && !swapped.sound_taken);
  struct Case {
    const char* what;
    fs::path script;
    bool swap;
  };
  const Case cases[] = {
      {"named where it lies", sound / "app", false},
      {"through a link of root's", base / "root-link" / "app", false},
      {"through a folder another user swaps", home / "d" / "app", true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove(seen);
    std::optional<testing::SwapsAtJudgement> swaps;
    if (c.swap)
      swaps.emplace(swapped, home / "d", home / "l", home / "d");
    ProcessOptions options;
    options.host_program = c.script;
    options.command_line = u"app";
    Process process;
    std::string refusal;
    const uint32_t started = Process::Start(options, &process, &refusal);
    if (swaps) {
      EXPECT_EQ(swaps->Missed(), "");
      swaps.reset();
      EXPECT_EQ(started, ERROR_ACCESS_DENIED) << "a script another user's link chose was taken";
      EXPECT_NE(refusal.find("belongs to"), std::string::npos) << refusal;
      EXPECT_FALSE(fs::exists(seen)) << "a script ran";
      continue;
    }
    ASSERT_EQ(started, ERROR_SUCCESS) << refusal;
    process.Wait(kInfinite);
    EXPECT_EQ(process.ExitCode(), 7u);
    std::ifstream in(seen);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              (sound / "app").string());
  }
}

// A script starts its interpreter with the caller's rights: the interpreter passes the same rule as
// the script. One in another user's folder, one named by a relative path, or a sound interpreter
// that is itself a script of such an interpreter is refused, and never runs. (An interpreter env
// looks up is judged by the folders it searches: ScriptLines.)
TEST_F(ProcessRefusals, AScriptStartsOnlyWithAnInterpreterNoOtherUserCanChange) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  const fs::path other = root_.path() / "other";
  const fs::path sound = app_.parent_path();
  const fs::path marker = root_.path() / "interpreter-ran";
  fs::create_directories(other);
  const std::string runs = "touch " + marker.string();
  WriteScript(other / "interp", runs);
  Own(other, kOther);
  Own(other / "interp", kOther);
  std::ofstream(sound / "nested") << "#!" << (other / "interp").string() << "\n" << runs << "\n";
  fs::permissions(sound / "nested", fs::perms(0755));
  const struct {
    const char* what;
    std::string first_line;
    uint32_t result;  // the start's error, or the exit code
  } cases[] = {
      {"/bin/sh", "#!/bin/sh", 9},
      {"/bin/sh after a blank, with an argument", "#! /bin/sh -e", 9},
      {"an interpreter in another user's folder", "#!" + (other / "interp").string(), ERROR_ACCESS_DENIED},
      {"a relative interpreter", "#!sh", ERROR_ACCESS_DENIED},
      {"a sound script whose interpreter is refused", "#!" + (sound / "nested").string(),
       ERROR_ACCESS_DENIED},
  };
  const fs::path script = sound / "script.exe";
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    std::ofstream(script) << c.first_line << "\nexit 9\n";
    fs::permissions(script, fs::perms(0755));
    ProcessOptions options;
    options.command_line = u"C:\\Vendor\\App\\script.exe";
    Process process;
    std::string refusal;
    uint32_t result = Process::Start(options, &process, &refusal);
    if (result == ERROR_SUCCESS) {
      process.Wait(kInfinite);
      result = process.ExitCode();
    }
    EXPECT_EQ(result, c.result) << refusal;
    EXPECT_EQ(refusal.empty(), c.result != ERROR_ACCESS_DENIED) << refusal;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(marker, ec)) << "a refused interpreter ran";
  }
}

}  // namespace
}  // namespace zr
