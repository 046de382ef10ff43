// AddDirs, DelDirs, RenameAnyFolder, AddRegs and DelRegs on a fresh machine: what each line leaves
// behind and what it reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "installer/common/debug_log.h"
#include "installer/engine/deployer_settings.h"
#include "installer/engine/script/folder_verbs.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "testing/rows/table_rows.h"
#include "testing/settings_layouts/settings_layouts.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine::testing {
namespace {

using FolderVerbs = VerbTest;

TEST_F(FolderVerbs, AddDirsCreatesOneLevelAndReportsBothForms) {
  std::filesystem::create_directories(root.Map(u"C:\\Target"));
  Install("[Install]\nAddDirs = Dirs\n[Dirs]\n\"<MainTarget>\\Daten\"\n<MainTarget>\\No\\Parent\n");
  EXPECT_TRUE(Exists(u"C:\\Target\\Daten"));
  EXPECT_FALSE(Exists(u"C:\\Target\\No\\Parent"));  // CreateDirectoryW makes one level only
  EXPECT_EQ(statuses[0], (Status{kKindFolderCreated, kStatusStarting, u"<MainTarget>\\Daten"}));
  EXPECT_EQ(statuses[1], (Status{kKindFolderCreated, 0, u"C:\\Target\\Daten"}));
}

TEST_F(FolderVerbs, DelDirsOptionsAndTheRemoveAllAllowList) {
  const std::filesystem::path config = root.path() / "deployer32.ini";
  std::ofstream(config) << "[RemoveAll]\nFolder1=C:\\Products\\Oramek Sulve\n";
  SetDeployerSettingsPath(config);
  struct Case {
    const char* line;
    const char16_t* folder;  // holds a file
    bool gone;
  } cases[] = {
      {"<MainTarget>, REMOVE_ALL", u"C:\\Target", true},
      {"<MainTarget>\\Sub, remove_all", u"C:\\Target\\Sub", true},
      {"<MainTarget>", u"C:\\Target", false},                      // no option: only an empty folder
      {"C:\\Other, REMOVE_ALL", u"C:\\Other", false},              // not on the allow-list
      {"<MainTarget>\\..\\Other, REMOVE_ALL", u"C:\\Other", false},  // the text holds the token, the place does not
      {"C:\\Products\\Oramek Sulve\\App, REMOVE_ALL", u"C:\\Products\\Oramek Sulve\\App", true},
      {"C:\\Products\\Oramek Sulve, REMOVE_ALL", u"C:\\Products\\Oramek Sulve", false},  // the line's own folder
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    root.WriteFile(std::u16string(c.folder) + u"\\file.txt", "x");
    Install(std::string("[Install]\nDelDirs = Dirs\n[Dirs]\n") + c.line + "\n");
    EXPECT_EQ(Exists(c.folder), !c.gone) << c.line;
    EXPECT_EQ(statuses.size(), 2u) << c.line;
    std::filesystem::remove_all(root.Map(c.folder));
  }
  // The main target itself, when it is a folder the system keeps, is refused.
  main_target = u"C:\\Windows";
  Install("[Install]\nDelDirs = Dirs\n[Dirs]\n<MainTarget>, REMOVE_ALL\n");
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32"));
  SetDeployerSettingsPath({});
}

// The settings file lies beside the program, which may run from a package's folder that another
// user owns: whatever that user puts at its name, reading it ends, and only a plain file (or a link
// to one, as an installed layout keeps it) gives entries. Anything else there is refused, and the log
// says so: the lists it would have given are missing.
TEST_F(FolderVerbs, TheSettingsFileIsReadOnlyWhenItIsAPlainFile) {
  const std::filesystem::path config = root.path() / "deployer32.ini";
  const std::filesystem::path elsewhere = root.path() / "elsewhere.ini";
  std::ofstream(elsewhere) << "[RemoveAll]\nFolder1=C:\\Other\n";
  struct Case {
    const char* name;
    void (*plant)(const std::filesystem::path&);
    std::vector<std::string> entries;
    const char* refusal;  // the log line's start; null: none
  } cases[] = {
      {"a plain file",
       [](const std::filesystem::path& at) { std::ofstream(at) << "[RemoveAll]\nFolder1=C:\\Own\n"; },
       {"C:\\Own"},
       nullptr},
      {"no file", [](const std::filesystem::path&) {}, {}, nullptr},
      {"a pipe nobody writes",
       [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); },
       {},
       "deployer32.ini refused (22)"},
      {"a link to a plain file",
       [](const std::filesystem::path& at) {
         std::filesystem::create_symlink(at.parent_path() / "elsewhere.ini", at);
       },
       {"C:\\Other"},
       nullptr},
      {"a link to a pipe",
       [](const std::filesystem::path& at) {
         ASSERT_EQ(mkfifo((at.parent_path() / "pipe").c_str(), 0666), 0);
         std::filesystem::create_symlink(at.parent_path() / "pipe", at);
       },
       {},
       "deployer32.ini refused (22)"},
      // A plain file whose read fails (the process's own memory, unmapped at its start): the log
      // gives the read's own error, not one of a file too large.
      {"a link to a file whose read fails",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/proc/self/mem", at); },
       {},
       "deployer32.ini refused (5)"},
  };
  InitDebugLog(u"deployer", 1);
  for (const Case& c : zr::testing::Rows(cases)) {
    std::filesystem::remove(config);
    std::filesystem::remove(root.path() / "pipe");
    c.plant(config);
    SetDeployerSettingsPath(config);
    DebugCapture log;
    std::atomic<bool> done{false};
    std::vector<std::string> entries;
    std::thread reader([&] {
      entries = DeployerSettingsEntries("[RemoveAll]");
      done = true;
    });
    const bool ended = zr::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(5));
    if (!ended) {
      // Lets a reader that waits for a writer go: it then reads the end of the pipe.
      zr::testing::WaitUntil([&] {
        const int writer = open(config.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
          close(writer);
        return done.load();
      });
    }
    reader.join();
    EXPECT_TRUE(ended) << c.name << ": the read waited on the name";
    EXPECT_EQ(entries, c.entries) << c.name;
    EXPECT_EQ(log.Contains("deployer32.ini refused"), c.refusal != nullptr) << c.name;
    if (c.refusal != nullptr) {
      EXPECT_TRUE(log.Contains(c.refusal)) << c.name;
    }
  }
  ResetDebugLog();
  SetDeployerSettingsPath({});
}

