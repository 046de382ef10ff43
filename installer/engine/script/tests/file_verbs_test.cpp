// CopyFiles, DelFiles and CopyDirs on a fresh machine: version rules on programs with version
// resources, INI dates, failures, files in use, cabinets, oem*.inf twins, patterns and zips.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/dead_temporaries.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/file/guarded_folder.h"
#include "platform/power/power.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

std::string Program(uint16_t major, uint16_t minor, const std::string& tag = "") {
  installer::testing::VersionFields fields;
  fields.file_version = {major, minor, 0, 0};
  std::vector<uint8_t> pe = installer::testing::BuildVersionPe(fields);
  std::string bytes(pe.begin(), pe.end());
  return bytes + tag;  // a tag after the image tells two copies of one version apart
}

std::string IniDated(const char* date) {
  return std::string("; package settings\r\n[Version]\r\nVersion=") + date + ",1.0.0.0\r\n";
}

constexpr char kFolders[] = "[TargetPath]\nDefault = <MainTarget>\n";

class FileVerbs : public VerbTest {
 protected:
  std::string Read(std::u16string_view path) const { return zr::testing::ReadBytes(root.Map(path)); }
};

TEST_F(FileVerbs, CopyFilesVersionRules) {
  struct Case {
    const char* what;
    std::string source, target;  // target empty: no target file
    const char* option;
    bool copied;
  } cases[] = {
      {"same version, plain line: copied again", Program(2, 0, "new"), Program(2, 0, "old"), "", true},
      {"older source, plain line: kept", Program(1, 0, "new"), Program(2, 0, "old"), "", false},
      {"same version, COPY_NEW_FILE: kept", Program(2, 0, "new"), Program(2, 0, "old"), "COPY_NEW_FILE", false},
      {"newer source, COPY_NEW_FILE: copied", Program(2, 1, "new"), Program(2, 0, "old"), "COPY_NEW_FILE", true},
      {"no target, COPY_NEW_FILE: copied", Program(1, 0, "new"), "", "copy_new_file", true},
      {"data without version, plain: copied", "new data", "old data", "", true},
      {"data without version, COPY_NEW_FILE: kept", "new data", "old data", "COPY_NEW_FILE", false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    root.WriteFile(u"C:\\Pkg\\app.dll", c.source);
    std::filesystem::remove(root.Map(u"C:\\Target\\app.dll"));
    if (!c.target.empty()) root.WriteFile(u"C:\\Target\\app.dll", c.target);
    EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\napp.dll,,," + c.option + "\n"), 1);
    EXPECT_EQ(Read(u"C:\\Target\\app.dll"), c.copied ? c.source : c.target);
    EXPECT_EQ(statuses, (std::vector<Status>{{kKindFileCopied, kStatusStarting, u"C:\\Target\\app.dll"},
                                             {kKindFileCopied, 0, u"C:\\Target\\app.dll"}}));
  }
}

TEST_F(FileVerbs, IniFilesAreComparedByTheirDate) {
  struct Case {
    const char *source_date, *target_date, *option;
    bool copied;
  } cases[] = {
      {"2015-07-01", "06/30/2015", "COPY_NEW_FILE", true},
      {"06/30/2015", "2015-07-01", "COPY_NEW_FILE", false},
      {"06/30/2015", "2015-07-01", "", false},  // older: kept without option too
      {"2015-07-01", "07/01/2015", "", true},   // as old: copied again
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    root.WriteFile(u"C:\\Pkg\\app.ini", IniDated(c.source_date));
    root.WriteFile(u"C:\\Target\\app.ini", IniDated(c.target_date));
    Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\napp.ini,,," + c.option + "\n");
    EXPECT_EQ(Read(u"C:\\Target\\app.ini"), IniDated(c.copied ? c.source_date : c.target_date))
        << c.source_date << " over " << c.target_date;
  }
}

TEST_F(FileVerbs, FailuresInUseAndIgnoreFailed) {
  // A failed copy fails the package with the copy's error.
  EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\nmissing.dll\n"), 0);
  EXPECT_EQ(statuses.back(), (Status{kKindFileCopied, 2, u"C:\\Target\\missing.dll"}));
  // IGNORE_FAILED: counted as done, and a 0-byte target left behind goes.
  root.WriteFile(u"C:\\Target\\missing.dll", "");
  EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\nmissing.dll,,,IGNORE_FAILED\n"), 1);
  EXPECT_EQ(statuses.back(), (Status{kKindFileCopied, 0, u"C:\\Target\\missing.dll"}));
  EXPECT_FALSE(Exists(u"C:\\Target\\missing.dll"));
  // A target in use is replaced at the next restart, and the caller hears that a restart is needed.
  root.WriteFile(u"C:\\Pkg\\busy.dll", Program(3, 0));
  root.WriteFile(u"C:\\Target\\busy.dll", Program(2, 0));
  {
    FileInUse busy(u"C:\\Target\\busy.dll");
    EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\nbusy.dll\n"), 1);
  }
  EXPECT_EQ(statuses.back(), (Status{kKindFileCopied, 0, u"C:\\Target\\busy.dll"}));
  EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
  EXPECT_FALSE(PendingRestartOperations().empty());
}

// A data file whose target is in use waits for the restart whether the package holds it plain or
// only compressed (x.da_ for x.dat): the waiting copy is expanded, and the restart puts the file's
// own bytes in place.
TEST_F(FileVerbs, ASourcePresentOnlyCompressedWaitsForTheRestartAsAPlainOneDoes) {
  const struct {
    const char* what;
    const char16_t* present;
    std::string bytes;
  } rows[] = {
      {"a plain source", u"C:\\Pkg\\busy.dat", "new data"},
      {"a source present only compressed", u"C:\\Pkg\\busy.da_", zr::testing::LzLiterals("new data")},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(root.Map(u"C:\\Pkg\\busy.dat"));
    std::filesystem::remove(root.Map(u"C:\\Pkg\\busy.da_"));
    root.WriteFile(row.present, row.bytes);
    root.WriteFile(u"C:\\Target\\busy.dat", "old data");
    {
      FileInUse busy(u"C:\\Target\\busy.dat");
      ASSERT_TRUE(busy.valid());
      EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\nbusy.dat\n"), 1);
    }
    EXPECT_EQ(statuses.back(), (Status{kKindFileCopied, 0, u"C:\\Target\\busy.dat"}));
    EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
    EXPECT_EQ(Read(u"C:\\Target\\busy.dat"), "old data") << "replaced only at the restart";
    EXPECT_EQ(PerformRestart(), 0u);
    EXPECT_EQ(Read(u"C:\\Target\\busy.dat"), "new data");
  }
}

TEST_F(FileVerbs, ACabinetSourceIsUnpackedAndCopied) {
  ASSERT_TRUE(zr::testing::MakeCabinet(root.path() / "cabtree", root.Map(u"C:\\Pkg\\data.cab"),
                                       {{"drv.dll", "from the cabinet"}}, true));
  Install(std::string(kFolders) + "[SourcePath]\nF = C:\\Pkg\\data.cab\n[Install]\nCopyFiles = F\n[F]\ndrv.dll\nnot_in_cab.dll\n");
  EXPECT_EQ(Read(u"C:\\Target\\drv.dll"), "from the cabinet");
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[1], (Status{kKindFileCopied, 0, u"C:\\Target\\drv.dll"}));
  EXPECT_NE(statuses[3].status, 0u);
}

