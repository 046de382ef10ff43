// Every road that copies, unpacks, renames, moves or makes a folder (AddDirs) in a folder below a
// target it judged: a subfolder another local user made first inside a target the run trusts
// receives nothing, and the step fails as the target's own refusal does (status 5 and its line); the
// same layout with the subfolder the run's own installs as the package says. And a target another
// user made first stays as they left it through the package's install and its removal. Root's run on
// a host whose lists are files only and on one that also names a directory service; the rows play
// another user and the hosts' lists (needs root; CI runs as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/script/file_verbs.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/tests/judged_roads_fixture.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/file/file_ops.h"
#include "platform/power/power.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "platform/trust/system_grants.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kApp[] = u"C:\\Program Files\\App";

// Runs the Install section of `script` (the package in C:\Pkg, its main target C:\Program Files\App)
// and answers the step lines and m_nReturn.
std::string RunScript(const zr::testing::FreshMachineRoot& root, StepLines& caller, const std::string& script) {
  std::ofstream(root.Map(u"C:\\Pkg\\setup.pnf"), std::ios::binary)
      << ScriptText("[Information]\nTargetPath = <MainTarget>\n" + script);
  QVAPI api;
  PKGJOB job;
  job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
  job.wszSourcePath = u"C:\\Pkg";
  PkgInst inst(&api, kApp, u"C:\\Links", nullptr, nullptr, nullptr);
  inst.InstallPackage(caller.window(), &job);
  return caller.Take() + "return " + std::to_string(inst.m_nReturn);
}

// Runs one of the script's own calls with the engine's target C:\Program Files\App.
std::string RunCall(StepLines& caller, const std::function<void(PkgInst&)>& call) {
  QVAPI api;
  PKGJOB job;
  PkgInst inst(&api, kApp, u"C:\\Links", nullptr, nullptr, nullptr);
  inst.m_pJob = &job;
  inst.m_hWnd = caller.window();
  call(inst);
  return caller.Take() + "return " + std::to_string(inst.m_nReturn);
}

struct Road {
  const char* name;
  std::function<std::string(const zr::testing::FreshMachineRoot&, StepLines&)> run;
  const char16_t* placed;  // what the road places in the subfolder on the sound row
  const char* sound;       // its answer there
  const char* refused;     // its answer where the subfolder is another user's
};

const Road kRoads[] = {
    {"the script's CopyTree",
     [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
       return RunCall(caller, [](PkgInst& inst) { CopyTree(inst, u"C:\\Pkg\\Tree", kApp, false, true, u"*.*"); });
     },
     u"C:\\Program Files\\App\\sub\\inner.dll",
     "3 0 C:\\Program Files\\App\\top.dll\n3 0 C:\\Program Files\\App\\sub\\inner.dll\nreturn 1",
     "3 0 C:\\Program Files\\App\\top.dll\n3 5 C:\\Program Files\\App\\sub\nreturn 0"},
    {"the script's UnzipToFolder",
     [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
       return RunCall(caller, [](PkgInst& inst) { UnzipToFolder(inst, u"C:\\Pkg\\data.zip", kApp, u"*.*"); });
     },
     u"C:\\Program Files\\App\\sub\\deeper\\inner.dll", "3 0 top.dll\n3 0 sub\\deeper\\inner.dll\nreturn 1",
     "3 0 top.dll\n3 5 sub\\deeper\\inner.dll\nreturn 0"},
    {"CopyDirs from a folder",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       return RunScript(root, caller, "[SourcePath]\nT = C:\\Pkg\\Tree\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
     },
     u"C:\\Program Files\\App\\sub\\inner.dll",
     "3 0 C:\\Program Files\\App\\top.dll\n3 0 C:\\Program Files\\App\\sub\\inner.dll\nreturn 1",
     "3 0 C:\\Program Files\\App\\top.dll\n3 5 C:\\Program Files\\App\\sub\nreturn 0"},
    {"CopyDirs from a zip",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       return RunScript(root, caller, "[SourcePath]\nZ = C:\\Pkg\\data.zip\n[Install]\nCopyDirs = Z\n[Z]\n*.*\n");
     },
     u"C:\\Program Files\\App\\sub\\deeper\\inner.dll", "3 0 top.dll\n3 0 sub\\deeper\\inner.dll\nreturn 1",
     "3 0 top.dll\n3 5 sub\\deeper\\inner.dll\nreturn 0"},
    {"the COPYFILES request",
     [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
       return RunRequest(caller, u"COPYFILES -s C:\\Pkg\\Tree -mt \"C:\\Program Files\\App\"");
     },
     u"C:\\Program Files\\App\\sub\\inner.dll",
     "3 0 C:\\Program Files\\App\\top.dll\n3 0 C:\\Program Files\\App\\sub\\inner.dll\nreply [1 0 \"\"]",
     "3 0 C:\\Program Files\\App\\top.dll\n3 5 C:\\Program Files\\App\\sub\nreply [1 0 \"\"]"},
    {"COPYFILES's renames of .in2 files",
     [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
       return RunRequest(caller, u"COPYFILES -s C:\\Pkg\\Drv -mt \"C:\\Program Files\\App\\sub\"");
     },
     u"C:\\Program Files\\App\\sub\\a.inf", "3 0 C:\\Program Files\\App\\sub\\a.in2\nreply [1 0 \"\"]",
     "3 5 C:\\Program Files\\App\\sub\\a.in2\n3 5 C:\\Program Files\\App\\sub\nreply [1 0 \"\"]"},
    {"RenameAnyFolder",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       return RunScript(root, caller,
                        "[Install]\nRenameAnyFolder = R\n[R]\n<MainTarget>\\app.dll = <MainTarget>\\sub\\app.dll\n");
     },
     u"C:\\Program Files\\App\\sub\\app.dll", "return 1", "3 5 C:\\Program Files\\App\\sub\\app.dll\nreturn 0"},
    {"AddDirs",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       return RunScript(root, caller, "[Install]\nAddDirs = D\n[D]\n<MainTarget>\\sub\\Daten\n");
     },
     u"C:\\Program Files\\App\\sub\\Daten", "14 0 C:\\Program Files\\App\\sub\\Daten\nreturn 1",
     "14 5 C:\\Program Files\\App\\sub\\Daten\nreturn 0"},
};

