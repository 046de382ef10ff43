#include "installer/common/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "installer/common/registry_utils.h"
#include "platform/debug/debug_output.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/planted_files.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

class DebugLog : public ::testing::Test {
 protected:
  DebugLog() { ResetDebugLog(); }
  ~DebugLog() override { ResetDebugLog(); }

  void SetSwitch(const char16_t* module_key, const char16_t* name, uint32_t value) {
    SetRegValueLongLocal(RegRoot::kLocalMachine, module_key, name, value, kKeyWrite);
  }

  testing::FreshMachineRoot root_;
};

TEST_F(DebugLog, SwitchesComeFromTheModuleKey) {
  const struct {
    const char16_t* module;
    int initial;
    uint32_t debug_value;
    bool expect_output;
  } cases[] = {
      {u"deployer", 0, 0, false},
      {u"deployer", 0, 1, true},
      {u"selfextract", 1, 0, true},
      {nullptr, 0, 1, true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    ResetDebugLog();
    const std::u16string key =
        c.module ? u"Software\\Oramek Sulve\\" + std::u16string(c.module) : u"Software\\Oramek Sulve\\Debug";
    SetSwitch(key.c_str(), u"Debug", c.debug_value);
    InitDebugLog(c.module, c.initial);
    DebugCapture capture;
    DebugLogW(u"value %d\n", 7);
    EXPECT_EQ(!capture.Lines().empty(), c.expect_output) << (&c - cases);
  }
}

TEST_F(DebugLog, EachCallSetsBothSwitchesAfresh) {
  const char16_t kKey[] = u"Software\\Oramek Sulve\\deployer";
  SetSwitch(kKey, u"Debug", 1);
  SetSwitch(kKey, u"Dbg2Log", 1);
  EXPECT_EQ(InitDebugLog(u"deployer", 0), 1u);
  EXPECT_TRUE(DebugLogEnabled());
  EXPECT_TRUE(Dbg2LogEnabled());
  SetSwitch(kKey, u"Debug", 0);
  SetSwitch(kKey, u"Dbg2Log", 0);
  EXPECT_EQ(InitDebugLog(u"deployer", 0), 0u);
  EXPECT_FALSE(DebugLogEnabled()) << "turned off in the registry";
  EXPECT_FALSE(Dbg2LogEnabled());
  EXPECT_EQ(InitDebugLog(u"deployer", 1), 0u);
  EXPECT_TRUE(DebugLogEnabled()) << "the initial value";
}

TEST_F(DebugLog, LineCarriesDateTimeAndMessage) {
  SetSwitch(u"Software\\Oramek Sulve\\deployer", u"Debug", 1);
  InitDebugLog(u"deployer", 0);
  DebugCapture capture;
  DebugLogW(u"%d [%s]\n", 42, u"text");
  DebugLogA("%s-%d\n", "narrow", 5);
  DebugLogToFile(u"%s %d\n", u"to file", 3);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamp(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} )");
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  EXPECT_EQ(lines[0].substr(24), "42 [text]\n");
  EXPECT_EQ(lines[1].substr(24), "narrow-5\n");
  EXPECT_EQ(lines[2].substr(24), "to file 3\n");
}

TEST_F(DebugLog, LongMessagesAreCut) {
  InitDebugLog(u"selfextract", 1);
  DebugCapture capture;
  const std::u16string wide(3000, u'w');
  DebugLogW(u"%s", wide.c_str());
  const std::string narrow(5000, 'n');
  DebugLogA("%s", narrow.c_str());
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 1024u) << "the wide line holds 1024 characters";
  EXPECT_EQ(lines[1].size(), 24u + 4096u) << "the narrow message holds 4096 characters";
}

TEST_F(DebugLog, Dbg2LogWritesOnlyDevprobesNarrowLinesToItsFile) {
  SetSwitch(u"Software\\Oramek Sulve\\deployer", u"Dbg2Log", 1);
  const auto folder = root_.path() / "cwd";
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  {
    EXPECT_EQ(InitDebugLog(u"deployer", 0), 1u);
    DebugCapture capture;
    DebugLogA("engine %d\n", 1);
    EXPECT_TRUE(capture.Lines().empty()) << "Dbg2Log alone shows nothing";
    EXPECT_FALSE(std::filesystem::exists(folder / "QvAdmSvc.log"));

    ResetDebugLog();
    InitDebugLog(u"deployer", 0, DebugLogFlavor::kDevprobe);
    DebugLogA("probe %d\n", 2);
    DebugLogW(u"wide %d\n", 3);
    DebugLogToFile(u"monitor\n");
    EXPECT_TRUE(capture.Lines().empty());
  }
  std::filesystem::current_path(previous);
  std::ifstream file(folder / "QvAdmSvc.log");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("probe 2\n"), std::string::npos);
  EXPECT_EQ(text.find("wide"), std::string::npos) << "wide lines never go to the file";
}

