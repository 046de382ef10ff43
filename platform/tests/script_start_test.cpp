// A script starts as the system would start it, its "#!" line read as the kernel reads it, and
// its interpreter started from the file judged: env's program is found as env finds it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/interpreter_line.h"
#include "platform/process/process.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

extern char** environ;

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteProgram(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(path, fs::perms(0755));
}

// Starts the host program `program` as "caller word" through the starter, with `environment` added;
// its exit code, or the start's error.
uint32_t StartAndWait(const fs::path& program,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      std::string* refusal = nullptr) {
  ProcessOptions options;
  options.host_program = program;
  options.command_line = u"caller word";
  options.environment = environment;
  Process process;
  if (const uint32_t error = Process::Start(options, &process, refusal))
    return error;
  process.Wait(kInfinite);
  return process.ExitCode();
}

// Starts `program` as "caller word" by the kernel itself, with `search` as its PATH where given;
// its exit code, or -ENOEXEC when the kernel would not start it.
int StartByTheSystem(const fs::path& program, const char* search = nullptr) {
  const pid_t child = fork();
  if (child == 0) {
    std::string name = "caller", word = "word";
    char* argv[] = {name.data(), word.data(), nullptr};
    if (search != nullptr)
      zr::SetEnvironmentValue("PATH", search);
    execve(program.c_str(), argv, environ);
    _exit(errno == ENOEXEC ? 100 : 101);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status) == 100 ? -ENOEXEC : WEXITSTATUS(status);
}

// The interpreter of the rows: a script that writes the name it was started by and each word it
// was given, one a line, so that a start by the kernel and one by the starter can be compared.
class ScriptLines : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "scripts";
    fs::create_directories(folder_);
    recorder_ = folder_ / "rec";
    seen_ = folder_ / "seen";
    WriteProgram(recorder_, "#!/bin/sh\nprintf '[%s]\\n' \"$0\" \"$@\" > " + seen_.string() + "\n");
  }
  // What the recorder saw of one start; empty when it did not run.
  std::string TakeSeen() {
    std::string seen = ReadAll(seen_);
    fs::remove(seen_);
    return seen;
  }
  testing::FreshMachineRoot root_;
  fs::path folder_, recorder_, seen_;
};

// Each row's first line is started by the kernel and by the starter: the interpreter gets the same
// name and words from both (the script by its own path), and the reader gives what the kernel took.
TEST_F(ScriptLines, TheStarterReadsTheFirstLineAsTheSystemDoes) {
  const std::string rec = recorder_.string();
  const std::string slashes(kScriptLineBytes, '/');
  const std::string tail(300, 'x');
  // A program of the script's own that bears env's name is no env: the system runs it as it is.
  const fs::path own_env = folder_ / "own" / "env";
  fs::create_directories(own_env.parent_path());
  WriteProgram(own_env, ReadAll(recorder_));
  const struct {
    const char* what;
    std::string start;
  } rows[] = {
      {"the interpreter alone", "#!" + rec + "\nexit 3\n"},
      {"with an argument", "#!" + rec + " -e\nexit 3\n"},
      {"blanks and tabs around, an argument of two words", "#! \t" + rec + "  two  words \t \nexit 3\n"},
      {"a NUL ends the name where the kernel ends it", "#!" + rec + std::string("\0/../elsewhere\n", 15)},
      {"a NUL ends the argument", "#!" + rec + std::string(" -x\0junk\n", 9)},
      {"a NUL right after a blank gives an empty argument", "#!" + rec + std::string(" \0junk\n", 7)},
      {"no line end in a short file", "#!" + rec},
      {"a carriage return stays in the argument", "#!" + rec + " arg\r\nexit 3\n"},
      {"an argument past the bytes read is cut", "#!" + rec + " " + tail},
      {"a name past the bytes read is no start", "#!" + slashes + rec + "\n"},
      {"a line of blanks is no start", "#!" + std::string(300, ' ') + "\n"},
      {"no name", "#!\nexit 3\n"},
      {"a program of its own named env", "#!" + own_env.string() + " rec\nexit 3\n"},
  };
  const fs::path script = folder_ / "script";
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    WriteProgram(script, row.start);
    const int by_system = StartByTheSystem(script);
    const std::string system_saw = TakeSeen();
    std::string refusal;
    const uint32_t by_starter = StartAndWait(script, {}, &refusal);
    const std::string starter_saw = TakeSeen();
    const std::optional<InterpreterLine> line = ReadInterpreterLine(row.start);
    if (by_system == -ENOEXEC) {
      EXPECT_EQ(by_starter, ERROR_BAD_EXE_FORMAT) << refusal;
      EXPECT_FALSE(line.has_value()) << line->name;
      continue;
    }
    EXPECT_EQ(by_system, 0);
    EXPECT_EQ(by_starter, 0u) << refusal;
    EXPECT_EQ(starter_saw, system_saw);
    ASSERT_TRUE(line.has_value());
    std::string expected = "[" + line->name + "]\n";
    if (line->argument)
      expected += "[" + *line->argument + "]\n";
    expected += "[" + script.string() + "]\n[word]\n";
    EXPECT_EQ(system_saw, expected);
  }
}