// The package's sources (a tree, an archive, a driver folder) and the target C:\Program Files\App
// with an installed app.dll and its subfolder `sub`, which holds an x.in2; false when the archive
// cannot be written.
bool LayOutRoads(const zr::testing::FreshMachineRoot& root) {
  root.WriteFile(u"C:\\Pkg\\Tree\\top.dll", "top");
  root.WriteFile(u"C:\\Pkg\\Tree\\sub\\inner.dll", "inner");
  root.WriteFile(u"C:\\Pkg\\Drv\\a.in2", "a");
  root.WriteFile(u"C:\\Program Files\\App\\app.dll", "app");
  root.WriteFile(u"C:\\Program Files\\App\\sub\\x.in2", "x");
  return zr::testing::WriteZip(root.Map(u"C:\\Pkg\\data.zip"),
                               {{"top.dll", "top"}, {"sub/deeper/inner.dll", "inner"}});
}

// Whether the subfolder `sub` of the target is another local user's, made there first.
class JudgedSubfolder : public ::testing::TestWithParam<bool> {};

TEST_P(JudgedSubfolder, EveryRoadPlacesNothingInAnotherUsersSubfolderAndSaysSo) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  for (const Road& road : zr::testing::Rows(kRoads)) {
    for (const bool theirs : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(road.name) + (theirs ? ", the subfolder another user's" : ", the subfolder the run's own"));
      zr::testing::FreshMachineRoot root;
      ASSERT_TRUE(LayOutRoads(root));
      const fs::path sub = root.Map(u"C:\\Program Files\\App\\sub");
      if (theirs)
        ASSERT_TRUE(zr::testing::ChownLayoutTree(sub, kOther));
      const std::string answer =
          AsRoot(directory_service, [&](StepLines& caller) { return road.run(root, caller); });
      EXPECT_EQ(answer, theirs ? road.refused : road.sound);
      std::error_code ec;
      if (theirs) {
        // Nothing written, made or renamed in their folder: it holds what they left there.
        EXPECT_EQ(Names(sub), "x.in2 ");
        EXPECT_EQ(fs::status(sub, ec).permissions(), fs::perms(0755));
      } else {
        EXPECT_TRUE(fs::exists(root.Map(road.placed), ec)) << Names(sub);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, JudgedSubfolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithADirectoryService" : "WithFilesOnly");
                         });

// The layouts whose folders their group may write (umask 002), where every folder a road makes or
// enters below the target is judged by who holds the group: root's run in a machine root made under
// it, and an administrator's sudo run under it from their own Downloads made under it.
const size_t kGroupLayouts[] = {1, 8};

