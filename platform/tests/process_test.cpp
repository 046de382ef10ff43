#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

struct SplitCase {
  const char16_t* line;
  std::vector<std::u16string> words;
};

TEST(CommandLine, SplitsByTheWindowsRules) {
  const SplitCase cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog   a\tb  ", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" -k", {u"C:\\Program Files\\x.exe", u"-k"}},
      {u"C:\\dir\\x.exe \"a b\" c", {u"C:\\dir\\x.exe", u"a b", u"c"}},
      {u"p a\\\\b c\\d", {u"p", u"a\\\\b", u"c\\d"}},
      {u"p \"a\\\"b\"", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p ab\"c d\"e", {u"p", u"abc de"}},
      {u"\"C:\\a\\\" b", {u"C:\\a\\", u"b"}},
      {u"", {}},
  };
  for (const SplitCase& c : zr::testing::Rows(cases))
    EXPECT_EQ(SplitCommandLine(c.line), c.words) << "case " << (&c - cases);
}

class Processes : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

TEST_F(Processes, ProgramGetsItsWordsWithoutAShell) {
  const std::u16string program = testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\helper.exe");
  ProcessOptions options;
  options.command_line = u"\"" + program + u"\" args \"two words\" $HOME ;echo \"a\\\"b\"";
  Process process;
  ASSERT_EQ(Process::Start(options, &process), ERROR_SUCCESS);
  ASSERT_EQ(process.Wait(kInfinite), kWaitObject0);
  ASSERT_EQ(process.ExitCode(), 0u);
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Args", kKeyRead, &key), ERROR_SUCCESS);
  const std::vector<std::u16string> expected = {u"two words", u"$HOME", u";echo", u"a\"b"};
  uint32_t count = 0;
  key.GetDword(u"Count", &count);
  ASSERT_EQ(count, expected.size());
  for (const auto& i_row : zr::testing::Rows(expected)) {
    const size_t i = static_cast<size_t>(&i_row - expected.data());
    std::u16string word;
    key.GetString(U16(std::to_string(i)), &word);
    EXPECT_EQ(word, expected[i]);
  }
}

// A program whose host current folder lies outside the machine root (as a test's or a starter's
// does) has its own folder as its Windows current folder: a relative path starts there, not at the
// drive's root.
TEST_F(Processes, ARelativePathStartsAtTheProgramsOwnFolderWhenItsCurrentFolderIsOutsideTheRoot) {
  // A copy, not a link: the program's own file lies inside the root.
  const std::filesystem::path copy = root_.Map(u"C:\\Programme\\Hilfe\\helper.exe");
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(testing::MachineHelperPath(), copy);
  ProcessOptions options;
  options.command_line = u"C:\\Programme\\Hilfe\\helper.exe full-path Daten\\\u00e4.txt";
  Process process;
  ASSERT_EQ(Process::Start(options, &process), ERROR_SUCCESS);
  ASSERT_EQ(process.Wait(kInfinite), kWaitObject0);
  ASSERT_EQ(process.ExitCode(), 0u);
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Args", kKeyRead, &key), ERROR_SUCCESS);
  std::u16string full;
  key.GetString(u"0", &full);
  EXPECT_EQ(full, u"C:\\Programme\\Hilfe\\Daten\\\u00e4.txt");
}