// Every layout the engine's settings file may be found in: beside the program as a file, or as a
// link to where the owner keeps it, it gives the REMOVE_ALL list and the trusted publishers; where
// another user chooses what the root run reads, it counts as missing (the tree stays, no publisher
// is trusted) and the log says why.
TEST_F(FolderVerbs, TheSettingsFileIsBelievedInEveryLayoutNoOtherUserChooses) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user";
  const std::string fingerprint(64, 'a');
  // The engine's debugger lines, the refusal's among them, go out only while its Debug switch is on.
  for (const int debug : zr::testing::Rows({1, 0})) {
    SCOPED_TRACE(debug != 0 ? "Debug on" : "Debug off");
    InitDebugLog(u"deployer", debug);
    const auto wrong = zr::testing::ReadInEveryLayout(
        "deployer32.ini",
        "[RemoveAll]\nFolder1=C:\\Products\\Oramek Sulve\n[TrustedPublishers]\nMaker=" + fingerprint + "\n",
        [&](const std::filesystem::path& ini) {
          SetDeployerSettingsPath(ini);
          const std::vector<std::string> publishers = DeployerSettingsEntries("[TrustedPublishers]");
          root.WriteFile(u"C:\\Products\\Oramek Sulve\\App\\file.txt", "x");
          Install("[Install]\nDelDirs = Dirs\n[Dirs]\nC:\\Products\\Oramek Sulve\\App, REMOVE_ALL\n");
          const bool removed = !Exists(u"C:\\Products\\Oramek Sulve\\App");
          std::filesystem::remove_all(root.Map(u"C:\\Products"));
          EXPECT_EQ(removed, !publishers.empty()) << ini;
          return removed && publishers == std::vector<std::string>{fingerprint};
        },
        {.logged = debug != 0, .reads = 2});  // the publishers' read, and REMOVE_ALL's
    EXPECT_EQ(wrong, std::vector<std::string>{});
  }
  ResetDebugLog();
  SetDeployerSettingsPath({});
}

TEST_F(FolderVerbs, RemoveAllAsksForARestartWhenAFileIsInUse) {
  root.WriteFile(u"C:\\Target\\busy.dll", "x");
  {
    FileInUse busy(u"C:\\Target\\busy.dll");
    Install("[Install]\nDelDirs = Dirs\n[Dirs]\n<MainTarget>, REMOVE_ALL\n");
  }
  EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
  // A folder that is not there asks for nothing.
  Install("[Install]\nDelDirs = Dirs\n[Dirs]\nC:\\Nowhere, REMOVE_AFTER_REBOOT\n");
  EXPECT_TRUE(restarts.empty());
  EXPECT_EQ(statuses.back(), (Status{kKindFolderRemoved, 0, u"C:\\Nowhere"}));
}