// The machine root's entries of root's group given the run's own group, which the run takes (see
// InRunsGroup): the rule counts every process on the machine that holds a group its folders' group
// may write, and a process of another user beside the test may hold root's.
bool OfTheRunsGroup(const zr::testing::FreshMachineRoot& root) {
  const auto regroup = [](const fs::path& entry) {
    struct stat info {};
    return ::lstat(entry.c_str(), &info) == 0 &&
           (info.st_gid != 0 ||
            ::lchown(entry.c_str(), static_cast<uid_t>(-1), zr::testing::kLayoutRunGroup) == 0);
  };
  if (!regroup(root.path()))
    return false;
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    if (!regroup(entry.path()))
      return false;
  }
  return true;
}

// `body` run with the run's own group (kLayoutRunGroup), which what it makes then gets.
std::function<std::string(StepLines&)> InRunsGroup(std::function<std::string(StepLines&)> body) {
  return [body = std::move(body)](StepLines& caller) {
    const gid_t group = zr::testing::kLayoutRunGroup;
    if (::setresgid(group, group, group) != 0)
      return std::string("the run cannot take its group");
    return body(caller);
  };
}

// Every road on those layouts, the subfolder the run's own: each installs as in root's run under 022.
class JudgedSubfolderLayout : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(JudgedSubfolderLayout, EveryRoadInstallsIntoTheRunsOwnSubfolder) {
  const auto& [index, directory_service] = GetParam();
  const zr::testing::SoundLayout& layout = zr::testing::SoundLayouts()[index];
  ASSERT_EQ(layout.mask, 002);
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the layouts' users and the hosts' lists (CI runs as root)";
  for (const Road& road : zr::testing::Rows(kRoads)) {
    SCOPED_TRACE(road.name);
    zr::testing::FreshMachineRoot root;
    ASSERT_TRUE(LayOutRoads(root));
    if (layout.prepare)
      ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
    ASSERT_TRUE(OfTheRunsGroup(root));
    const std::string answer = InLayout(
        layout, directory_service, InRunsGroup([&](StepLines& caller) { return road.run(root, caller); }));
    EXPECT_EQ(answer, road.sound);
    std::error_code ec;
    EXPECT_TRUE(fs::exists(root.Map(road.placed), ec)) << Names(root.Map(u"C:\\Program Files\\App\\sub"));
  }
}

// A request is one pass of judgements: who holds a group that may write its folders is read from
// /proc for the pass, and read again only once that reading is older than 16 times what it took, not
// for each folder it judges. Root's INSTALL under umask 002 in a machine root made under it, of a
// package whose eight folders each get their files by a step of their own: the readings (one at
// least) took a sixteenth of the request's time at most, the last one aside.
TEST(JudgementPass, ARequestReadsWhoHoldsAGroupOnceForAllTheFoldersItJudges) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the layout's users and lists (CI runs as root)";
  const zr::testing::SoundLayout& layout = zr::testing::SoundLayouts()[kGroupLayouts[0]];
  ASSERT_EQ(layout.mask, 002);
  zr::testing::FreshMachineRoot root;
  std::string script = "[Information]\nTargetPath = <MainTarget>\n[SourcePath]\n";
  std::string install = "[Install]\n";
  std::string parts;
  for (int folder = 0; folder < 8; ++folder) {
    const std::string part = "Part" + std::to_string(folder);
    script += part + " = <MainSource>\\" + part + "\n";
    install += "CopyFiles = " + part + "\n";
    parts += "[" + part + "]\n";
    for (int file = 0; file < 4; ++file) {
      const std::string name = "file" + std::to_string(file) + ".dat";
      root.WriteFile(Utf8ToUtf16("C:\\Pkg\\" + part + "\\" + name), "data");
      parts += name + "\n";
    }
  }
  script += "[TargetPath]\nDefault = <MainTarget>\n";
  for (int folder = 0; folder < 8; ++folder)
    script += "Part" + std::to_string(folder) + " = <MainTarget>\\Part" + std::to_string(folder) + "\n";
  root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script + install + parts));
  ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
  ASSERT_TRUE(OfTheRunsGroup(root));
  const std::string answer = InLayout(layout, false, InRunsGroup([](StepLines& caller) {
    // The request alone is measured: making the engine is no part of its pass.
    PKGMAIN main;
    main.m_hCallerWnd = caller.window();
    const zr::ProcessReadings before = zr::ProcessHolderReadings();
    const auto start = std::chrono::steady_clock::now();
    main.HandleRequest(u"INSTALL -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt \"C:\\Program Files\\App\"");
    const auto took = std::chrono::steady_clock::now() - start;
    const zr::ProcessReadings after = zr::ProcessHolderReadings();
    return std::to_string(main.m_nHandled) + " " + std::to_string(main.m_nInstallResult) + "\t" +
           std::to_string(after.count - before.count) + "\t" +
           std::to_string((after.spent - before.spent - after.last).count()) + "\t" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
  }));
  std::vector<std::string> fields;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t tab = answer.find('\t', at);
    fields.push_back(answer.substr(at, tab == std::string::npos ? tab : tab - at));
    at = tab == std::string::npos ? tab : tab + 1;
  }
  ASSERT_EQ(fields.size(), 4u) << answer;
  EXPECT_EQ(fields[0], "1 0") << "the request is handled, and installs";
  const long long readings = std::stoll(fields[1]);
  const long long beyond_the_last = std::stoll(fields[2]);
  const long long request = std::stoll(fields[3]);
  EXPECT_GE(readings, 1) << "the request asked nobody who holds the run's group";
  EXPECT_LE(beyond_the_last * 16, request) << readings << " readings of /proc took " << beyond_the_last
                                           << " ns beyond the last in a request of " << request << " ns";
}