// A cabinet that names the file twice in a folder whose data claims to go on in a next cabinet:
// the line fails with an error and the package with it, and the target folder stays empty.
TEST_F(FileVerbs, ACabinetCutShortInTheMiddleOfAFolderFailsTheCopy) {
  root.WriteFile(u"C:\\Pkg\\data.cab", zr::testing::SplitBlockCabinet("drv.dll"));
  EXPECT_EQ(Install(std::string(kFolders) + "[SourcePath]\nF = C:\\Pkg\\data.cab\n[Install]\nCopyFiles = F\n[F]\ndrv.dll\n"),
            0);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].text, u"C:\\Target\\drv.dll");
  EXPECT_NE(statuses[1].status, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(root.Map(u"C:\\Target")));
}

TEST_F(FileVerbs, DelFilesRemovesInfTwinsAndSchedulesWhatIsInUse) {
  root.WriteFile(u"C:\\Target\\drv.inf", "[Version]\r\nClass=Printer\r\n");
  root.WriteFile(u"C:\\Windows\\inf\\oem7.inf", "[Version]\r\nClass=Printer\r\n");  // a twin
  root.WriteFile(u"C:\\Windows\\inf\\oem8.inf", "[Version]\r\nClass=Image\r\n");    // not one
  root.WriteFile(u"C:\\Target\\busy.dll", "x");
  FileInUse busy(u"C:\\Target\\busy.dll");
  Install(std::string(kFolders) + "[Install]\nDelFiles = D\n[D]\ndrv.inf\nbusy.dll\nnothing.txt\n");
  EXPECT_FALSE(Exists(u"C:\\Target\\drv.inf"));
  EXPECT_FALSE(Exists(u"C:\\Windows\\inf\\oem7.inf"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem8.inf"));
  EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
  const std::vector<Status> expected = {
      {kKindFileDeleted, kStatusStarting, u"C:\\Target\\drv.inf"},    {kKindFileDeleted, 0, u"C:\\Target\\drv.inf"},
      {kKindFileDeleted, kStatusStarting, u"C:\\Target\\busy.dll"},   {kKindFileDeleted, 0, u"C:\\Target\\busy.dll"},
      {kKindFileDeleted, kStatusStarting, u"C:\\Target\\nothing.txt"}, {kKindFileDeleted, 0, u"C:\\Target\\nothing.txt"}};
  EXPECT_EQ(statuses, expected);
  EXPECT_TRUE(Exists(u"C:\\Target"));  // still holds the file in use
}

// An INF a DelFiles line names that is not there (nor, in the second row, its folder) equals none of
// the system's copies: each is compared and kept, and the trace says so as for any INF that differs.
TEST_F(FileVerbs, DelFilesComparesAMissingInfWithEverySystemCopyAndKeepsThem) {
  root.WriteFile(u"C:\\Windows\\inf\\oem7.inf", "[Version]\r\nClass=Printer\r\n");
  root.WriteFile(u"C:\\Windows\\inf\\oem8.inf", "[Version]\r\nClass=Image\r\n");
  std::filesystem::create_directories(root.Map(u"C:\\Target"));
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"Software\\Oramek Sulve\\deployer", u"Debug", 1, kKeyWrite);
  for (const char* line : zr::testing::Rows({"gone.inf", "sub\\gone.inf"})) {
    SCOPED_TRACE(line);
    const std::string path = std::string("C:\\Target\\") + line;
    ResetDebugLog();
    InitDebugLog(u"deployer", 0);
    std::vector<std::string> trace;
    {
      DebugCapture capture;
      Install(std::string(kFolders) + "[Install]\nDelFiles = D\n[D]\n" + line + "\n");
      // The comparison's own lines, from its first.
      bool in = false;
      for (std::string text : capture.Lines()) {
        text = text.size() >= 24 ? text.substr(24) : text;
        while (!text.empty() && text.back() == '\n')
          text.pop_back();
        in = in || text.rfind("RemoveSameInfFileFromSystem", 0) == 0;
        if (in && (text.rfind("RemoveSameInfFileFromSystem", 0) == 0 || text.rfind("      ", 0) == 0))
          trace.push_back(text);
      }
    }
    ResetDebugLog();
    const std::vector<std::string> expected = {"RemoveSameInfFileFromSystem - [" + path + "]",
                                               "      this is not same.", "      this is not same."};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem7.inf"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem8.inf"));
    EXPECT_EQ(statuses.back().status, 0);
  }
}