// A script runs through the starter only where the system would run it: the interpreter started
// here could read one the system may not run, so the starter asks what the system asks.
TEST_F(ScriptLines, AScriptRunsOnlyWhereTheSystemWouldRunIt) {
  const struct {
    const char* what;
    fs::perms mode;
    bool runs;
  } rows[] = {
      {"an exec bit", fs::perms(0755), true},
      {"an exec bit for others only", fs::perms(0641), true},
      {"no exec bit", fs::perms(0644), false},
  };
  const fs::path script = folder_ / "script";
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    WriteProgram(script, "#!/bin/sh\nexit 3\n");
    fs::permissions(script, row.mode);
    const int by_system = StartByTheSystem(script);
    std::string refusal;
    const uint32_t by_starter = StartAndWait(script, {}, &refusal);
    EXPECT_EQ(by_system == 3, row.runs) << by_system;
    EXPECT_EQ(by_starter, row.runs ? 3u : ERROR_ACCESS_DENIED) << refusal;
  }
  // A script with its exec bit on a file system mounted to run nothing: in a mount namespace of a
  // child's own, so the mount goes with it.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to mount a file system that runs nothing (the other rows ran)";
  SCOPED_TRACE("an exec bit on a mount that runs nothing");
  const fs::path mounted = folder_ / "noexec";
  fs::create_directory(mounted);
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mounted.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      _exit(100);
    WriteProgram(mounted / "script", "#!/bin/sh\nexit 3\n");
    const bool system_ran = StartByTheSystem(mounted / "script") == 3;
    std::string refusal;
    const uint32_t by_starter = StartAndWait(mounted / "script", {}, &refusal);
    _exit((system_ran ? 1 : 0) | (by_starter == 3 ? 2 : 0) | (by_starter == ERROR_ACCESS_DENIED ? 4 : 0));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 100) << "the mount could not be made";
  EXPECT_EQ(WEXITSTATUS(status), 4) << "1: the system ran it; 2: the starter ran it; 4: the starter refused it";
}