INSTANTIATE_TEST_SUITE_P(GroupLayouts, JudgedSubfolderLayout,
                         ::testing::Combine(::testing::ValuesIn(kGroupLayouts), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return std::string(zr::testing::SoundLayouts()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_WithADirectoryService" : "_WithFilesOnly");
                         });

// The deletions put off to the restart, one a line, and the restart carrying them out.
std::string PendingAndRestart() {
  std::string pending = "pending";
  for (const auto& [from, to] : PendingRestartOperations())
    pending += " " + Utf16ToUtf8(from) + (to.empty() ? "" : " -> " + Utf16ToUtf8(to));
  return pending + "\nrestart " + std::to_string(PerformRestart());
}

// A package whose main target another user made first: its install places nothing there (its
// AddDirs makes no folder in it either), and neither DELETEDIR of their empty folder there,
// DELETEFILE of their file, nor the package's removal (DelFiles of names they hold there, now or at
// the restart, which then runs: nothing of theirs is put off to it, and DelDirs <MainTarget>,
// REMOVE_ALL) takes anything of theirs, nor does a file of theirs choose which of the system's
// driver files go; the replies say so.
// Where the target is the run's own, the install makes all and the removal takes all.
class RefusedTarget : public ::testing::TestWithParam<bool> {};

TEST_P(RefusedTarget, StaysAsItsOwnerLeftItThroughInstallAndRemove) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  const struct {
    bool theirs;
    const char* answer;
    const char* left;  // what the target holds after the removal
  } cases[] = {
      {false,
       "3 0 C:\\Program Files\\App\\app.dll\n14 0 C:\\Program Files\\App\\Daten\nreply [1 0 \"\"]\n"
       "reply [1 0 \"DELETEDIR deleted\"]\nreply [1 0 \"File deleted\"]\n"
       "4 0 C:\\Program Files\\App\\notes.txt\n4 0 C:\\Program Files\\App\\old.txt\n"
       "4 0 C:\\Program Files\\App\\drv.inf\n"
       "15 0 C:\\Program Files\\App\nreply [1 0 \"\"]\n"
       "pending C:\\Program Files\\App\\old.txt\nrestart 0",
       nullptr},
      {true,
       "3 5 C:\\Program Files\\App\\app.dll\n14 5 C:\\Program Files\\App\\Daten\nreply [1 1 \"\"]\n"
       "reply [1 5 \"DELETEDIR deleted failed\"]\nreply [1 5 \"\"]\n"
       "4 5 C:\\Program Files\\App\\notes.txt\n4 5 C:\\Program Files\\App\\old.txt\n"
       "4 5 C:\\Program Files\\App\\drv.inf\n"
       "15 5 C:\\Program Files\\App\nreply [1 1 \"\"]\n"
       "pending\nrestart 0",
       "Leer drv.inf notes.txt old.txt readme.txt "},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.theirs ? "the target another user's" : "the target the run's own");
    zr::testing::FreshMachineRoot root;
    root.WriteFile(u"C:\\Pkg\\bin\\app.dll", "app");
    root.WriteFile(u"C:\\Pkg\\setup.pnf",
                   ScriptText("[Information]\nTargetPath = <MainTarget>\n[SourcePath]\nBin = <MainSource>\\bin\n"
                              "[Install]\nCopyFiles = Bin\nAddDirs = Dirs\n"
                              "[Remove]\nDelFiles = Old\nDelDirs = Gone\n"
                              "[Bin]\napp.dll\n[Dirs]\n<MainTarget>\\Daten\n"
                              "[Old]\nnotes.txt\nold.txt,,DEL_REBOOT\ndrv.inf\n"
                              "[Gone]\n<MainTarget>, REMOVE_ALL\n"));
    const fs::path target = root.Map(kApp);
    root.WriteFile(std::u16string(kApp) + u"\\notes.txt", "mine");
    root.WriteFile(std::u16string(kApp) + u"\\old.txt", "mine too");
    root.WriteFile(std::u16string(kApp) + u"\\readme.txt", "read me");
    // A driver file the system keeps a copy of: a deleted one takes its copy along.
    root.WriteFile(std::u16string(kApp) + u"\\drv.inf", "[Version]\n");
    root.WriteFile(u"C:\\Windows\\inf\\oem7.inf", "[Version]\n");
    fs::create_directories(root.Map(std::u16string(kApp) + u"\\Leer"));
    if (c.theirs)
      ASSERT_TRUE(zr::testing::ChownLayoutTree(target, kOther));
    const std::string answer = AsRoot(directory_service, [&](StepLines& caller) {
      const std::u16string package = u" -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt \"C:\\Program Files\\App\"";
      return RunRequest(caller, u"INSTALL" + package) + "\n" +
             RunRequest(caller, u"DELETEDIR -i \"C:\\Program Files\\App\\Leer\"") + "\n" +
             RunRequest(caller, u"DELETEFILE -i \"C:\\Program Files\\App\\readme.txt\"") + "\n" +
             RunRequest(caller, u"REMOVE" + package) + "\n" + PendingAndRestart();
    });
    EXPECT_EQ(answer, c.answer);
    std::error_code ec;
    EXPECT_EQ(fs::exists(root.Map(u"C:\\Windows\\inf\\oem7.inf"), ec), c.left != nullptr);
    if (c.left != nullptr) {
      EXPECT_EQ(Names(target), c.left);
      struct stat info {};
      EXPECT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kOther);
    } else {
      EXPECT_FALSE(fs::exists(target, ec)) << Names(target);
    }
  }
}