// A deletion the guard refuses (a folder on its way a link to System32) is neither done nor put
// off to the restart: its status line reports the failure, and so does the package.
TEST_F(FileVerbs, DelFilesReportsADeletionTheGuardRefused) {
  root.WriteFile(u"C:\\Windows\\System32\\evil.dll", "system");
  std::filesystem::create_directories(root.Map(u"C:\\Target"));
  std::filesystem::create_directory_symlink(root.Map(u"C:\\Windows\\System32"), root.Map(u"C:\\Target") / "sub");
  for (const char* option : zr::testing::Rows({"", "DEL_REBOOT"})) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Install(std::string(kFolders) + "[Install]\nDelFiles = D\n[D]\nsub\\evil.dll,," + option + "\n"), 0);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], (Status{kKindFileDeleted, kStatusStarting, u"C:\\Target\\sub\\evil.dll"}));
    EXPECT_EQ(statuses[1].kind, kKindFileDeleted);
    EXPECT_EQ(statuses[1].status, static_cast<uint16_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(PendingRestartOperations().empty());
    EXPECT_EQ(Read(u"C:\\Windows\\System32\\evil.dll"), "system");
  }
}

TEST_F(FileVerbs, CopyDirsPatternsAndSubfolders) {
  root.WriteFile(u"C:\\Pkg\\tree\\a.dll", "a");
  root.WriteFile(u"C:\\Pkg\\tree\\b.txt", "b");
  root.WriteFile(u"C:\\Pkg\\tree\\plugins.dll\\c.dll", "c");  // a folder the pattern matches
  root.WriteFile(u"C:\\Pkg\\tree\\Docs\\d.dll", "d");          // one it does not
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.dll, true\n");
  EXPECT_TRUE(Exists(u"C:\\Target\\a.dll"));
  EXPECT_FALSE(Exists(u"C:\\Target\\b.txt"));
  EXPECT_TRUE(Exists(u"C:\\Target\\plugins.dll\\c.dll"));
  EXPECT_FALSE(Exists(u"C:\\Target\\Docs"));
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*\n");
  EXPECT_TRUE(Exists(u"C:\\Target\\b.txt"));
  EXPECT_FALSE(Exists(u"C:\\Target\\Docs"));  // without "true" no subfolder
}