TEST_F(Processes, ExitCodeIsStillActiveUntilTheEnd) {
  testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\helper.exe");
  Process sleeper;
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\helper.exe sleep 300";
  ASSERT_EQ(Process::Start(options, &sleeper), ERROR_SUCCESS);
  EXPECT_EQ(sleeper.ExitCode(), kStillActive);
  EXPECT_EQ(sleeper.Wait(0), kWaitTimeout);
  ASSERT_EQ(sleeper.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(sleeper.ExitCode(), 0u);

  Process exiting;
  options.command_line = u"C:\\Tools\\helper exit 42";
  ASSERT_EQ(Process::Start(options, &exiting), ERROR_SUCCESS) << "our programs need no .exe";
  exiting.Wait(kInfinite);
  EXPECT_EQ(exiting.ExitCode(), 42u);
}

// A test can slow one program's clock without slowing the programs it starts: those run at the
// scale named for them, and the request stops there.
TEST_F(Processes, ChildrenRunAtTheTimeScaleNamedForThem) {
  testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\helper.exe");
  struct Case {
    const char* child_scale;  // ZR_CHILD_TIME_SCALE of this process, or none
    const char* given_scale;  // ZR_TIME_SCALE the caller sets for the child, or none
    uint32_t child_sees;      // 100 times the child's scale; 200: it got the request too
  };
  const Case cases[] = {
      {nullptr, nullptr, 100},
      {"0.5", nullptr, 50},
      {"0.5", "0.25", 25},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    if (c.child_scale) zr::SetEnvironmentValue("ZR_CHILD_TIME_SCALE", c.child_scale);
    ProcessOptions options;
    options.command_line = u"C:\\Tools\\helper.exe time-scale";
    if (c.given_scale) options.environment = {{"ZR_TIME_SCALE", c.given_scale}};
    Process process;
    const uint32_t started = Process::Start(options, &process);
    zr::SetEnvironmentValue("ZR_CHILD_TIME_SCALE", std::nullopt);
    ASSERT_EQ(started, ERROR_SUCCESS);
    ASSERT_EQ(process.Wait(kInfinite), kWaitObject0);
    EXPECT_EQ(process.ExitCode(), c.child_sees) << "case " << (&c - cases);
  }
}

// A program starts with every signal at its default and none blocked, whatever the caller set for
// itself: a program started by a caller that ignores SIGPIPE would otherwise live on past a closed
// pipe, and one that blocks a signal would never hear it. The handlers the caller installed run in
// the child neither (the start replaces them with the program).
TEST_F(Processes, AProgramStartsWithTheDefaultSignalsNoneBlockedWhateverTheCallerSet) {
  testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\helper.exe");
  struct sigaction ignore {
  }, handle{}, pipe_before{}, usr2_before{}, term_before{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipe_before), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &usr2_before), 0);
  ASSERT_EQ(sigaction(SIGTERM, &handle, &term_before), 0);
  sigset_t blocked, mask_before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGHUP);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask_before), 0);
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\helper.exe signals";
  Process process;
  const uint32_t started = Process::Start(options, &process);
  const bool waited = started == ERROR_SUCCESS && process.Wait(kInfinite) == kWaitObject0;
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(SIGTERM, &term_before, nullptr);
  sigaction(SIGUSR2, &usr2_before, nullptr);
  sigaction(SIGPIPE, &pipe_before, nullptr);
  ASSERT_EQ(started, ERROR_SUCCESS);
  ASSERT_TRUE(waited);
  ASSERT_EQ(process.ExitCode(), 0u);
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Signals", kKeyRead, &key), ERROR_SUCCESS);
  const auto mask = [&key](const char16_t* name) {
    std::u16string text;
    EXPECT_EQ(key.GetString(name, &text), ERROR_SUCCESS) << Utf16ToUtf8(name);
    return std::stoull(Utf16ToUtf8(text), nullptr, 16);
  };
  const auto bit = [](int signal_number) { return 1ull << (signal_number - 1); };
  const unsigned long long ignored = mask(u"SigIgn"), blocked_in_child = mask(u"SigBlk"),
                           caught = mask(u"SigCgt");
  EXPECT_EQ(ignored, 0u) << "SIGPIPE ignored: " << ((ignored & bit(SIGPIPE)) != 0) << std::hex << ", mask "
                         << ignored;
  EXPECT_EQ(blocked_in_child, 0u) << "SIGUSR1 blocked: " << ((blocked_in_child & bit(SIGUSR1)) != 0)
                                  << std::hex << ", mask " << blocked_in_child;
  EXPECT_EQ(caught & bit(SIGTERM), 0u) << "the caller's SIGTERM handler, in the child";
}