// Every road that makes the folder it installs into, C:\Shared\<name> still missing: INSTALL's
// CopyFiles and the package record it keeps there, CopyDirs, AddDirs and COPYFILES with its renames
// of .in2 files.
struct MakingRoad {
  const char* name;
  const char16_t* folder;  // the folder the road makes in C:\Shared
  std::function<std::string(const zr::testing::FreshMachineRoot&, StepLines&)> run;
  const char16_t* placed;    // what the road places in it where it may make it
  const char* sound;         // its answer there
  const char* their_folder;  // its answer where C:\Shared is another user's
  const char* their_name;    // its answer where another user made the name first in root's 1777 C:\Shared
};

const MakingRoad kMakingRoads[] = {
    {"INSTALL's CopyFiles and the package record", u"C:\\Shared\\App",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       root.WriteFile(
           u"C:\\Pkg\\setup.pnf",
           ScriptText("[Information]\nTargetPath = <MainTarget>\n[SourcePath]\nBin = <MainSource>\\bin\n"
                      "[Install]\nCopyFiles = Bin\n[Bin]\napp.dll\n"));
       return RunRequest(caller, u"INSTALL -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt C:\\Shared\\App");
     },
     u"C:\\Shared\\App\\setup.pnf", "3 0 C:\\Shared\\App\\app.dll\nreply [1 0 \"\"]",
     // The copy finds no target to copy into (3): none was made.
     "3 3 C:\\Shared\\App\\app.dll\nreply [1 1 \"\"]", "3 5 C:\\Shared\\App\\app.dll\nreply [1 1 \"\"]"},
    {"INSTALL's CopyDirs", u"C:\\Shared\\App",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       root.WriteFile(u"C:\\Pkg\\setup.pnf",
                      ScriptText("[Information]\nTargetPath = <MainTarget>\n[SourcePath]\nT = C:\\Pkg\\Tree\n"
                                 "[Install]\nCopyDirs = T\n[T]\n*.*, true\n"));
       return RunRequest(caller, u"INSTALL -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt C:\\Shared\\App");
     },
     u"C:\\Shared\\App\\sub\\inner.dll",
     "3 0 C:\\Shared\\App\\top.dll\n3 0 C:\\Shared\\App\\sub\\inner.dll\nreply [1 0 \"\"]",
     "3 5 C:\\Shared\\App\nreply [1 1 \"\"]", "3 5 C:\\Shared\\App\nreply [1 1 \"\"]"},
    {"AddDirs", u"C:\\Shared\\Daten",
     [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
       return RunScript(root, caller, "[Install]\nAddDirs = D\n[D]\nC:\\Shared\\Daten\n");
     },
     u"C:\\Shared\\Daten", "14 0 C:\\Shared\\Daten\nreturn 1", "14 5 C:\\Shared\\Daten\nreturn 0",
     "14 5 C:\\Shared\\Daten\nreturn 0"},
    {"COPYFILES and its renames of .in2 files", u"C:\\Shared\\App",
     [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
       return RunRequest(caller, u"COPYFILES -s C:\\Pkg\\Drv -mt C:\\Shared\\App");
     },
     u"C:\\Shared\\App\\a.inf", "3 0 C:\\Shared\\App\\a.in2\nreply [1 0 \"\"]",
     // The copy finds no target to copy into (3): none was made.
     "3 3 C:\\Shared\\App\\a.in2\n3 5 C:\\Shared\\App\nreply [1 0 \"\"]",
     "3 5 C:\\Shared\\App\\a.in2\n3 5 C:\\Shared\\App\nreply [1 0 \"\"]"},
};