TEST_F(FileVerbs, CopyDirsKeepsNamesBeyondAsciiMeetsTargetsOfAnotherCaseAndNeverWritesThroughALink) {
  root.WriteFile(u"C:\\Pkg\\tree\\\u00c4rger.dll", "new");
  root.WriteFile(u"C:\\Pkg\\tree\\Stra\u00dfe\\\u00fc.txt", "umlaut");
  root.WriteFile(u"C:\\Pkg\\tree\\out\\x.txt", "must stay inside");
  root.WriteFile(u"C:\\Target\\\u00c4RGER.DLL", "old");  // the same file, spelt in capitals
  const std::filesystem::path outside = root.path().string() + "-outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, root.Map(u"C:\\Target\\out"));
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
  // The bytes on the host: UTF-8 names, the existing spelling kept and overwritten, no second file.
  const std::filesystem::path target = root.Map(u"C:\\Target");
  EXPECT_EQ(zr::testing::ReadBytes(target / "\xc3\x84RGER.DLL"), "new");
  EXPECT_FALSE(std::filesystem::exists(target / "\xc3\x84rger.dll"));
  EXPECT_EQ(zr::testing::ReadBytes(target / "Stra\xc3\x9f" "e" / "\xc3\xbc.txt"), "umlaut");
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), Status{kKindFileCopied, 0, u"C:\\Target\\Stra\u00dfe\\\u00fc.txt"}) !=
              statuses.end());
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "written through the link in the target";
  std::filesystem::remove_all(outside);
}