// A program of the system's that the run asks something of gets the environment the caller names
// and nothing of the caller's, reads no input, and writes its output and errors where the caller
// reads them back.
TEST_F(Processes, ASystemProgramGetsItsOwnEnvironmentNoInputAndItsAnswerReadBack) {
  zr::SetEnvironmentValue("ZR_PROCESS_TEST_CALLERS", "chosen by the caller's user");
  struct Case {
    std::vector<std::u16string> words;  // /usr/bin/env's
    uint32_t exit_code;
    const char* written;  // all it writes, or a part of it
  };
  const Case cases[] = {
      {{}, 0, "PATH=/usr/bin:/bin\nLC_ALL=C\n"},
      {{u"/bin/cat"}, 0, ""},  // at the end of its input at once
      {{u"/bin/cat", u"/zr-no-such-file"}, 1, "/zr-no-such-file: No such file or directory"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(&c - cases);
    const int output = memfd_create("zr-process-test", MFD_CLOEXEC);
    ASSERT_GE(output, 0);
    ProcessOptions options;
    options.host_program = "/usr/bin/env";
    options.command_line = u"env";
    options.arguments = c.words;
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    options.system_program = true;
    options.output = output;
    Process process;
    ASSERT_EQ(Process::Start(options, &process), ERROR_SUCCESS);
    ASSERT_EQ(process.Wait(kInfinite), kWaitObject0);
    EXPECT_EQ(process.ExitCode(), c.exit_code);
    std::string written(4096, '\0');
    const ssize_t got = pread(output, written.data(), written.size(), 0);
    close(output);
    ASSERT_GE(got, 0);
    written.resize(static_cast<size_t>(got));
    if (c.exit_code == 0)
      EXPECT_EQ(written, c.written);
    else
      EXPECT_NE(written.find(c.written), std::string::npos) << written;
  }
  zr::SetEnvironmentValue("ZR_PROCESS_TEST_CALLERS", std::nullopt);
}

TEST_F(Processes, MissingProgramsAndFoldersFail) {
  Process process;
  ProcessOptions options;
  options.command_line = u"C:\\Nowhere\\missing.exe";
  EXPECT_EQ(Process::Start(options, &process), ERROR_FILE_NOT_FOUND);
  options.command_line = u"rundll32 printui.dll,PrintUIEntry";
  EXPECT_EQ(Process::Start(options, &process), ERROR_FILE_NOT_FOUND);
  testing::InstallMachineHelper(root_.path(), u"C:\\Windows\\System32\\zrhelper.exe");
  options.command_line = u"zrhelper exit 3";
  options.current_folder = u"C:\\NoSuchFolder";
  EXPECT_EQ(Process::Start(options, &process), ERROR_DIRECTORY);
  options.current_folder = u"C:\\Windows";
  ASSERT_EQ(Process::Start(options, &process), ERROR_SUCCESS) << "bare names are found in System32";
  process.Wait(kInfinite);
  EXPECT_EQ(process.ExitCode(), 3u);
}

TEST_F(Processes, ListShowsRunningProgramsWithTheirImages) {
  testing::InstallMachineHelper(root_.path(), u"C:\\Tools\\helper.exe");
  Process sleeper;
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\helper.exe sleep 2000";
  ASSERT_EQ(Process::Start(options, &sleeper), ERROR_SUCCESS);
  bool found = false;
  for (const ProcessEntry& entry : ListProcesses()) {
    if (entry.pid != sleeper.id())
      continue;
    found = true;
    EXPECT_EQ(entry.image, testing::MachineHelperPath());
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(ProcessImagePath(sleeper.id()), testing::MachineHelperPath());
  EXPECT_EQ(sleeper.Terminate(7), ERROR_SUCCESS);
  sleeper.Wait(kInfinite);
  EXPECT_EQ(sleeper.ExitCode(), 7u);
  EXPECT_TRUE(ProcessImagePath(sleeper.id()).empty());
}

}  // namespace
}  // namespace zr