// A folder a road makes where it is still missing, in C:\Shared: in a folder of the run's own, and in
// root's sticky folder open to every user (1777), it is made and receives what the road installs: a
// folder the run makes there is nobody else's to move or remove. In a folder another user made, and
// where another user made the folder's name first in the sticky one, nothing is made or placed, and
// the road says so.
TEST_P(RefusedTarget, IsNotMadeInAnotherUsersFolder) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  enum Shared { kRunsOwn, kRootsSticky, kTheirs, kTheirNameInRootsSticky };
  for (const MakingRoad& road : zr::testing::Rows(kMakingRoads)) {
    for (const Shared shared :
         zr::testing::Rows({kRunsOwn, kRootsSticky, kTheirs, kTheirNameInRootsSticky})) {
      const char* const layouts[] = {"C:\\Shared the run's own", "C:\\Shared root's 1777",
                                     "C:\\Shared another user's",
                                     "the name another user's in root's 1777 C:\\Shared"};
      SCOPED_TRACE(std::string(road.name) + ", " + layouts[shared]);
      zr::testing::FreshMachineRoot root;
      ASSERT_TRUE(LayOutRoads(root));
      root.WriteFile(u"C:\\Pkg\\bin\\app.dll", "app");
      const fs::path folder = root.Map(road.folder);
      const fs::path parent = folder.parent_path();
      fs::create_directories(parent);
      if (shared == kTheirs)
        ASSERT_TRUE(zr::testing::ChownLayoutTree(parent, kOther));
      if (shared == kRootsSticky || shared == kTheirNameInRootsSticky)
        fs::permissions(parent, fs::perms(01777));
      if (shared == kTheirNameInRootsSticky) {
        fs::create_directory(folder);
        ASSERT_TRUE(zr::testing::ChownLayoutTree(folder, kOther));
      }
      const std::string answer =
          AsRoot(directory_service, [&](StepLines& caller) { return road.run(root, caller); });
      std::error_code ec;
      switch (shared) {
        case kRunsOwn:
        case kRootsSticky:
          EXPECT_EQ(answer, road.sound);
          EXPECT_TRUE(fs::exists(root.Map(road.placed), ec)) << Names(folder);
          break;
        case kTheirs:
          EXPECT_EQ(answer, road.their_folder);
          EXPECT_EQ(Names(parent), "");
          break;
        case kTheirNameInRootsSticky: {
          EXPECT_EQ(answer, road.their_name);
          EXPECT_EQ(Names(folder), "");
          struct stat info {};
          EXPECT_EQ(::stat(folder.c_str(), &info), 0);
          EXPECT_EQ(info.st_uid, kOther);
          break;
        }
      }
    }
  }
}

