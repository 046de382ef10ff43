/*
 * Runs small [Install] scripts against a Windows machine kept in a host folder and checks how the
 * engine starts, waits for, verifies, stops and removes programs. A test puts copies of a helper
 * program in place, adds Add/Remove Programs entries where it needs them, and hands a script to
 * Install. The helper leaves its traces as files of that machine, while the fixture gathers status
 * lines in statuses and restart requests in restarts. Both lists hold the latest run, so they are
 * read before the next Install. What a waited program wrote can be read at once; what StartApp
 * started has to be polled for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/program_start.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/socket_folder.h"
#include "platform/registry/registry.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;
using Statuses = std::vector<Status>;
// The status of the line reported before a start is tried. The line after it carries the outcome:
// 0, or an error such as 2 for a program that is not there.
constexpr uint16_t kStart = 0xFFFF;

// The helper is placed without an extension, while the scripts call it pkghelper.exe: the engine
// has to find the one by the other.
class ExecFiles : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    Place(u"C:\\Tools\\pkghelper");
  }
  // Copies the helper program to a Windows path of the machine root.
  void Place(std::u16string_view windows_path) {
    const fs::path target = root.Map(windows_path);
    fs::create_directories(target.parent_path());
    // Without overwrite_existing, copy_file throws when the target is already there.
    fs::copy_file(ZR_PKGHELPER, target, fs::copy_options::overwrite_existing);
  }
  std::string Read(std::u16string_view windows_path) const {
    // A file that is not there gives an empty string, since a stream that failed to open is at its
    // end from the start. ProgramIsTheQuotedWordOrTheLongestExistingPrefix relies on this for a
    // program that must not run.
    std::ifstream in(root.Map(windows_path));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // An Add/Remove Programs entry of the machine (or of the user).
  void AddEntry(std::u16string_view key_name, std::u16string_view display, std::u16string_view uninstall,
                RegRoot where = RegRoot::kLocalMachine, uint32_t major = 2, uint32_t minor = 1) {
    RegKey key;
    // A failed ASSERT returns from this helper only; the calling test goes on without the entry.
    // Calling again with the same key name sets the values anew, which the table tests use between
    // rows.
    ASSERT_EQ(RegKey(where).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                       std::u16string(key_name),
                                   kKeyAllAccess, &key),
              0u);
    key.SetString(u"DisplayName", display);
    key.SetString(u"UninstallString", uninstall);
    key.SetDword(u"VersionMajor", major);
    key.SetDword(u"VersionMinor", minor);
  }
  // The id of a running process of the program at this Windows path; 0 when none runs.
  static uint32_t PidOf(std::u16string_view program) {
    // The whole path is compared, without regard to case, and the first match wins. A program
    // placed without .exe is looked up without it.
    for (const ProcessEntry& entry : ListProcesses()) {
      if (EqualsNoCase(entry.windows_image, program))
        return entry.pid;
    }
    return 0;
  }
  static bool Running(std::u16string_view program) { return PidOf(program) != 0; }
  bool WaitForFile(std::u16string_view windows_path) const {
    // Qualified because the member hides the free function of the same name. The free one takes a
    // host path, this one a Windows path.
    return zr::testing::WaitForFile(root.Map(windows_path));
  }
};

// InstallCmd stands first in the section, yet StartApp's two status lines come first: the engine
// sets the order, not the script. Exit code 0x11010001 counts as success (status 0, result 1) and
// adds one restart request.
TEST_F(ExecFiles, StartAppRunsFirstAndInstallCmdWaitsAndAnnouncesARestart) {
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\n"
                    "InstallCmd = C:\\Tools\\pkghelper.exe --record C:\\Out\\install.txt --exit 0x11010001\n"
                    "StartApp = C:\\Tools\\pkghelper.exe --started C:\\Out\\started.txt\n"),
            1);
  const std::u16string start = u"C:\\Tools\\pkghelper.exe --started C:\\Out\\started.txt";
  const std::u16string install = u"C:\\Tools\\pkghelper.exe --record C:\\Out\\install.txt --exit 0x11010001";
  EXPECT_EQ(statuses, (Statuses{{9, kStart, start}, {9, 0, start}, {9, kStart, install}, {9, 0, install}}));
  EXPECT_EQ(restarts, std::vector<int64_t>{1});
  EXPECT_EQ(Read(u"C:\\Out\\install.txt"), "--record\tC:\\Out\\install.txt\t--exit\t0x11010001\n")
      << "InstallCmd has ended before the run goes on";
  // StartApp does not wait for its program, so the file may appear after Install has returned.
  EXPECT_TRUE(WaitForFile(u"C:\\Out\\started.txt"));
}

// Both verbs report status 2, file not found. Only the result differs: 1 for StartApp, 0 for
// InstallCmd.
TEST_F(ExecFiles, AFailedStartFailsInstallCmdButOnlyReportsForStartApp) {
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nStartApp = C:\\Tools\\none.exe\n"), 1);
  EXPECT_EQ(statuses, (Statuses{{9, kStart, u"C:\\Tools\\none.exe"}, {9, 2, u"C:\\Tools\\none.exe"}}));
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nInstallCmd = C:\\Tools\\none.exe /q\n"), 0);
  EXPECT_EQ(statuses.back(), (Status{9, 2, u"C:\\Tools\\none.exe /q"}));
}

// StartApp, InstallCmd and the removal's command start the package's program only where no other
// user can change it: once the user who owns the vendor's folder has put an App folder of its own
// where the copy went, the start is refused and reported, and nothing of theirs runs.
TEST_F(ExecFiles, ProgramsStartOnlyFromFoldersNoOtherUserCanChange) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  constexpr uid_t kOther = 65534;
  const std::u16string command = u"C:\\ProgramData\\Vendor\\App\\app.exe --record C:\\Out\\ran.txt";
  // The three roads lead to one command line. RemoveCmd takes it from the UninstallString of the
  // entry named Zr Vendor App, the others from the script itself.
  const struct {
    const char* road;
    std::string script;
    bool ends;  // the road waits for the program
  } roads[] = {
      {"StartApp", "[Install]\nExecFiles = Run\n[Run]\nStartApp = " + U8(command) + "\n", false},
      {"InstallCmd", "[Install]\nExecFiles = Run\n[Run]\nInstallCmd = " + U8(command) + "\n", true},
      {"RemoveCmd", "[Install]\nExecFiles = Run\n[Run]\nRemoveCmd = UNINST_STRING_ARP, Zr Vendor App\n",
       true},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    // The unswapped pass comes first and shows that the road works, so a refusal in the second
    // pass is due to the change of owner.
    for (const bool swapped : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(road.road) + (swapped ? ", the App folder swapped" : ", the package's copy"));
      const fs::path vendor = root.Map(u"C:\\ProgramData\\Vendor");
      fs::remove_all(vendor);
      // A ran.txt left by the row before would pass for this row's own.
      fs::remove_all(root.Map(u"C:\\Out"));
      Place(u"C:\\ProgramData\\Vendor\\App\\app.exe");
      if (swapped) {
        // Owning the vendor folder is enough to rename what lies in it, even an App folder that
        // belongs to root. The next lines do, as root, what that owner could do.
        ASSERT_EQ(chown(vendor.c_str(), kOther, kOther), 0);
        fs::rename(vendor / "App", vendor / "Ours");
        Place(u"C:\\ProgramData\\Vendor\\App\\app.exe");
        // Place creates files as the user running the test, so the new folder and its program are
        // handed over one by one.
        ASSERT_EQ(chown((vendor / "App").c_str(), kOther, kOther), 0);
        ASSERT_EQ(chown((vendor / "App" / "app.exe").c_str(), kOther, kOther), 0);
      }
      AddEntry(u"ZrVendorApp", u"Zr Vendor App", command);
      Install(road.script);
      if (swapped) {
        // The text is the full command on the RemoveCmd road too: the entry was found, and the
        // refusal came at the start.
        EXPECT_EQ(statuses.back(), (Status{9, static_cast<uint16_t>(zr::ERROR_ACCESS_DENIED), command}));
        EXPECT_FALSE(Exists(u"C:\\Out\\ran.txt"));
      } else if (road.ends) {
        EXPECT_TRUE(Exists(u"C:\\Out\\ran.txt"));
      } else {
        EXPECT_TRUE(WaitForFile(u"C:\\Out\\ran.txt"));
      }
    }
  }
}

// A package's script started by StartApp, InstallCmd or the removal's command finds its files
// beside "$0", its own path, and the programs it starts hold no descriptor of it. The package's
// program (no script) starts on the same road as before.
TEST_F(ExecFiles, AScriptSeesItsOwnPathAndLeavesNoDescriptorToWhatItStarts) {
  const std::u16string app = u"C:\\ProgramData\\Vendor\\App\\app.exe";
  // The script writes its own path, the file beside it, and the descriptors of ls, a program it
  // started. It writes to seen.tmp and renames at the end, so whoever waits for seen.txt never
  // reads half of it.
  const std::string script =
      "#!/bin/sh\n"
      "d=$(dirname \"$0\")\n"
      "{ printf '%s\\n' \"$0\"; cat \"$d/data.txt\"; ls -l /proc/self/fd/; } > \"$d/seen.tmp\"\n"
      "mv \"$d/seen.tmp\" \"$d/seen.txt\"\n";
  const struct {
    const char* road;
    std::string verbs;
    bool is_script;
  } roads[] = {
      {"StartApp", "StartApp = " + U8(app), true},
      {"InstallCmd", "InstallCmd = " + U8(app), true},
      {"RemoveCmd", "RemoveCmd = UNINST_STRING_ARP, Zr Vendor App", true},
      {"InstallCmd, the package's program", "InstallCmd = " + U8(app) + " --record C:\\Out\\ran.txt", false},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.road);
    const fs::path folder = root.Map(u"C:\\ProgramData\\Vendor\\App");
    fs::remove_all(folder);
    fs::remove_all(root.Map(u"C:\\Out"));
    // The helper is copied even for the script rows: writing the script over it with trunc keeps
    // the file and its execute permission.
    Place(app);
    const fs::path program = root.Map(app);
    if (road.is_script) {
      std::ofstream(program, std::ios::trunc) << script;
      std::ofstream(folder / "data.txt") << "found beside it\n";
    }
    // Read by the RemoveCmd row; the other rows carry their command in the script.
    AddEntry(u"ZrVendorApp", u"Zr Vendor App", app);
    Install("[Install]\nExecFiles = Run\n[Run]\n" + road.verbs + "\n");
    // InstallCmd has waited for the helper, so its record is there already. The helper writes no
    // seen.txt, hence the continue.
    if (!road.is_script) {
      EXPECT_TRUE(Exists(u"C:\\Out\\ran.txt"));
      continue;
    }
    ASSERT_TRUE(zr::testing::WaitForFile(folder / "seen.txt")) << "the script found no folder of its own";
    const std::string seen = Read(u"C:\\ProgramData\\Vendor\\App\\seen.txt");
    // "$0" is expected to be the program's host path, not its Windows path.
    const std::string first = program.string() + "\nfound beside it\n";
    EXPECT_EQ(seen.substr(0, first.size()), first);
    // ls -l prints an open descriptor as a link, "3 -> /path". The search starts behind the first
    // two lines, which hold the path for a good reason.
    EXPECT_EQ(seen.find(" -> " + program.string(), first.size()), std::string::npos)
        << "a program the script started holds its descriptor:\n" << seen;
  }
}

// An unquoted command with spaces can be cut in several places: "C:\Program" exists here and so
// does "C:\Program Files\Zr Tools\pkghelper.exe", and the longer one must win. A bare name is
// found in System32 but not in the current folder.
TEST_F(ExecFiles, ProgramIsTheQuotedWordOrTheLongestExistingPrefix) {
  Place(u"C:\\Program Files\\Zr Tools\\pkghelper");
  Place(u"C:\\Program");  // a decoy: started with "Files\Zr..." it refuses the words and records nothing
  Place(u"C:\\Windows\\System32\\syshelper");
  Place(u"C:\\Work\\localhelper");
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow. The checks in between are EXPECTs, which do not leave early.
  ASSERT_EQ(::chdir(root.Map(u"C:\\Work").c_str()), 0);
  struct Case {
    const char* command;
    const char* record;  // what the program recorded, empty when it must not run
  } cases[] = {
      {"C:\\Program Files\\Zr Tools\\pkghelper.exe --record C:\\Out\\a.txt", "--record\tC:\\Out\\a.txt\n"},
      {"&#034;C:\\Program Files\\Zr Tools\\pkghelper.exe&#034; --record C:\\Out\\b.txt", "--record\tC:\\Out\\b.txt\n"},
      {"syshelper.exe --record C:\\Out\\c.txt", "--record\tC:\\Out\\c.txt\n"},
      {"localhelper.exe --record C:\\Out\\d.txt", ""},
  };
  char tag = 'a';
  for (const Case& c : zr::testing::Rows(cases)) {
    Install(std::string("[Install]\nExecFiles = Run\n[Run]\nInstallCmd = ") + c.command + "\n");
    // The first row reads a.txt, the second b.txt and so on, so the file names in the commands
    // must keep the order of the rows.
    const std::u16string out = u"C:\\Out\\" + std::u16string(1, static_cast<char16_t>(tag++)) + u".txt";
    EXPECT_EQ(Read(out), c.record) << c.command;
  }
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

TEST_F(ExecFiles, InstallCmdHideWithNoWaitGoesOnWhileTheProgramRuns) {
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\n"
                    "InstallCmdHide = C:\\Tools\\pkghelper.exe --wait C:\\Out\\go.txt --exit 0x11010001, NOWAIT\n"),
            1);
  // The helper waits for go.txt, which is written further down, so it cannot have ended when the
  // engine looks; its exit code is not seen and no restart is asked for.
  EXPECT_TRUE(restarts.empty()) << "still running after 500 ms";
  EXPECT_EQ(statuses.back().status, 0);
  root.WriteFile(u"C:\\Out\\go.txt", "go");
  {
    // The first 500 ms of the engine last until the helper has ended.
    Place(u"C:\\Tools\\quick");
    FakeClock clock(false);
    // Shared by the two threads: Install blocks this one, while the other lets the helper end and
    // moves the clock.
    std::atomic<bool> done{false};
    std::thread advance([&] {
      WaitForFile(u"C:\\Out\\started.txt");
      // The id has to be taken while the program still waits for its go. The copy is called quick
      // so that the first pkghelper, which may still be ending, is not found instead.
      const uint32_t pid = PidOf(u"C:\\Tools\\quick");
      EXPECT_NE(pid, 0u) << "the program waits for its go";
      root.WriteFile(u"C:\\Out\\quick-go.txt", "go");
      // The program's own sign of its end: the record of its exit code, which it leaves as it ends
      // and the engine takes, under the lock of its process state, once it has reaped it. From
      // then on the engine's look at the exit code finds the end.
      const fs::path record = RuntimeSocketFolder("zr-exit") / std::to_string(pid);
      EXPECT_TRUE(zr::testing::WaitUntil([&] {
        // An ended process keeps its /proc folder until its parent reaps it, so both signs are
        // needed before time may move.
        return !fs::exists("/proc/" + std::to_string(pid)) && !fs::exists(record);
      })) << "the engine never reaped the program";
      // Time moves in steps of 500 ms while something sleeps on the clock, until Install is back.
      // The condition is tested again because WaitUntil can also return without it being met.
      while (!done) {
        zr::testing::WaitUntil([&] { return done.load() || clock.Sleepers() > 0; });
        if (!done && clock.Sleepers() > 0)
          clock.Advance(500);
      }
    });
    const int result = Install(
        "[Install]\nExecFiles = Run\n[Run]\n"
        "InstallCmdHide = C:\\Tools\\quick.exe --started C:\\Out\\started.txt "
        "--wait C:\\Out\\quick-go.txt --exit 0x11010001, nowait\n");
    // Set before join, or the thread would never leave its loop.
    done = true;
    advance.join();
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(restarts, std::vector<int64_t>{1}) << "ended within the first 500 ms";
  // Without NOWAIT the engine waits for the end, so the exit code is seen however long the program
  // takes.
  Install("[Install]\nExecFiles = Run\n[Run]\nInstallCmdHide = C:\\Tools\\pkghelper.exe --exit 0x11010001\n");
  EXPECT_EQ(restarts, std::vector<int64_t>{1});
}

// A product is found by its display name or by the name of its registry key, as the row with the
// braces shows. Success gives status 0 and result 1, absence status 2 and result 0; VerifyRemove
// turns this round.
TEST_F(ExecFiles, VerifyFilesAndProducts) {
  root.WriteFile(u"C:\\Target\\app.dat", "x");
  AddEntry(u"{11111111-2222-3333-4444-555555555555}", u"Zr Suite", u"C:\\Tools\\pkghelper.exe");
  struct Case {
    const char* value;
    int result;
    Status last;
  } cases[] = {
      {"VERIFY_FILE, <MainTarget>\\app.dat", 1, {10, 0, u"<MainTarget>\\app.dat"}},
      {"VERIFY_FILE, <MainTarget>\\none.dat", 0, {10, 2, u"<MainTarget>\\none.dat"}},
      {"CHECK_PRODUCT_ARP, Zr Suite", 1, {10, 0, u"Zr Suite"}},
      {"CHECK_PRODUCT_ARP, {11111111-2222-3333-4444-555555555555}", 1,
       {10, 0, u"{11111111-2222-3333-4444-555555555555}"}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Install(std::string("[Install]\nExecFiles = Run\n[Run]\nVerify = ") + c.value + "\n"), c.result)
        << c.value;
    EXPECT_EQ(statuses.back(), c.last) << c.value;
  }
  {
    FakeClock clock;  // thirty tries 1200 ms apart
    EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nVerify = CHECK_PRODUCT_ARP, zr suite\n"), 0)
        << "display names compare with their case";
    EXPECT_EQ(statuses.back(), (Status{10, 2, u"zr suite"}));
    // At least 30 x 1200 = 36000 ms have passed on the fake clock, so the engine kept trying
    // before it gave up.
    EXPECT_GE(clock.Milliseconds(), 30u * 1200u);
  }
  PKGJOB sim;
  sim.bSimulation = 1;
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nVerify = CHECK_PRODUCT_ARP, Not There\n", sim), 1);
  EXPECT_EQ(statuses.back(), (Status{10, 0, u"Not There"})) << "simulation counts the product as there";

  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nVerifyRemove = CHECK_PRODUCT_ARP, Zr Suite\n"), 0);
  EXPECT_EQ(statuses.back(), (Status{10, 2, u"Zr Suite"}));
  EXPECT_EQ(Install("[Install]\nExecFiles = Run\n[Run]\nVerifyRemove = CHECK_PRODUCT_ARP, Gone\n"), 1);
  EXPECT_EQ(statuses.back(), (Status{10, 0, u"Gone"}));
}

TEST_F(ExecFiles, VerifyUpgradeComparesTheInstalledVersionWithTheSource) {
  installer::testing::VersionFields fields;
  fields.file_version = {2, 0, 9, 9};
  fields.product_version = {2, 1, 0, 0};
  const std::vector<uint8_t> pe = installer::testing::BuildVersionPe(fields);
  root.WriteFile(u"C:\\Pkg\\new.dll", std::string(pe.begin(), pe.end()));
  const fs::path zip = root.Map(u"C:\\Pkg\\Setup Files.zip");
  // The cd stores the entry as plain new.dll, without folders, and the quotes are for the space in
  // the archive's name. The test needs the zip tool on the host.
  ASSERT_EQ(std::system(("cd '" + root.Map(u"C:\\Pkg").string() + "' && zip -q '" + zip.string() + "' new.dll").c_str()), 0);
  AddEntry(u"Zr", u"Zr Suite", u"x", RegRoot::kLocalMachine, 2, 1);
  AddEntry(u"Old", u"Zr Old", u"x", RegRoot::kLocalMachine, 2, 0);
  struct Case {
    const char* value;
    int run_value;
    int result;
    uint16_t status;
  } cases[] = {
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Suite", 1, 1, 2},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Old", 0, 0, 0},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Suite, PRODUCTVERSION", 1, 1, 2},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Old, PRODUCTVERSION", 0, 0, 0},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Not There", 0, 0, 0},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Suite, FILEVERSION, zr", 1, 1, 2},
      {"CHECK_PRODUCT_ARP, <MainSource>\\new.dll, Zr Suite, FILEVERSION, Other", 0, 0, 0},
      {"CHECK_PRODUCT_ARP, <MainSource>\\Setup Files.zip|new.dll, Zr Old", 0, 0, 0},
      {"CHECK_PRODUCT_ARP, <MainSource>\\Setup Files.zip|NEW.DLL, Zr Suite", 1, 1, 2},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    const std::string script = std::string("[Verify]\nExecFiles = Run\n[Run]\nVerifyUpgrade = ") + c.value + "\n";
    root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script));
    // This test drives PkgInst itself instead of calling Install, so it has to give each row a
    // clean job, a new instance and an empty status list.
    job_ = {};
    job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job_.wszSourcePath = u"C:\\Pkg";
    inst = std::make_unique<PkgInst>(&api, u"C:\\Target", nullptr, nullptr, nullptr, nullptr);
    statuses.clear();
    EXPECT_EQ(inst->VerifyPackage(window, &job_), c.run_value) << c.value;
    EXPECT_EQ(inst->m_nReturn, c.result) << c.value;
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, c.status) << c.value;
  }
  // Unpacked copies are read and removed.
  for (const auto& entry : fs::recursive_directory_iterator(root.Map(inst->m_wszTempDir))) {
    // inst is the one of the last row, which took new.dll out of the zip, so its temporary folder
    // is the one to look through.
    EXPECT_NE(entry.path().filename(), "new.dll") << entry.path();
  }
}

// Two sections, one request: the 0 in A adds nothing to the list.
TEST_F(ExecFiles, RebootAsksForARestartForNonZeroValues) {
  Install("[Install]\nExecFiles = A, B\n[A]\nReboot = 0\n[B]\nReboot = 1\n");
  EXPECT_EQ(restarts, std::vector<int64_t>{1});
  EXPECT_EQ(inst->m_nReturn, 1);
}

TEST_F(ExecFiles, RemoveCmdRunsMachineEntriesOnly) {
  // After exit code 0 the entry decides: gone gives 0, still there gives 1. The other two codes
  // decide by themselves: 0x11010111 gives 1 although the entry is gone, 0x11010011 gives 0
  // although it stays.
  struct Case {
    const char* exit;
    bool removes;
    int result;
    uint16_t last;
  } cases[] = {
      {"0", true, 0, 0},
      {"0", false, 1, 1},
      {"0x11010111", true, 1, 1},
      {"0x11010011", false, 0, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Added anew for each row, since --delete-arp makes the helper remove it.
    AddEntry(u"ZrFake", u"Zr Fake", std::u16string(u"C:\\Tools\\pkghelper.exe --record C:\\Out\\un.txt") +
                                         (c.removes ? u" --delete-arp ZrFake" : u"") + u" --exit " + U16(c.exit));
    Install("[Install]\nExecFiles = Run\n[Run]\nRemoveCmd = UNINST_STRING_ARP, Zr Fake\n");
    EXPECT_EQ(inst->m_nReturn, c.result) << c.exit << " " << c.removes;
    EXPECT_EQ(statuses.back().status, c.last) << c.exit << " " << c.removes;
  }
  // The rows above left this record; it has to go before its absence can prove anything.
  fs::remove(root.Map(u"C:\\Out\\un.txt"));
  RegKey(RegRoot::kLocalMachine).DeleteTree(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZrFake");
  AddEntry(u"ZrUser", u"Zr User", u"C:\\Tools\\pkghelper.exe --record C:\\Out\\un.txt", RegRoot::kCurrentUser);
  Install("[Install]\nExecFiles = Run\n[Run]\nRemoveCmd = UNINST_STRING_ARP, Zr User\n");
  // One line with the product's name and no start line before it: no command was found to run.
  EXPECT_EQ(statuses, (Statuses{{9, 1, u"Zr User"}}));
  EXPECT_FALSE(Exists(u"C:\\Out\\un.txt")) << "a user's entry is never run";
}

TEST_F(ExecFiles, StopAppClosesTheWindowsOfAnotherProcess) {
  Process helper;
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\pkghelper.exe --window ZrHelperClass Helper";
  ASSERT_EQ(Process::Start(options, &helper), 0u);
  // The window must exist before StopApp looks for it, and the helper needs a moment to create it.
  ASSERT_TRUE(
      zr::testing::WaitUntil([] { return FindWindowEx(0, 0, u"ZrHelperClass", u"", true, false) != 0; }));
  Install("[Install]\nExecFiles = A, B\n[A]\nStopApp = C:\\TOOLS\\pkghelper, WM_USER, 5\n"
          "[B]\nStopApp = C:\\Tools\\pkghelper\n");
  const uint32_t ended = helper.Wait(10000);
  // A helper that did not close is ended here, so that a failed test leaves no process behind.
  if (ended != kWaitObject0) helper.Terminate(1);
  EXPECT_EQ(ended, kWaitObject0);
  // WM_USER is 1024, so "WM_USER, 5" arrives as 1029. Without a message StopApp sends WM_CLOSE,
  // 16, which ends the helper. The first line names the program in another case and still reaches
  // it.
  EXPECT_EQ(Read(u"C:\\PkgHelper\\Helper.messages"), "1029 0 0\n16 0 0\n");
}

TEST_F(ExecFiles, SimulationStartsNothing) {
  PKGJOB sim;
  sim.bSimulation = 1;
  Install("[Install]\nExecFiles = Run\n[Run]\nStartApp = C:\\Tools\\pkghelper.exe --record C:\\Out\\s.txt\n"
          "InstallCmd = C:\\Tools\\pkghelper.exe --record C:\\Out\\s.txt\n"
          "InstallCmdHide = C:\\Tools\\pkghelper.exe --record C:\\Out\\s.txt\n",
          sim);
  EXPECT_EQ(simsteps, 2);
  EXPECT_TRUE(statuses.empty());
  // StartApp would not wait for its program, so a wrongly started one gets time to write its file
  // before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists(u"C:\\Out\\s.txt"));
}

}  // namespace
}  // namespace zr::installer::engine::testing