// What is left after REMOVE_ALL is listed through the folder held: a link left at the folder's name
// says nothing of the files where it leads, and a pipe there is no folder and holds nothing up.
TEST_F(FolderVerbs, RemoveAllListsWhatIsLeftOnlyInTheFolderItself) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void()> lay_out;
    bool restart;
  } cases[] = {
      {"a folder holding a file in use", [&] { root.WriteFile(u"C:\\Target\\Sub\\busy.dll", "x"); }, true},
      {"a link at the folder's name to a folder holding a file in use",
       [&] { fs::create_directory_symlink(root.Map(u"C:\\Target\\Other"), root.Map(u"C:\\Target\\Sub")); },
       false},
      {"a pipe at the folder's name",
       [&] { ASSERT_EQ(mkfifo(root.Map(u"C:\\Target\\Sub").c_str(), 0666), 0); }, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root.Map(u"C:\\Target"));
    root.WriteFile(u"C:\\Target\\Other\\busy.dll", "x");
    c.lay_out();
    {
      // One hold per file: a second one through the link would wait for the first.
      FileInUse busy(u"C:\\Target\\Other\\busy.dll");
      std::optional<FileInUse> busy_inside;
      if (fs::is_directory(fs::symlink_status(root.Map(u"C:\\Target\\Sub"))))
        busy_inside.emplace(u"C:\\Target\\Sub\\busy.dll");
      Install("[Install]\nDelDirs = Dirs\n[Dirs]\n<MainTarget>\\Sub, REMOVE_ALL\n");
    }
    EXPECT_EQ(restarts, c.restart ? std::vector<int64_t>{kRestartNeeded} : std::vector<int64_t>{});
  }
}

TEST_F(FolderVerbs, RenameAnyFolderMovesAndIgnoresAnExistingName) {
  root.WriteFile(u"C:\\Target\\Old\\a.txt", "a");
  root.WriteFile(u"C:\\Target\\Taken\\b.txt", "b");
  Install("[Install]\nRenameAnyFolder = R\n[R]\n<MainTarget>\\Old = <MainTarget>\\Neu\n"
          "<MainTarget>\\Neu = <MainTarget>\\Taken\n<MainTarget>\\OnlyOneField\n");
  EXPECT_TRUE(Exists(u"C:\\Target\\Neu\\a.txt"));
  EXPECT_FALSE(Exists(u"C:\\Target\\Old"));
  EXPECT_TRUE(Exists(u"C:\\Target\\Taken\\b.txt"));
  EXPECT_TRUE(statuses.empty());
}

// The target's name is found free, then taken (by another user, say) while the source's folder is
// being reached: the move never replaces what is there now, a file or an empty folder. The guard's
// step hook makes the target appear at exactly that point.
TEST_F(FolderVerbs, RenameAnyFolderNeverReplacesATargetThatAppearsAfterItsCheck) {
  namespace fs = std::filesystem;
  for (const bool folder : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(folder ? "an empty folder appears" : "a file appears");
    fs::remove_all(root.Map(u"C:\\Src"));
    fs::remove_all(root.Map(u"C:\\Dst"));
    root.WriteFile(u"C:\\Src\\Old\\ours.txt", "ours");
    root.WriteFile(u"C:\\Src\\old.txt", "ours");
    fs::create_directories(root.Map(u"C:\\Dst"));
    const fs::path target = root.Map(u"C:\\Dst") / (folder ? "Neu" : "new.txt");
    bool appeared = false;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (appeared || step != kStepEntered || !path.ends_with("/Src"))
        return;
      if (folder)
        fs::create_directory(target);
      else
        std::ofstream(target) << "theirs";
      appeared = true;
    });
    Install(folder ? "[Install]\nRenameAnyFolder = R\n[R]\nC:\\Src\\Old = C:\\Dst\\Neu\n"
                   : "[Install]\nRenameAnyFolder = R\n[R]\nC:\\Src\\old.txt = C:\\Dst\\new.txt\n");
    SetGuardStepHook({});
    EXPECT_TRUE(appeared) << "the run reached the source's folder after the target's check";
    if (folder) {
      EXPECT_TRUE(fs::is_empty(target)) << "the folder that appeared is not replaced";
      EXPECT_TRUE(Exists(u"C:\\Src\\Old\\ours.txt"));
    } else {
      std::ifstream in(target);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
      EXPECT_TRUE(Exists(u"C:\\Src\\old.txt"));
    }
  }
}