// Sets or takes off the immutable flag of the folder: nobody may then remove, rename or write it,
// root included. False where the file system keeps no such flag.
bool SetImmutable(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (fd >= 0)
    ::close(fd);
  return done;
}

// The folder made read-only where it lies, by a bind mount of it over itself; in the run's own mount
// namespace (the hosts' lists give it one), so nothing reaches the machine's.
bool MountReadOnly(const fs::path& folder) {
  return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// A folder step the guard refuses says 5 and fails the run; one the system refuses (an immutable
// folder, a read-only mount) is a failure as the step's others are: DelDirs ignores it or puts it off
// to the restart, RenameAnyFolder ignores it, and neither goes another way round (Fest stays, no Neu
// is made in its stead); on the same folder where the system lets them, they remove and rename it.
// AddDirs and DelDirs through another user's link in root's 1777 C:\Shared, and AddDirs in that
// user's own folder there, are refused; in a folder of the run's own there they make and remove.
TEST_P(RefusedTarget, OnlyTheGuardsRefusalFailsAFolderStep) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root to play another user, to mount and to mark a folder immutable (CI runs as root)";
  enum Closed { kOpen, kImmutable, kReadOnlyMount };
  const struct {
    const char* name;
    Closed closed;  // how the system keeps C:\Program Files\App\Fest (on a read-only mount: all of App)
    const char* section;
    const char* answer;       // the step lines, m_nReturn and the deletions put off to the restart
    const char16_t* made;     // a folder the step made, or null
    const char16_t* removed;  // a folder the step removed, or null
  } cases[] = {
      {"DelDirs of a folder the system lets go", kOpen, "DelDirs = D\n[D]\n<MainTarget>\\Fest\n",
       "15 0 C:\\Program Files\\App\\Fest\nreturn 1\n", nullptr, u"C:\\Program Files\\App\\Fest"},
      {"RenameAnyFolder of a folder the system lets go", kOpen,
       "RenameAnyFolder = R\n[R]\n<MainTarget>\\Fest = <MainTarget>\\Neu\n", "return 1\n",
       u"C:\\Program Files\\App\\Neu", u"C:\\Program Files\\App\\Fest"},
      {"AddDirs in a folder of the run's own", kOpen, "AddDirs = D\n[D]\nC:\\Shared\\mine\\Daten3\n",
       "14 0 C:\\Shared\\mine\\Daten3\nreturn 1\n", u"C:\\Shared\\mine\\Daten3", nullptr},
      {"AddDirs through another user's link", kOpen, "AddDirs = D\n[D]\nC:\\Shared\\lnk\\Daten3\n",
       "14 5 C:\\Shared\\lnk\\Daten3\nreturn 0\n", nullptr, nullptr},
      {"AddDirs in another user's folder", kOpen, "AddDirs = D\n[D]\nC:\\Shared\\real\\Daten3\n",
       "14 5 C:\\Shared\\real\\Daten3\nreturn 0\n", nullptr, nullptr},
      {"DelDirs in a folder of the run's own", kOpen, "DelDirs = D\n[D]\nC:\\Shared\\mine\\Alt\n",
       "15 0 C:\\Shared\\mine\\Alt\nreturn 1\n", nullptr, u"C:\\Shared\\mine\\Alt"},
      {"DelDirs through another user's link", kOpen, "DelDirs = D\n[D]\nC:\\Shared\\lnk\\Alt\n",
       "15 5 C:\\Shared\\lnk\\Alt\nreturn 0\n", nullptr, nullptr},
      {"DelDirs of an immutable folder", kImmutable, "DelDirs = D\n[D]\n<MainTarget>\\Fest\n",
       "15 0 C:\\Program Files\\App\\Fest\nreturn 1\n", nullptr, nullptr},
      {"DelDirs of an immutable folder after the restart", kImmutable,
       "DelDirs = D\n[D]\n<MainTarget>\\Fest, REMOVE_AFTER_REBOOT\n",
       "15 0 C:\\Program Files\\App\\Fest\nreturn 1\npending C:\\Program Files\\App\\Fest\n", nullptr,
       nullptr},
      {"DelDirs of a folder on a read-only mount", kReadOnlyMount, "DelDirs = D\n[D]\n<MainTarget>\\Fest\n",
       "15 0 C:\\Program Files\\App\\Fest\nreturn 1\n", nullptr, nullptr},
      {"RenameAnyFolder of an immutable folder", kImmutable,
       "RenameAnyFolder = R\n[R]\n<MainTarget>\\Fest = <MainTarget>\\Neu\n", "return 1\n", nullptr, nullptr},
      {"RenameAnyFolder on a read-only mount", kReadOnlyMount,
       "RenameAnyFolder = R\n[R]\n<MainTarget>\\Fest = <MainTarget>\\Neu\n", "return 1\n", nullptr, nullptr},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    zr::testing::FreshMachineRoot root;
    const fs::path app = root.Map(kApp);
    const fs::path fest = app / "Fest";
    const fs::path shared = root.Map(u"C:\\Shared");
    fs::create_directories(fest);
    fs::create_directories(root.Map(u"C:\\Pkg"));
    fs::create_directories(shared / "mine" / "Alt");
    fs::create_directories(shared / "real" / "Alt");
    ASSERT_TRUE(zr::testing::ChownLayoutTree(shared / "real", kOther));
    fs::create_directory_symlink("real", shared / "lnk");
    ASSERT_EQ(::lchown((shared / "lnk").c_str(), kOther, kOther), 0);
    fs::permissions(shared, fs::perms(01777));
    if (c.closed == kImmutable)
      ASSERT_TRUE(SetImmutable(fest, true)) << "root could not mark the folder immutable";
    const std::string answer = AsRoot(directory_service, [&](StepLines& caller) {
      if (c.closed == kReadOnlyMount && !MountReadOnly(app))
        return std::string("root could not mount the folder read-only");
      std::string lines = RunScript(root, caller, std::string("[Install]\n") + c.section) + "\n";
      for (const auto& [from, to] : PendingRestartOperations())
        lines += "pending " + Utf16ToUtf8(from) + (to.empty() ? "" : " to " + Utf16ToUtf8(to)) + "\n";
      return lines;
    });
    if (c.closed == kImmutable)
      EXPECT_TRUE(SetImmutable(fest, false));
    EXPECT_EQ(answer, c.answer);
    std::error_code ec;
    // Fest stays and no Neu is made unless the row's step removes or makes them where the system
    // lets it: on the rows the system refuses, no other way round took Fest or made Neu.
    EXPECT_EQ(fs::is_directory(fest, ec), c.removed == nullptr || root.Map(c.removed) != fest);
    EXPECT_EQ(fs::exists(app / "Neu", ec), c.made != nullptr && root.Map(c.made) == app / "Neu");
    EXPECT_EQ(Names(shared / "real"), "Alt ");  // nothing made in, or taken from, their folder
    if (c.made != nullptr)
      EXPECT_TRUE(fs::is_directory(root.Map(c.made), ec));
    if (c.removed != nullptr)
      EXPECT_FALSE(fs::exists(root.Map(c.removed), ec));
  }
}