// Another user owns the source tree: a pipe among its files, and a subfolder swapped for a link to
// a folder outside the machine at the moment the copy entered it. Each file is read through the
// folder the copy holds: the pipe is refused without waiting for a writer, and the swapped folder
// still gives its own file, never the one where the link leads.
TEST_F(FileVerbs, CopyDirsReadsEachSourceThroughTheFolderItHolds) {
  root.WriteFile(u"C:\\Pkg\\tree\\a.txt", "a");
  root.WriteFile(u"C:\\Pkg\\tree\\sub\\x.txt", "inside");
  ASSERT_EQ(mkfifo(root.Map(u"C:\\Pkg\\tree\\pipe.txt").c_str(), 0644), 0);
  const std::filesystem::path outside = root.path().string() + "-outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "x.txt") << "outside";
  const std::filesystem::path sub = root.Map(u"C:\\Pkg\\tree\\sub");
  bool swapped = false;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (swapped || step != kStepEntered || std::filesystem::path(path) != sub)
      return;
    swapped = true;
    std::filesystem::rename(sub, root.Map(u"C:\\Pkg\\moved"));
    std::filesystem::create_directory_symlink(outside, sub);
  });
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
  SetGuardStepHook({});
  EXPECT_TRUE(swapped);
  EXPECT_EQ(Read(u"C:\\Target\\a.txt"), "a");
  EXPECT_EQ(Read(u"C:\\Target\\sub\\x.txt"), "inside") << "read where the link leads";
  EXPECT_FALSE(Exists(u"C:\\Target\\pipe.txt"));
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(),
                        Status{kKindFileCopied, ERROR_ACCESS_DENIED, u"C:\\Target\\pipe.txt"}) !=
              statuses.end());
  EXPECT_EQ(inst->m_nReturn, 0) << "a file not placed fails the run";
  std::filesystem::remove_all(outside);
}

// A source the copy may not read (a link out of the machine) is a tree not copied, said on its line
// and failing the run; a missing one lists nothing, as before.
TEST_F(FileVerbs, CopyDirsReportsASourceItMayNotRead) {
  const std::filesystem::path outside = root.path().string() + "-outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  std::filesystem::create_directories(root.Map(u"C:\\Pkg"));
  std::filesystem::create_directory_symlink(outside, root.Map(u"C:\\Pkg\\out"));
  const struct {
    const char* what;
    const char* source;
    bool refused;
  } cases[] = {
      {"a link out of the machine", "C:\\Pkg\\out", true},
      {"missing", "C:\\Pkg\\none", false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    statuses.clear();
    Install(std::string(kFolders) + "[SourcePath]\nT = " + c.source +
            "\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
    EXPECT_FALSE(Exists(u"C:\\Target\\secret.txt")) << c.what;
    const bool failed =
        std::find(statuses.begin(), statuses.end(),
                  Status{kKindFileCopied, ERROR_ACCESS_DENIED, u"C:\\Target"}) != statuses.end();
    EXPECT_EQ(failed, c.refused) << c.what;
    if (c.refused)
      EXPECT_EQ(inst->m_nReturn, 0) << c.what;
    else
      EXPECT_NE(inst->m_nReturn, 0) << c.what;
  }
  std::filesystem::remove_all(outside);
}

// A source tree deeper than any walk goes is copied down to the walk's bound; the folder below is
// neither entered nor made, its line says so and the run fails.
TEST_F(FileVerbs, CopyDirsSaysSoWhenATreeGoesDeeperThanTheWalk) {
  std::u16string deep = u"C:\\Pkg\\tree";
  for (int level = 0; level < 70; ++level)
    deep += u"\\d";
  root.WriteFile(u"C:\\Pkg\\tree\\d\\shallow.txt", "shallow");
  root.WriteFile(deep + u"\\bottom.txt", "bottom");
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
  EXPECT_EQ(Read(u"C:\\Target\\d\\shallow.txt"), "shallow");
  std::u16string last = u"C:\\Target";
  for (size_t level = 0; level <= kMaxWalkDepth; ++level)
    last += u"\\d";
  EXPECT_FALSE(Exists(last)) << "made below the walk's bound";
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(),
                        Status{kKindFileCopied, ERROR_FILENAME_EXCED_RANGE, last}) != statuses.end());
  EXPECT_EQ(inst->m_nReturn, 0);
}