// The file lies in whatever folder the program was started in, which another user may write: a
// link or a second name at the log's name is never written through, and a value holding line
// breaks stays on its own line, where the format's own line end is kept.
TEST_F(DebugLog, DevprobesFileIsNeverReachedThroughALinkAndAValueForgesNoLine) {
  namespace fs = std::filesystem;
  SetSwitch(u"Software\\Oramek Sulve\\devprobe", u"Dbg2Log", 1);
  InitDebugLog(u"devprobe", 0, DebugLogFlavor::kDevprobe);
  const fs::path folder = root_.path() / "cwd";
  const fs::path victim = root_.path() / "root-only.conf";
  using zr::testing::FileBytes;
  int reader = -1;  // the planter's end of a pipe at the name
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(victim, folder / "QvAdmSvc.log"); }},
      {"a dangling link",
       [&] { fs::create_symlink(root_.path() / "made-by-the-log", folder / "QvAdmSvc.log"); }},
      {"a second name of a file", [&] { fs::create_hard_link(victim, folder / "QvAdmSvc.log"); }},
      // Opened for writing, a pipe nobody reads would hold the program for ever.
      {"a pipe nobody reads", [&] { ASSERT_EQ(mkfifo((folder / "QvAdmSvc.log").c_str(), 0666), 0); }},
      {"a folder", [&] { fs::create_directory(folder / "QvAdmSvc.log"); }},
      // A pipe its planter reads opens for writing like a file; only what is there tells it apart.
      {"a pipe the planter reads",
       [&] {
         ASSERT_EQ(mkfifo((folder / "QvAdmSvc.log").c_str(), 0666), 0);
         reader = open((folder / "QvAdmSvc.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       }},
  };
  const fs::path previous = fs::current_path();
  for (const auto& c : zr::testing::Rows(cases)) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    zr::testing::WriteOwnerOnly(victim, "secret=1\n");
    c.plant();
    fs::current_path(folder);
    DebugLogA("answer %s\n", "planted");
    fs::current_path(previous);
    EXPECT_EQ(FileBytes(victim), "secret=1\n") << c.what;
    EXPECT_FALSE(fs::exists(root_.path() / "made-by-the-log")) << c.what;
    if (reader >= 0) {
      char got[256];
      EXPECT_LE(read(reader, got, sizeof got), 0) << c.what << ": the line went into the pipe";
      close(reader);
      reader = -1;
    }
    fs::remove(victim);
  }

  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  DebugLogA("answer [%s]\r\n", "model\r\n12/14/2026 10:00:00:000 forged line\nend");
  DebugLogA("%s", "bare\n");
  fs::current_path(previous);
  const std::string text = FileBytes(folder / "QvAdmSvc.log");
  EXPECT_NE(text.find("answer [model\\r\\n12/14/2026 10:00:00:000 forged line\\nend]\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(fs::status(folder / "QvAdmSvc.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// What bears the log's name is looked at before anything opens it: a pipe that a reader waits on
// is never opened, so the reader is not let go; an older log of the writer's own that others may
// read is closed to them before the next line goes into it.
TEST_F(DebugLog, DevprobesLogIsLookedAtBeforeItIsOpenedAndKeptPrivate) {
  namespace fs = std::filesystem;
  SetSwitch(u"Software\\Oramek Sulve\\devprobe", u"Dbg2Log", 1);
  InitDebugLog(u"devprobe", 0, DebugLogFlavor::kDevprobe);
  const fs::path folder = root_.path() / "cwd";
  const fs::path log = folder / "QvAdmSvc.log";
  const fs::path previous = fs::current_path();
  fs::create_directories(folder);

  // A reader waiting in its open of a pipe at the name: any open for writing lets it go.
  ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
  std::atomic<pid_t> reader_thread{0};
  std::atomic<int> reader{-1};
  std::thread waiting([&] {
    reader_thread = static_cast<pid_t>(syscall(SYS_gettid));
    reader = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  });
  const auto waits_in_open = [&] {
    const pid_t thread = reader_thread;
    if (thread == 0 || reader >= 0)
      return false;
    const std::string call =
        zr::testing::FileBytes(fs::path("/proc/self/task") / std::to_string(thread) / "syscall");
    return call.rfind(std::to_string(SYS_openat) + " ", 0) == 0;
  };
  ASSERT_TRUE(zr::testing::WaitUntil(waits_in_open));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, log.c_str(), IN_OPEN), 0);
  fs::current_path(folder);
  DebugLogA("answer %s\n", "to the pipe");
  fs::current_path(previous);
  char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "the pipe was opened";
  close(watch);
  EXPECT_TRUE(waits_in_open()) << "the reader was let go";
  // The test lets it go itself.
  EXPECT_TRUE(zr::testing::WaitUntil([&] {
    const int writer = open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
      close(writer);
    return writer >= 0;
  }));
  waiting.join();
  if (reader >= 0)
    close(reader);

  // An older log of the writer's own, readable by all.
  fs::remove(log);
  std::ofstream(log) << "older line\n";
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  fs::current_path(folder);
  DebugLogA("answer %s\n", "after");
  fs::current_path(previous);
  const std::string text = zr::testing::FileBytes(log);
  EXPECT_EQ(text.rfind("older line\n", 0), 0u) << text;
  EXPECT_NE(text.find("answer after\n"), std::string::npos) << text;
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(folder);
}

// A user who may write the folder the program was started in makes the log's name first, as a
// plain file of its own that anybody may write: the lines of a program with more rights (the
// devices it found, what they answered) never go into it, and a file of the writer's own still
// takes them.
TEST_F(DebugLog, DevprobesLinesNeverGoIntoAnotherUsersFile) {
  namespace fs = std::filesystem;
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to plant another user's file";
  SetSwitch(u"Software\\Oramek Sulve\\devprobe", u"Dbg2Log", 1);
  InitDebugLog(u"devprobe", 0, DebugLogFlavor::kDevprobe);
  const fs::path folder = root_.path() / "cwd";
  const fs::path log = folder / "QvAdmSvc.log";
  const fs::path previous = fs::current_path();
  const struct {
    uid_t owner;
    bool written;
  } cases[] = {{65534, false}, {0, true}};
  for (const auto& c : zr::testing::Rows(cases)) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    std::ofstream(log) << "";
    ASSERT_EQ(chmod(log.c_str(), 0666), 0);
    ASSERT_EQ(chown(log.c_str(), c.owner, c.owner), 0);
    fs::current_path(folder);
    DebugLogA("answer %s\n", "community=private");
    fs::current_path(previous);
    EXPECT_EQ(zr::testing::FileBytes(log).find("community=private") != std::string::npos, c.written)
        << "owner " << c.owner;
  }
  fs::remove_all(folder);
}

// Texts with a line break of their own (a trace over several lines, a path holding one) reach the
// debugger as written, on every road; only devprobe's file, read back line by line, has its inner
// breaks written out, and its own line stays one line there.
TEST_F(DebugLog, OnlyDevprobesFileEscapesLineBreaks) {
  namespace fs = std::filesystem;
  const char16_t kKey[] = u"Software\\Oramek Sulve\\deployer";
  SetSwitch(kKey, u"Debug", 1);
  SetSwitch(kKey, u"Dbg2Log", 1);
  const fs::path folder = root_.path() / "cwd";
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  const struct {
    const char* what;
    DebugLogFlavor flavor;
    std::function<void()> log;
    const char* shown;
  } cases[] = {
      {"wide", DebugLogFlavor::kStandard,
       [] {
         DebugLogW(u"Copy Font File\n Src [%s]\n Dst [%s]\n", u"C:\\Pkg\\a.ttf",
                   u"C:\\Windows\\Fonts\\a.ttf");
       },
       "Copy Font File\n Src [C:\\Pkg\\a.ttf]\n Dst [C:\\Windows\\Fonts\\a.ttf]\n"},
      {"wide, a value with a break", DebugLogFlavor::kStandard,
       [] { DebugLogW(u"Copy from \n\t[%s] \n\t[%s]\n", u"C:\\Pkg", u"two\r\nlines"); },
       "Copy from \n\t[C:\\Pkg] \n\t[two\r\nlines]\n"},
      {"wide, without a closing line end", DebugLogFlavor::kStandard,
       [] { DebugLogW(u"LZCopy LZERROR_READ error\n - [%s], [%s]", u"a.dl_", u"a.dll"); },
       "LZCopy LZERROR_READ error\n - [a.dl_], [a.dll]"},
      {"to file", DebugLogFlavor::kStandard, [] { DebugLogToFile(u"Monitor\n [%s]\n", u"ZR Port"); },
       "Monitor\n [ZR Port]\n"},
      {"narrow", DebugLogFlavor::kStandard, [] { DebugLogA("first\n second [%s]\n", "x\ny"); },
       "first\n second [x\ny]\n"},
      {"narrow in devprobe", DebugLogFlavor::kDevprobe, [] { DebugLogA("first\n second [%s]\n", "x\ry"); },
       "first\n second [x\ry]\n"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    ResetDebugLog();
    InitDebugLog(u"deployer", 0, c.flavor);
    fs::remove(folder / "QvAdmSvc.log");
    DebugCapture capture;
    fs::current_path(folder);
    c.log();
    fs::current_path(previous);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(24), c.shown);
    if (c.flavor == DebugLogFlavor::kDevprobe) {
      EXPECT_EQ(zr::testing::FileBytes(folder / "QvAdmSvc.log"),
                lines[0].substr(0, 24) + "first\\n second [x\\ry]\n");
    }
  }
}

}  // namespace
}  // namespace zr::installer