// "#!/usr/bin/env X" starts the X env would start: the first on the script's search path, passing
// over what env passes over (nothing by the name, a folder by the name, a file it may not run) and
// starting nothing where env stops (a link that loops). Each folder searched up to X's is judged,
// and X itself; folders after it are never looked at. Where the starter starts what env would,
// the system's own start through env is asked too.
TEST_F(ScriptLines, AnEnvScriptStartsTheProgramEnvFindsWhereNoOtherUserCouldChangeTheSearch) {
  const fs::path base = root_.path() / "search";
  const fs::path empty = base / "empty", bin = base / "bin", open = base / "open", theirs = base / "theirs",
                 loop = base / "loop", unrunnable = base / "unrunnable", named = base / "named";
  for (const fs::path& folder :
       zr::testing::Steps({empty, bin, open, theirs, loop, unrunnable, named / "zrsh"}))
    fs::create_directories(folder);
  fs::permissions(open, fs::perms(0777));
  // A shell of its own name, so that only this folder's program can run the script.
  fs::copy_file("/bin/sh", bin / "zrsh");
  fs::copy_file("/bin/sh", theirs / "zrsh");
  fs::copy_file("/bin/sh", unrunnable / "zrsh");
  fs::permissions(unrunnable / "zrsh", fs::perms(0644));
  fs::create_symlink("zrsh", loop / "zrsh");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(lchown(theirs.c_str(), kOther, kOther), 0);
    ASSERT_EQ(lchown((theirs / "zrsh").c_str(), kOther, kOther), 0);
  }
  // The folder that holds the shell, named from the current folder.
  const std::string relative = fs::relative(bin, fs::current_path()).string();
  ASSERT_FALSE(relative.empty() || relative[0] == '/');
  const std::string roots = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  constexpr int kNotAsked = -1;
  const struct {
    const char* what;
    std::string first_line;
    std::string search;
    uint32_t result;  // the start's error, or the exit code
    bool refused;     // whether the start says why it refuses
    int by_env;       // the exit code of the system's own start, where asked
    bool needs_root;
  } rows[] = {
      {"root's search path", "#!/usr/bin/env sh", roots, 9, false, 9, false},
      {"found after an empty and a missing folder", "#!/usr/bin/env zrsh",
       empty.string() + ":" + (base / "none").string() + ":" + bin.string(), 9, false, 9, false},
      {"a folder others may write after the one that holds it", "#!/usr/bin/env zrsh",
       bin.string() + ":" + open.string(), 9, false, 9, false},
      {"a relative folder after the one that holds it", "#!/usr/bin/env zrsh", bin.string() + ":" + relative,
       9, false, 9, false},
      {"a file it may not run before the one it runs", "#!/usr/bin/env zrsh",
       unrunnable.string() + ":" + bin.string(), 9, false, 9, false},
      {"a folder by the name before the program", "#!/usr/bin/env zrsh", named.string() + ":" + bin.string(),
       9, false, 9, false},
      {"env splits its string", "#!/usr/bin/env -S zrsh", bin.string(), 9, false, 9, false},
      {"an earlier folder others may write", "#!/usr/bin/env zrsh", open.string() + ":" + bin.string(),
       ERROR_ACCESS_DENIED, true, kNotAsked, false},
      {"an earlier folder missing below one others may write", "#!/usr/bin/env zrsh",
       (open / "none").string() + ":" + bin.string(), ERROR_ACCESS_DENIED, true, kNotAsked, false},
      {"an earlier folder of another user's", "#!/usr/bin/env zrsh", theirs.string() + ":" + bin.string(),
       ERROR_ACCESS_DENIED, true, kNotAsked, true},
      {"the current folder searched first", "#!/usr/bin/env zrsh", ":" + bin.string(), ERROR_ACCESS_DENIED,
       true, kNotAsked, false},
      {"a relative folder that holds the program searched first", "#!/usr/bin/env zrsh",
       relative + ":" + bin.string(), ERROR_ACCESS_DENIED, true, 9, false},
      {"the program absent", "#!/usr/bin/env zrsh", empty.string() + ":" + roots, ERROR_FILE_NOT_FOUND, false,
       127, false},
      {"only a file it may not run", "#!/usr/bin/env zrsh", unrunnable.string(), ERROR_ACCESS_DENIED, false,
       126, false},
      {"a link that loops before the program", "#!/usr/bin/env zrsh", loop.string() + ":" + bin.string(),
       ERROR_CANT_RESOLVE_FILENAME, false, 126, false},
      {"env given an option outside -S", "#!/usr/bin/env -i zrsh", bin.string(), ERROR_ACCESS_DENIED, true,
       125, false},
      {"env given no program", "#!/usr/bin/env", bin.string(), ERROR_ACCESS_DENIED, true, kNotAsked, false},
  };
  const fs::path script = folder_ / "script";
  zr::testing::LeftOutRows left_out;
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    if (row.needs_root && !root) {
      left_out.Add(row.what, "needs root to give a folder to another user (the other rows ran)");
      continue;
    }
    WriteProgram(script, row.first_line + "\nexit 9\n");
    std::string refusal;
    EXPECT_EQ(StartAndWait(script, {{"PATH", row.search}}, &refusal), row.result) << refusal;
    EXPECT_EQ(refusal.empty(), !row.refused) << refusal;
    if (row.by_env != kNotAsked) {
      EXPECT_EQ(StartByTheSystem(script, row.search.c_str()), row.by_env);
    }
  }
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// The words of "#!/usr/bin/env -S ..." as the system's env splits them: the program it finds gets
// the same name and words from the starter as from the system. A form that changes more than the
// words (the environment, the folder, env's own output) is refused, as is one env fails on.
TEST_F(ScriptLines, EnvSplitsItsStringAsTheSystemsEnvDoes) {
  const struct {
    const char* what;
    std::string first_line;
    bool followed;   // the starter starts what env would
    bool env_fails;  // env starts nothing
  } rows[] = {
      {"words apart", "#!/usr/bin/env -S rec a  b\tc", true, false},
      {"glued to the option", "#!/usr/bin/env -Srec a", true, false},
      {"quotes", "#!/usr/bin/env -S rec 'a b' \"c d\" e'f'\"g\" '' \"\"", true, false},
      {"escapes outside quotes", R"(#!/usr/bin/env -S rec a\tb \#c \$d \"e \'f \\g \f\v\r\n)", true, false},
      {"escapes inside double quotes", R"(#!/usr/bin/env -S rec "a\tb\_c\#d\$e\"f\'g\\h")", true, false},
      {"single quotes keep all but two escapes", R"(#!/usr/bin/env -S rec 'a\tb\_c\'d\\e\$f' 'g"h')", true,
       false},
      {"\\_ apart outside quotes", R"(#!/usr/bin/env -S rec\_a\_\_b)", true, false},
      {"a # that begins a word ends the string", "#!/usr/bin/env -S rec a# #b c", true, false},
      {"\\# begins a word", R"(#!/usr/bin/env -S rec \#b c)", true, false},
      {"\\c ends the string", R"(#!/usr/bin/env -S rec a\cb c)", true, false},
      {"-S within -S", "#!/usr/bin/env -S -S rec a", true, false},
      {"-S with the string after a blank", "#!/usr/bin/env -S -S 'rec b' c", true, false},
      {"-- ends the options", "#!/usr/bin/env -S -- rec -i", true, false},
      {"the long option", "#!/usr/bin/env --split-string=rec\\_a", true, false},
      {"the long option shortened", "#!/usr/bin/env --spl=rec\\_a", true, false},
      {"an option outside -S", "#!/usr/bin/env -i rec", false, true},
      {"an escape env does not know", R"(#!/usr/bin/env -S rec \q)", false, true},
      {"\\c inside double quotes", R"(#!/usr/bin/env -S rec "a\cb")", false, true},
      {"a quote left open", "#!/usr/bin/env -S rec 'a", false, true},
      {"a variable without braces", "#!/usr/bin/env -S rec $HOME", false, true},
      {"an option env does not know", "#!/usr/bin/env -S -q rec", false, true},
      {"a long option env does not know", "#!/usr/bin/env --nothing rec", false, true},
      {"a variable expanded", "#!/usr/bin/env -S rec ${HOME}", false, false},
      {"an empty environment", "#!/usr/bin/env -S -i PATH=" + folder_.string() + " rec", false, false},
      {"an empty environment by -", "#!/usr/bin/env -S - PATH=" + folder_.string() + " rec", false, false},
      {"a variable unset", "#!/usr/bin/env -S -u HOME rec", false, false},
      {"a variable set", "#!/usr/bin/env -S ZR=1 rec", false, false},
      {"another folder", "#!/usr/bin/env -S -C / rec", false, false},
      {"env's own lines", "#!/usr/bin/env -vS rec", false, false},
      {"a signal ignored", "#!/usr/bin/env -S --ignore-signal=INT rec", false, false},
  };
  const fs::path script = folder_ / "script";
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    WriteProgram(script, row.first_line + "\nexit 9\n");
    const int by_system = StartByTheSystem(script, folder_.c_str());
    const std::string system_saw = TakeSeen();
    std::string refusal;
    const uint32_t by_starter = StartAndWait(script, {{"PATH", folder_.string()}}, &refusal);
    const std::string starter_saw = TakeSeen();
    EXPECT_EQ(system_saw.empty(), row.env_fails) << by_system;
    if (row.env_fails) {
      EXPECT_EQ(by_system, 125);
    }
    if (row.followed) {
      EXPECT_EQ(by_starter, 0u) << refusal;
      EXPECT_EQ(starter_saw, system_saw);
    } else {
      EXPECT_EQ(by_starter, ERROR_ACCESS_DENIED);
      EXPECT_NE(refusal.find("script is not started: "), std::string::npos) << refusal;
      EXPECT_EQ(starter_saw, "");
    }
  }
}

}  // namespace
}  // namespace zr