// Every road that makes its folder, on the layouts whose folders their group may write: in root's
// sticky C:\\Shared (1777) each makes its folder and installs into it as root's run under 022 does.
TEST_P(JudgedSubfolderLayout, EveryRoadMakesItsFolderInRootsStickyFolder) {
  const auto& [index, directory_service] = GetParam();
  const zr::testing::SoundLayout& layout = zr::testing::SoundLayouts()[index];
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the layouts' users and the hosts' lists (CI runs as root)";
  for (const MakingRoad& road : zr::testing::Rows(kMakingRoads)) {
    SCOPED_TRACE(road.name);
    zr::testing::FreshMachineRoot root;
    ASSERT_TRUE(LayOutRoads(root));
    root.WriteFile(u"C:\\Pkg\\bin\\app.dll", "app");
    const fs::path shared = root.Map(u"C:\\Shared");
    fs::create_directories(shared);
    if (layout.prepare)
      ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
    ASSERT_TRUE(OfTheRunsGroup(root));
    fs::permissions(shared, fs::perms(01777));  // after the layout's modes, which are a umask's
    const std::string answer = InLayout(
        layout, directory_service, InRunsGroup([&](StepLines& caller) { return road.run(root, caller); }));
    EXPECT_EQ(answer, road.sound);
    std::error_code ec;
    EXPECT_TRUE(fs::exists(root.Map(road.placed), ec)) << Names(root.Map(road.folder));
  }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, RefusedTarget, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithADirectoryService" : "WithFilesOnly");
                         });

}  // namespace
}  // namespace zr::installer::engine::testing
