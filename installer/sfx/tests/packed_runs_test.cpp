// Packages that start a real program from their extraction folder: the installer engine, two
// packages at once, and a stub that waits for what it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "installer/sfx/tests/package_fixture.h"
#include "platform/file/socket_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"
#include "testing/wait/wait.h"

namespace zr::sfx {
namespace {

using testing::Entry;
using testing::PackageRoot;
using testing::Utf16Project;
namespace fs = std::filesystem;

// Starts a package as its own process with extra environment variables.
Process StartPackage(const fs::path& package,
                     std::vector<std::pair<std::string, std::string>> environment = {}) {
  ProcessOptions options;
  options.host_program = package;
  options.command_line = u"package.exe";
  options.environment = std::move(environment);
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  return process;
}

// The stub held at its last line before the start (ZR_DEBUG_HOLD, in a folder beside the machine
// root): `Reached` waits until it is there, `Release` lets it go on.
class StartHold {
 public:
  explicit StartHold(const PackageRoot& root)
      : folder_(root.root().path().parent_path() / (root.root().path().filename().string() + "-hold")) {
    fs::create_directories(folder_);
    if (mkfifo((folder_ / "reached").c_str(), 0600) == 0 && mkfifo((folder_ / "answer").c_str(), 0600) == 0)
      reached_ = open((folder_ / "reached").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~StartHold() {
    if (reached_ >= 0)
      close(reached_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  bool made() const { return reached_ >= 0; }
  const fs::path& folder() const { return folder_; }
  std::pair<std::string, std::string> Variable() const {
    return {"ZR_DEBUG_HOLD", "wszPath - [|" + folder_.string()};
  }
  bool Reached() {
    return zr::testing::WaitUntil(
        [&] {
          char line[256];
          return read(reached_, line, sizeof line) > 0;
        },
        std::chrono::seconds(60));
  }
  void Release() {
    close(reached_);
    reached_ = -1;
    zr::testing::WaitUntil([&] {
      const int answer = open((folder_ / "answer").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (answer < 0)
        return false;
      close(answer);
      return true;
    });
  }

 private:
  fs::path folder_;
  int reached_ = -1;
};

TEST(SelfExtractPacked, TheInstallerEngineRunsItsCommandFileFromTheExtractionFolder) {
  PackageRoot root;
  root.root().WriteFile(u"C:\\Work\\alt.txt", "old");
  root.root().WriteFile(u"C:\\Work\\keep.txt", "keep");
  fs::create_directories(root.root().Map(u"C:\\Work\\Ordner \u00e4"));
  const std::string project = Utf16Project(
      u"[Runtime]\r\n"
      u"Silent=1\r\n"
      u"ExtractPath=C:\\Pakete\\Ger\u00e4t\r\n"
      u"LaunchEXE=1\r\n"
      u"WaitForEXE=1\r\n"
      u"Execute=%CURRENT%\\deployer32.exe\r\n"
      u"CmdLine=CMDFILE -i \"C:\\Pakete\\Ger\u00e4t\\befehle.ini\"\r\n");
  const std::string commands =
      "[CmdLines]\r\nDELETEFILE -i C:\\Work\\alt.txt\r\nDELETEDIR -i \"C:\\Work\\Ordner \xE4\"\r\n";
  const fs::path package = root.Pack(
      project, {{{"deployer32.exe", testing::ReadFile(ZR_DEPLOYER32), true}, {"befehle.ini", commands}}});
  EXPECT_EQ(root.Run(package), 1);

  const fs::path target = root.root().Map(u"C:\\Pakete\\Ger\u00e4t");
  EXPECT_EQ(testing::ReadFile(target / "befehle.ini"), commands);
  EXPECT_EQ(fs::file_size(target / "deployer32.exe"), fs::file_size(ZR_DEPLOYER32));
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Work\\alt.txt"))) << "the engine ran the command file";
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Work\\Ordner \u00e4")));
  EXPECT_EQ(testing::ReadFile(root.root().Map(u"C:\\Work\\keep.txt")), "keep");
  EXPECT_TRUE(root.TempLeftovers().empty());
}

TEST(SelfExtractPacked, TwoPackagesAtOnceEachExtractAndStartTheirOwn) {
  PackageRoot root;
  struct Package {
    std::string name;
    std::u16string target;
    std::vector<Entry> entries;
    fs::path path;
  };
  std::vector<Package> packages;
  for (const std::string name : zr::testing::Steps({"erste", "zweite"})) {
    const std::u16string target = u"C:\\Ziel\\" + Utf8ToUtf16(name);
    std::vector<Entry> entries = {PackageRoot::Recorder(name + ".exe"),
                                  {"data/" + name + ".bin", std::string(300000, name[0])},
                                  {"data/gemeinsam.txt", name}};
    for (int i = 0; i < 20; ++i)
      entries.push_back({"viele/" + std::to_string(i) + ".txt", name + std::to_string(i)});
    const std::string project = "[Runtime]\r\nSilent=1\r\nExtractPath=" + Utf16ToUtf8(target) +
                                "\r\nLaunchEXE=1\r\nExecute=%CURRENT%\\" + name + ".exe\r\nCmdLine=" + name +
                                "\r\n";
    const fs::path path = root.Pack(project, {entries}, name);
    packages.push_back({name, target, entries, path});
  }

  std::vector<std::future<int>> runs;
  for (const Package& package : packages)
    runs.push_back(std::async(std::launch::async, [&root, &package] { return root.Run(package.path); }));
  for (auto& run : runs)
    EXPECT_EQ(run.get(), 1);

  for (const Package& package : packages) {
    for (const Entry& entry : package.entries)
      EXPECT_EQ(testing::ReadFile(root.root().Map(package.target) / entry.name), entry.bytes)
          << package.name << ": " << entry.name;
  }
  auto recorded = root.Runs();
  ASSERT_EQ(recorded.size(), 2u);
  std::sort(recorded.begin(), recorded.end(),
            [](const auto& a, const auto& b) { return a.program < b.program; });
  for (size_t i = 0; i < packages.size(); ++i) {
    EXPECT_EQ(recorded[i].program, packages[i].name + ".exe");
    EXPECT_EQ(recorded[i].folder, Utf16ToUtf8(packages[i].target));
    EXPECT_EQ(recorded[i].arguments, std::vector<std::string>{packages[i].name});
  }
  EXPECT_TRUE(root.TempLeftovers().empty()) << "neither private folder is left";
}

TEST(SelfExtractPacked, WaitForExeKeepsTheStubUntilItsProgramHasEnded) {
  // The program runs until the test lets it go: a stub that waits for it cannot end before, one that
  // does not wait ends while its program still runs.
  struct Case {
    const char* wait_line;
    bool waits;
  };
  const Case cases[] = {{"WaitForEXE=1\r\n", true}, {"WaitForEXE=0\r\n", false}, {"", false}};
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.wait_line);
    PackageRoot root;
    const std::string project =
        std::string("[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Warten\r\nLaunchEXE=1\r\n") + c.wait_line +
        "Execute=%CURRENT%\\setup.exe\r\n";
    const fs::path package = root.Pack(project, {{PackageRoot::Recorder("setup.exe")}});
    const std::u16string release = u"C:\\Recorder\\go";
    Process stub = StartPackage(package, {{"ZR_RECORDER_HOLD", Utf16ToUtf8(release)}});
    ASSERT_TRUE(zr::testing::WaitUntil([&] { return !root.Runs().empty(); }, std::chrono::seconds(60)))
        << "the program never started";
    if (c.waits) {
      // Waiting proves nothing by itself; a stub that did not wait would have ended meanwhile.
      EXPECT_FALSE(zr::testing::WaitForExit(stub, std::chrono::seconds(2)))
          << "the stub ended before its program";
    } else {
      EXPECT_TRUE(zr::testing::WaitForExit(stub, std::chrono::seconds(60)))
          << "the stub waited without being asked to";
    }
    root.root().WriteFile(release, "");
    ASSERT_TRUE(zr::testing::WaitForExit(stub, std::chrono::seconds(60)));
    EXPECT_EQ(stub.ExitCode(), 1u);
    EXPECT_EQ(root.Runs().size(), 1u);
    EXPECT_TRUE(root.TempLeftovers().empty());
    // The program takes its release away as it ends, before its machine root goes.
    EXPECT_TRUE(zr::testing::WaitUntil([&] { return !fs::exists(root.root().Map(release)); }));
  }
}

TEST(SelfExtractPacked, AnEntryThatCannotBePlacedIsLeftOutAndItsStagedCopyRemoved) {
  PackageRoot root;
  // A file where the payload wants a folder: neither the direct unpack nor the copy of the
  // staged entry can put "docs/readme.txt" in place.
  root.root().WriteFile(u"C:\\Belegt\\docs", "a file, not a folder");
  const fs::path package = root.Pack("[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Belegt\r\n",
                                     {{{"docs/readme.txt", "Lies mich"}, {"frei.txt", "frei"}}});
  EXPECT_EQ(root.Run(package), 1);
  EXPECT_EQ(testing::ReadFile(root.root().Map(u"C:\\Belegt\\docs")), "a file, not a folder");
  EXPECT_EQ(testing::ReadFile(root.root().Map(u"C:\\Belegt\\frei.txt")), "frei");
  EXPECT_TRUE(root.TempLeftovers().empty()) << "the staged copy went with the private folder";
}

// The extraction folder swapped, the moment before the program starts, for a folder of another user's
// with a program of its own in it: the stub starts its program only from a folder nobody else can
// change, judged as it starts. (A folder another user could change receives no payload at all.)
TEST(SelfExtractPacked, TheProgramStartsOnlyFromAFolderNoOtherUserCanChange) {
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* name;
    uid_t swap_owner;  // the folder is swapped for this user's as the program is about to start; 0: none
    bool package_ran;
    mode_t run_umask = 0;  // the umask the stub runs with (0: the test's own)
    const char* extract_path = "%TEMP%\\Pkg";
  } cases[] = {
      {"the stub's own temporary folder", 0, true},
      {"another user's folder, swapped in before the start", kOtherUser, false},
      // Where every user has a group of its own, new folders are made writable by that group: the
      // folder is still nobody else's.
      {"the stub's own folder, made writable by its own group", 0, true, 002},
      {"a machine folder, Program Files", 0, true, 0, "%PROGRAMFILES%\\Pkg"},
  };
  zr::testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    if ((c.swap_owner != 0 || c.run_umask != 0) && geteuid() != 0) {
      // Another user's folder, or a group of the stub's own: neither can be had without root.
      left_out.Add(c.name,
                   "needs root to give a folder to another user or the stub a group of its own (CI runs as "
                   "root)");
      continue;
    }
    PackageRoot root;
    const fs::path temp = root.root().Map(KnownFolderPath(KnownFolder::kTemp));
    fs::create_directories(temp);
    const fs::path package =
        root.Pack(std::string("[Runtime]\r\nSilent=1\r\nExtractPath=") + c.extract_path +
                      "\r\nLaunchEXE=1\r\nWaitForEXE=1\r\nExecute=%CURRENT%\\setup.exe\r\n",
                  {{PackageRoot::Recorder("setup.exe")}});
    // The stub is held at its last line before the start.
    StartHold hold(root);
    ASSERT_TRUE(hold.made());
    const fs::path users_run = hold.folder() / "users-program-ran";
    // Under a umask of its own the stub runs where root's group holds root alone, whatever this
    // machine gives that group: a child in users and groups of the test's own starts it and waits.
    Process stub;
    std::optional<zr::testing::PrivateUserDatabases> lists;
    if (c.run_umask != 0) {
      lists.emplace(zr::testing::UserDatabases{"root:x:0:0:root:/root:/bin/sh\n", "root:x:0:\n"});
      ASSERT_TRUE(lists->Start([&] {
        umask(c.run_umask);
        Process own = StartPackage(package, {hold.Variable()});
        const bool ended = zr::testing::WaitForExit(own, std::chrono::seconds(60));
        if (!ended)
          own.Terminate(1);
        return std::string(ended ? "ended" : "never ended");
      })) << lists->failure();
    } else {
      stub = StartPackage(package, {hold.Variable()});
    }
    const bool held = hold.Reached();
    EXPECT_TRUE(held) << "the stub never came to its start";
    if (held && c.swap_owner != 0) {
      const fs::path own = temp / "Pkg";
      fs::rename(own, temp / "Pkg-aside");
      fs::create_directory(own);
      std::ofstream(own / "setup.exe") << "#!/bin/sh\ntouch '" << users_run.string() << "'\n";
      ASSERT_EQ(chmod((own / "setup.exe").c_str(), 0755), 0);
      ASSERT_EQ(chown((own / "setup.exe").c_str(), c.swap_owner, c.swap_owner), 0);
      ASSERT_EQ(chown(own.c_str(), c.swap_owner, c.swap_owner), 0);
    }
    hold.Release();
    if (lists) {
      EXPECT_EQ(lists->Answer(std::chrono::seconds(70)), "ended") << lists->failure();
    } else {
      EXPECT_TRUE(zr::testing::WaitForExit(stub, std::chrono::seconds(60)));
      if (!zr::testing::WaitForExit(stub, std::chrono::milliseconds(0)))
        stub.Terminate(1);
      // A refused start is the run's failure.
      EXPECT_EQ(stub.ExitCode(), c.package_ran ? 1u : 2u);
    }
    EXPECT_FALSE(fs::exists(users_run)) << "the user's program ran with the stub's rights";
    EXPECT_EQ(root.Runs().size(), c.package_ran ? 1u : 0u);
  }
  // The rows that ran have had their say; a failure among them stays a failure.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// The extraction folder gone at the start (taken away once the payload was placed) fails the start
// as the system's own would, with its error, not as a folder another user could change.
TEST(SelfExtractPacked, AStartFolderThatIsGoneFailsTheStartWithItsError) {
  PackageRoot root;
  const fs::path package = root.Pack(
      "[Runtime]\r\nSilent=1\r\nExtractPath=%TEMP%\\Pkg\r\nLaunchEXE=1\r\nExecute=%CURRENT%\\setup.exe\r\n",
      {{PackageRoot::Recorder("setup.exe")}});
  StartHold hold(root);
  ASSERT_TRUE(hold.made());
  // The child inherits the standard error this process points at the log while it starts.
  const fs::path log = hold.folder() / "log";
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  const int saved = dup(2);
  dup2(file, 2);
  Process stub = StartPackage(package, {{"ZR_DEBUG_OUTPUT", "1"}, hold.Variable()});
  dup2(saved, 2);
  close(saved);
  close(file);
  EXPECT_TRUE(hold.Reached()) << "the stub never came to its start";
  std::error_code ec;
  fs::remove_all(root.root().Map(KnownFolderPath(KnownFolder::kTemp)) / "Pkg", ec);
  hold.Release();
  EXPECT_TRUE(zr::testing::WaitForExit(stub, std::chrono::seconds(60)));
  if (!zr::testing::WaitForExit(stub, std::chrono::milliseconds(0)))
    stub.Terminate(1);
  const std::string lines = testing::ReadFile(log);
  EXPECT_NE(lines.find("CreateProcess failure - 267"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(" is not started: "), std::string::npos) << lines;
  EXPECT_TRUE(root.Runs().empty());
}

}  // namespace
}  // namespace zr::sfx