// Another user's folder on a line's path swapped for a link to System32: the line is refused,
// nothing in System32 is moved, removed or left for the restart to remove, and the restart leaves
// System32 as it was. On plain folders the same line does its work.
TEST_F(FolderVerbs, LinesThroughALinkToSystem32MoveAndPutOffNothing) {
  struct Case {
    const char* what;
    const char* lines;
    const char16_t* moved_from;  // gone on plain folders, still there through the link
    const char16_t* moved_to;    // made on plain folders (empty: a deletion put off)
  } cases[] = {
      {"DelDirs REMOVE_AFTER_REBOOT", "DelDirs = D\n[D]\nC:\\ProgramData\\Pkg\\cache, REMOVE_AFTER_REBOOT\n",
       u"C:\\ProgramData\\Pkg\\cache", u""},
      {"RenameAnyFolder from the link", "RenameAnyFolder = R\n[R]\nC:\\ProgramData\\Pkg\\conf = C:\\Target\\conf\n",
       u"C:\\ProgramData\\Pkg\\conf", u"C:\\Target\\conf\\a.txt"},
      {"RenameAnyFolder into the link", "RenameAnyFolder = R\n[R]\nC:\\Target\\Grüße = C:\\ProgramData\\Pkg\\Neu\n",
       u"C:\\Target\\Grüße", u"C:\\ProgramData\\Pkg\\Neu\\a.txt"},
  };
  const std::filesystem::path system32 = root.Map(u"C:\\Windows\\System32");
  const std::filesystem::path pkg = root.path() / "ProgramData" / "Pkg";
  for (const Case& c : zr::testing::Rows(cases)) {
    for (const bool linked : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(c.what) + (linked ? ", Pkg a link to System32" : ", plain folders"));
      std::filesystem::remove_all(pkg);
      std::filesystem::remove_all(root.Map(u"C:\\Target"));
      for (const char16_t* file : zr::testing::Steps({u"conf\\a.txt", u"cache\\x.dll"})) {
        root.WriteFile(u"C:\\Windows\\System32\\" + std::u16string(file), "system");
        if (!linked) root.WriteFile(u"C:\\ProgramData\\Pkg\\" + std::u16string(file), "package");
      }
      root.WriteFile(u"C:\\Target\\Grüße\\a.txt", "package");
      if (linked) std::filesystem::create_directory_symlink(system32, pkg);

      Install(std::string("[Install]\n") + c.lines);
      if (!linked) {
        EXPECT_FALSE(*c.moved_to == 0 ? PendingRestartOperations().empty() : Exists(c.moved_from));
        if (*c.moved_to != 0) {
          EXPECT_TRUE(Exists(c.moved_to));
        }
        ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
        continue;
      }
      EXPECT_TRUE(PendingRestartOperations().empty()) << "a refused deletion is not put off";
      EXPECT_TRUE(restarts.empty());
      if (*c.moved_to == 0) {
        EXPECT_NE(statuses.back().status, 0) << "the line says it failed";
      }
      ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
      for (const char* file : zr::testing::Rows({"conf/a.txt", "cache/x.dll"}))
        EXPECT_TRUE(std::filesystem::is_regular_file(system32 / file)) << file;
      EXPECT_FALSE(std::filesystem::exists(system32 / "Neu"));
      EXPECT_TRUE(Exists(c.moved_from));
    }
  }
}

using RegistryVerbs = VerbTest;