// A file of the tree in use waits for the restart by its Windows path, and only while that path
// names the very file the copy holds: a folder named "%SystemDrive%" reads back on that road as the
// folder "C:" beside it, whose file would take the replacement (and the restart's rename) instead.
TEST_F(FileVerbs, CopyDirsPutsOffAFileInUseOnlyByAPathThatNamesIt) {
  root.WriteFile(u"C:\\Pkg\\tree\\busy.dll", "new");
  root.WriteFile(u"C:\\Target\\busy.dll", "old");
  const std::filesystem::path tree = root.Map(u"C:\\Pkg\\tree");
  const std::filesystem::path target = root.Map(u"C:\\Target");
  std::filesystem::create_directories(tree / "%SystemDrive%");
  std::ofstream(tree / "%SystemDrive%" / "x.dll") << "new";
  std::filesystem::create_directories(tree / "C:");  // no single Windows name: never copied itself
  std::ofstream(tree / "C:" / "x.dll") << "other";
  std::filesystem::create_directories(target / "%SystemDrive%");
  std::ofstream(target / "%SystemDrive%" / "x.dll") << "old";
  std::filesystem::create_directories(target / "C:");
  std::ofstream(target / "C:" / "x.dll") << "elsewhere";
  // Both targets in use, as the guard sees it: a lock on the file itself.
  std::vector<int> held;
  for (const std::filesystem::path& file :
       zr::testing::Rows({target / "busy.dll", target / "%SystemDrive%" / "x.dll"})) {
    held.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.back(), LOCK_EX), 0) << file;
  }
  Install(std::string(kFolders) + "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
  for (int fd : held)
    ::close(fd);
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), Status{kKindFileCopied, 0, u"C:\\Target\\busy.dll"}) !=
              statuses.end());
  EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(),
                        Status{kKindFileCopied, ERROR_SHARING_VIOLATION, u"C:\\Target\\%SystemDrive%\\x.dll"}) !=
              statuses.end());
  // The staged copy waits in the all-users temp folder and goes over busy.dll; nothing else is put off.
  for (const auto& [from, to] : PendingRestartOperations()) {
    EXPECT_EQ(from.rfind(u"C:\\ProgramData\\temp\\QVR", 0), 0u) << Utf16ToUtf8(from);
    EXPECT_TRUE(to == u"C:\\Target\\busy.dll" || to == u"!C:\\Target\\busy.dll") << Utf16ToUtf8(to);
  }
  EXPECT_EQ(zr::testing::ReadBytes(target / "C:" / "x.dll"), "elsewhere");
  EXPECT_EQ(zr::testing::ReadBytes(target / "%SystemDrive%" / "x.dll"), "old");
}