TEST_F(RegistryVerbs, AddRegsLinesAndWhatTheyWrite) {
  struct Case {
    const char* line;
    bool written;
    uint32_t type;
    std::u16string text;
    uint32_t number;
  } cases[] = {
      {"HKLM, SOFTWARE\\T, V", true, kRegSz, u"", 0},                      // three fields: an empty text
      {"HKLM, SOFTWARE\\T, V, 1", true, kRegDword, u"", 0},                // type 1 without data: 0
      {"HKLM, SOFTWARE\\T, V, 1, 0x10", true, kRegDword, u"", 16},
      {"HKLM, SOFTWARE\\T, V, 1, 10", true, kRegDword, u"", 10},
      {"hkcu, SOFTWARE\\T, V, 0, <MainTarget>\\Müller", true, kRegSz, u"C:\\Target\\Müller", 0},
      {"HKLM, SOFTWARE\\T, V, 0,,", false, 0, u"", 0},                       // empty data
      {"HKLM, SOFTWARE\\T, V, 0,, 1", true, kRegSz, u"", 0},                // allowed empty
      {"HKEY_LOCAL_MACHINE, SOFTWARE\\T, V, 0, x", false, 0, u"", 0},       // root spelled out
      {"HKLM,, V, 0, x", false, 0, u"", 0},
      {"HKLM, SOFTWARE\\T,, 0, x", false, 0, u"", 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    RegKey(RegRoot::kLocalMachine).DeleteTree(u"SOFTWARE\\T");
    RegKey(RegRoot::kCurrentUser).DeleteTree(u"SOFTWARE\\T");
    Install(std::string("[Install]\nAddRegs = R\n[R]\n") + c.line + "\n");
    const RegRoot root_key = c.line[0] == 'h' ? RegRoot::kCurrentUser : RegRoot::kLocalMachine;
    RegKey key;
    RegValue value;
    const bool found = RegKey(root_key).Open(u"SOFTWARE\\T", kKeyRead, &key) == 0 && key.QueryValue(u"V", &value) == 0;
    EXPECT_EQ(found, c.written) << c.line;
    EXPECT_EQ(statuses.size(), c.written ? 2u : 0u) << c.line;
    if (!found || !c.written) continue;
    EXPECT_EQ(value.type, c.type) << c.line;
    if (c.type == kRegDword) {
      uint32_t number = 0;
      key.GetDword(u"V", &number);
      EXPECT_EQ(number, c.number) << c.line;
    } else {
      std::u16string text;
      key.GetString(u"V", &text);
      EXPECT_EQ(text, c.text) << c.line;
    }
    EXPECT_EQ(statuses[1], (Status{kKindRegValueWritten, 0, u"V"})) << c.line;
  }
}

TEST_F(RegistryVerbs, DelRegsRemovesValuesKeysAndEmptiedKeys) {
  auto put = [](const char16_t* path, const char16_t* name) {
    RegKey key;
    RegKey(RegRoot::kLocalMachine).Create(path, kKeyAllAccess, &key);
    key.SetString(name, u"x");
  };
  put(u"SOFTWARE\\D\\Last", u"Only");
  put(u"SOFTWARE\\D\\Two", u"A");
  put(u"SOFTWARE\\D\\Two", u"B");
  put(u"SOFTWARE\\D\\Tree\\Below", u"X");
  put(u"SOFTWARE\\Prod", u"Y");
  Install(
      "[Install]\nDelRegs = R\n[R]\n"
      "HKLM, SOFTWARE\\D\\Last, Only\n"       // the last value: the key goes too
      "HKLM, SOFTWARE\\D\\Two, A\n"           // one of two: the key stays
      "HKLM, SOFTWARE\\D\\Tree\n"             // no value name: the whole tree
      "HKLM, SOFTWARE\\D\\Two, B, 0,,\n"       // type 0 with an empty data field: skipped
      "HKLM, SOFTWARE\\D\\Missing, Gone\n");  // fails with the registry's error
  const RegKey hklm(RegRoot::kLocalMachine);
  RegKey key;
  EXPECT_NE(hklm.Open(u"SOFTWARE\\D\\Last", kKeyRead, &key), 0u);
  ASSERT_EQ(hklm.Open(u"SOFTWARE\\D\\Two", kKeyRead, &key), 0u);
  std::u16string text;
  EXPECT_NE(key.GetString(u"A", &text), 0u);
  EXPECT_EQ(key.GetString(u"B", &text), 0u);
  EXPECT_NE(hklm.Open(u"SOFTWARE\\D\\Tree", kKeyRead, &key), 0u);
  const std::vector<Status> expected = {
      {kKindRegValueRemoved, kStatusStarting, u"Only"}, {kKindRegValueRemoved, 0, u"Only"},
      {kKindRegValueRemoved, kStatusStarting, u"A"},    {kKindRegValueRemoved, 0, u"A"},
      {kKindRegValueRemoved, kStatusStarting, u""},     {kKindRegValueRemoved, 0, u""},
      {kKindRegValueRemoved, kStatusStarting, u"Gone"}, {kKindRegValueRemoved, 2, u"Gone"},
  };
  EXPECT_EQ(statuses, expected);
  // A key with a placeholder is looked up as written, so the key it would name stays.
  main_target = u"Prod";
  Install("[Install]\nDelRegs = R\n[R]\nHKLM, SOFTWARE\\<MainTarget>, Y\n");
  EXPECT_EQ(hklm.Open(u"SOFTWARE\\Prod", kKeyRead, &key), 0u);
  EXPECT_EQ(statuses.back().status, 2u);
}

}  // namespace
}  // namespace zr::installer::engine::testing