// The target folder names a file in any case, so a file of the tree in use under a name spelt
// otherwise than its source is the same file: it too is replaced at the restart, with the notice.
TEST_F(FileVerbs, CopyDirsPutsOffAFileInUseWhateverTheCaseOfItsTargetsName) {
  const struct {
    const char16_t* source;
    const char16_t* target;
  } cases[] = {
      {u"same.dll", u"same.dll"},
      {u"busy.dll", u"BUSY.DLL"},
      {u"\u00e4rger.dll", u"\u00c4rger.DLL"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(Utf16ToUtf8(c.target));
    std::filesystem::remove_all(root.Map(u"C:\\Pkg\\tree"));
    std::filesystem::remove_all(root.Map(u"C:\\Target"));
    root.WriteFile(u"C:\\Pkg\\tree\\" + std::u16string(c.source), "new");
    const std::u16string target = u"C:\\Target\\" + std::u16string(c.target);
    root.WriteFile(target, "old");
    {
      FileInUse busy(target);
      EXPECT_EQ(Install(std::string(kFolders) +
                        "[SourcePath]\nT = C:\\Pkg\\tree\n[Install]\nCopyDirs = T\n[T]\n*.*\n"),
                1);
    }
    EXPECT_EQ(statuses.back(), (Status{kKindFileCopied, 0, u"C:\\Target\\" + std::u16string(c.source)}));
    EXPECT_EQ(restarts, std::vector<int64_t>{kRestartNeeded});
    EXPECT_EQ(Read(target), "old") << "replaced only at the restart";
    bool replaced_at_restart = false;
    for (const auto& [from, to] : PendingRestartOperations())
      replaced_at_restart =
          replaced_at_restart || EqualsNoCase(to, target) || EqualsNoCase(to, u"!" + target);
    EXPECT_TRUE(replaced_at_restart);
  }
}

TEST_F(FileVerbs, CopyDirsFromAZipKeepsItsFoldersInsideTheTarget) {
  std::filesystem::create_directories(root.Map(u"C:\\Pkg"));
  ASSERT_TRUE(zr::testing::WriteZip(root.Map(u"C:\\Pkg\\data.zip"),
                                    {{"top.txt", "top"}, {"sub/dir/deep.txt", "deep"},
                                     {"../escape.txt", "no"}, {"Straße/ü.txt", "umlaut", 0, true}}));
  Install(std::string(kFolders) + "[SourcePath]\nZ = C:\\Pkg\\data.zip\n[Install]\nCopyDirs = Z\n[Z]\n*.*\n");
  EXPECT_EQ(Read(u"C:\\Target\\top.txt"), "top");
  EXPECT_EQ(Read(u"C:\\Target\\sub\\dir\\deep.txt"), "deep");
  EXPECT_EQ(Read(u"C:\\Target\\Straße\\ü.txt"), "umlaut");
  EXPECT_FALSE(Exists(u"C:\\escape.txt"));
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), Status{kKindFileCopied, 0, u"Straße\\ü.txt"}) != statuses.end());
  // One named entry only, found without regard to case.
  std::filesystem::remove_all(root.Map(u"C:\\Target"));
  Install(std::string(kFolders) + "[SourcePath]\nZ = C:\\Pkg\\data.zip\n[Install]\nCopyDirs = Z\n[Z]\nSUB\\DIR\\DEEP.TXT\n");
  EXPECT_TRUE(Exists(u"C:\\Target\\sub\\dir\\deep.txt"));
  EXPECT_FALSE(Exists(u"C:\\Target\\top.txt"));
}

// A folder another user owns keeps what it holds: a file named as a temporary there is theirs.
TEST_F(FileVerbs, TemporariesOfAnInterruptedCopyGoUnlessSomeoneHoldsThem) {
  struct Case {
    const char* name;
    uid_t owner;  // of the folder and its files
    bool swept;
  };
  const Case cases[] = {
      {"the run's own folder", 0, true},
      {"another user's folder", 65534, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    std::filesystem::remove_all(root.Map(u"C:\\Target"));
    for (const char16_t* file : zr::testing::Rows({u"C:\\Target\\.zr-0123456789abcdef",
                                                     u"C:\\Target\\.zr-fedcba9876543210",
                                                     u"C:\\Target\\.zr-notatemporary"})) {
      root.WriteFile(file, "half");
      ASSERT_EQ(chown(root.Map(file).c_str(), c.owner, c.owner), 0);
    }
    ASSERT_EQ(chown(root.Map(u"C:\\Target").c_str(), c.owner, c.owner), 0);
    std::ifstream held(root.Map(u"C:\\Target\\.zr-fedcba9876543210"));
    EXPECT_EQ(RemoveDeadTemporaries(u"C:\\Target"), c.swept ? 1 : 0);
    EXPECT_NE(Exists(u"C:\\Target\\.zr-0123456789abcdef"), c.swept);
    EXPECT_TRUE(Exists(u"C:\\Target\\.zr-fedcba9876543210"));
    EXPECT_TRUE(Exists(u"C:\\Target\\.zr-notatemporary"));
  }
}

}  // namespace
}  // namespace zr::installer::engine::testing
