/*
 * Checks the shutdown privilege, the record of restart requests and the file operations put off to
 * a restart. The usual path is to build files in a fresh machine root, queue operations with
 * MoveFileAtRestart, change the layout or its owners where the case needs it, then call
 * PerformRestart and compare the disk and the skipped list. Queue and records belong to the root,
 * so each table row makes its own. Skipped operations do not make PerformRestart fail; they show
 * up only in the list it fills.
 */
#include "platform/power/power.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// A file that cannot be opened reads as an empty string, so deletions are checked with exists()
// and not with this.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through the privilege's states in order: withheld, where enabling and restarting both fail,
// then given back and enabled, where requests are accepted and recorded.
TEST(Power, RestartNeedsTheShutdownPrivilegeEnabled) {
  testing::FreshMachineRoot root;
  ASSERT_TRUE(WithholdPrivilege(kSeShutdownPrivilege));
  // The lower-case name must still find the privilege: the answer is that it is not held, not that
  // it is unknown, which is the other error checked further down.
  EXPECT_EQ(EnablePrivilege(u"seshutdownprivilege"), kErrorNotAllAssigned);
  EXPECT_FALSE(IsPrivilegeEnabled(kSeShutdownPrivilege));
  EXPECT_EQ(ExitWindows(kEwxReboot, 0), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_TRUE(RecordedExitWindows().empty()) << "a refused request is not recorded";

  // Passing false gives the privilege back but does not enable it; the next call does that.
  ASSERT_TRUE(WithholdPrivilege(kSeShutdownPrivilege, false));
  EXPECT_EQ(EnablePrivilege(kSeShutdownPrivilege), ERROR_SUCCESS);
  EXPECT_TRUE(IsPrivilegeEnabled(u"SESHUTDOWNPRIVILEGE"));
  EXPECT_EQ(EnablePrivilege(u"SeNoSuchPrivilege"), kErrorNoSuchPrivilege);
  // The privilege is enabled by now, so this refusal is about the flags alone.
  EXPECT_EQ(ExitWindows(0x40, 0), ERROR_INVALID_FLAGS);
  EXPECT_EQ(ExitWindows(kEwxReboot | kEwxForce, 0x80020002), ERROR_SUCCESS);
  EXPECT_EQ(ExitWindows(kEwxLogoff, 0), ERROR_SUCCESS);

  const std::vector<ExitWindowsRecord> records = RecordedExitWindows();
  // Four requests were made: one refused for the privilege, one for its flags and two accepted.
  // Only the accepted ones are recorded, in the order of the calls.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].flags, kEwxReboot | kEwxForce);
  EXPECT_EQ(records[0].reason, 0x80020002u);
  EXPECT_EQ(records[0].process_id, static_cast<uint32_t>(getpid()));
  EXPECT_FALSE(records[0].program.empty());
  EXPECT_EQ(records[1].flags, kEwxLogoff);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "Windows/System32/config/zrpower/exitwindows.txt"))
      << "recorded under the machine root";
}

// A boot carries out the operations put off to it, in order, and forgets them.
TEST(Power, PerformRestartDoesAndClearsThePendingOperations) {
  testing::FreshMachineRoot root;
  const auto gone = root.WriteFile(u"C:\\Program Files\\Oramek\\Grüße\\in use.dll", "old");
  const auto staged = root.WriteFile(u"C:\\ProgramData\\Temp\\QVR1.TMP", "new");
  const auto replaced = root.WriteFile(u"C:\\Windows\\System32\\zrport.dll", "old");
  const auto kept_target = root.WriteFile(u"C:\\Data\\target.txt", "target");
  std::filesystem::create_directories(root.Map(u"C:\\Program Files\\Oramek\\Empty"));
  root.WriteFile(u"C:\\Program Files\\Oramek\\Full\\x.txt", "x");
  std::filesystem::create_symlink(kept_target, root.path() / "Data" / "link.txt");

  // The operations that cannot be done, on the folder Full and on the missing file, stand fourth
  // and sixth, with the link's deletion between them. That deletion must still happen, so one
  // skipped operation may not stop those after it. An empty target means deletion.
  const std::pair<const char16_t*, const char16_t*> operations[] = {
      {u"C:\\Program Files\\Oramek\\Grüße\\in use.dll", u""},
      {u"C:\\ProgramData\\Temp\\QVR1.TMP", u"C:\\Windows\\System32\\zrport.dll"},
      {u"C:\\Program Files\\Oramek\\Empty", u""},
      {u"C:\\Program Files\\Oramek\\Full", u""},
      {u"C:\\Data\\link.txt", u""},
      {u"C:\\Missing\\a.dll", u""},
  };
  for (const auto& [from, to] : zr::testing::Rows(operations))
    ASSERT_EQ(MoveFileAtRestart(from, to), ERROR_SUCCESS);
  // ExitWindows refuses a restart without this. The request is recorded so that the check for
  // empty records after the restart has something to prove.
  ASSERT_EQ(EnablePrivilege(kSeShutdownPrivilege), ERROR_SUCCESS);
  ASSERT_EQ(ExitWindows(kEwxReboot, 0), ERROR_SUCCESS);

  std::vector<std::u16string> skipped;
  EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_EQ(Read(replaced), "new");
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Program Files\\Oramek\\Empty")));
  EXPECT_TRUE(std::filesystem::exists(root.Map(u"C:\\Program Files\\Oramek\\Full\\x.txt")))
      << "a folder that is not empty stays";
  EXPECT_FALSE(std::filesystem::is_symlink(root.path() / "Data" / "link.txt"));
  EXPECT_EQ(Read(kept_target), "target") << "a link goes as a link";
  // Skipped operations are reported by their source path, in queue order: the fourth and the sixth
  // of the six.
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(U8(skipped[0]), "C:\\Program Files\\Oramek\\Full");
  EXPECT_EQ(U8(skipped[1]), "C:\\Missing\\a.dll");

  // Skipped operations are forgotten too; they are not kept for another restart.
  EXPECT_TRUE(PendingRestartOperations().empty());
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", kKeyRead, &key),
            ERROR_SUCCESS);
  RegValue value;
  // The registry value itself must be gone, not merely left empty.
  EXPECT_EQ(key.QueryValue(u"PendingFileRenameOperations", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RecordedExitWindows().empty());
  EXPECT_EQ(PerformRestart(), ERROR_SUCCESS) << "a restart with nothing pending";
}

// A folder on the way swapped for a link to System32 after an operation was put off: the restart
// opens each path afresh, skips the operation and reports it, and System32 keeps its files. Without
// the swap the same operation is done.
TEST(Power, PerformRestartSkipsAnOperationWhosePathNowPassesALink) {
  struct Case {
    const char* what;
    const char16_t* from;
    const char16_t* to;
    const char* moved;  // what the target holds afterwards
  };
  // The rows put the swapped folder on either side of an operation: the path deleted, the source
  // of a move, or its target.
  const Case cases[] = {
      {"file deletion", u"C:\\ProgramData\\Pkg\\zrstm.dll", u"", ""},
      {"folder deletion", u"C:\\ProgramData\\Pkg\\cache", u"", ""},
      {"replacement from the folder", u"C:\\ProgramData\\Pkg\\zrstm.dll",
       u"C:\\Program Files\\Grüße\\zrstm.dll", "package"},
      {"replacement into the folder", u"C:\\ProgramData\\Stage\\new.dll", u"!C:\\ProgramData\\Pkg\\zrstm.dll",
       "new"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    for (const bool swapped : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(c.what) + (swapped ? ", folder swapped" : ", sound layout"));
      testing::FreshMachineRoot root;
      root.WriteFile(u"C:\\ProgramData\\Pkg\\zrstm.dll", "package");
      std::filesystem::create_directories(root.Map(u"C:\\ProgramData\\Pkg\\cache"));
      root.WriteFile(u"C:\\ProgramData\\Stage\\new.dll", "new");
      root.WriteFile(u"C:\\Program Files\\Grüße\\zrstm.dll", "old");
      // System32 holds the same names as Pkg, a file zrstm.dll and an empty folder cache. An
      // operation that followed the link would therefore delete, move or overwrite one of them,
      // and the checks after the restart would see it.
      const auto system_file = root.WriteFile(u"C:\\Windows\\System32\\zrstm.dll", "system");
      const auto system_folder = root.Map(u"C:\\Windows\\System32");
      std::filesystem::create_directories(system_folder / "cache");
      ASSERT_EQ(MoveFileAtRestart(c.from, c.to), ERROR_SUCCESS);
      const auto pkg = root.Map(u"C:\\ProgramData\\Pkg");
      // The swap comes after the operation is queued, so the queued path was sound when it was
      // recorded. The old folder is moved aside to free its name for the link.
      if (swapped) {
        std::filesystem::rename(pkg, pkg.parent_path() / "Pkg.away");
        std::filesystem::create_directory_symlink(system_folder, pkg);
      }

      std::vector<std::u16string> skipped;
      EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
      EXPECT_EQ(Read(system_file), "system");
      EXPECT_TRUE(std::filesystem::is_directory(system_folder / "cache"));
      if (swapped) {
        ASSERT_EQ(skipped.size(), 1u);
        // The source is reported even when the link lies on the target's path, as in the last row.
        EXPECT_EQ(skipped[0], c.from);
        continue;
      }
      EXPECT_TRUE(skipped.empty());
      EXPECT_FALSE(std::filesystem::exists(root.Map(c.from)));
      // The leading '!' is a mark on the target and not part of its path, so it is dropped before
      // mapping: "!C:\ProgramData\Pkg\zrstm.dll" is read at "C:\ProgramData\Pkg\zrstm.dll". A
      // deletion has an empty target and nothing to read.
      const std::u16string to = c.to[0] == u'!' ? std::u16string(c.to + 1) : std::u16string(c.to);
      if (!to.empty()) {
        EXPECT_EQ(Read(root.Map(to)), c.moved);
      }
    }
  }
}

// The list holds paths: what lies at a recorded name in a folder another user owns may be theirs by
// now, so the restart leaves every operation there (and another user's empty folder in the run's
// own), and reports it; the same operations in the run's own folders are done.
TEST(Power, PerformRestartLeavesWhatLiesInAnotherUsersFolder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  // Only the number matters, as lchown needs no account of that id. It must differ from the run's
  // own user, which is root here.
  constexpr uid_t kOther = 4323;
  struct Case {
    const char* what;
    const char16_t* from;
    const char16_t* to;
    const char16_t* theirs;  // what another user holds on the other rows
    const char16_t* seen;    // what the row reads afterwards
    const char* done;        // ... once the operation was done ("" gone)
    const char* left;        // ... where it was left ("" a folder)
  };
  // In the second row only the cache folder changes hands and Pkg stays the run's own, so there
  // the owner of the folder to be deleted decides. In the other rows Pkg and all it holds change
  // hands.
  const Case cases[] = {
      {"file deletion", u"C:\\ProgramData\\Pkg\\zrstm.dll", u"", u"C:\\ProgramData\\Pkg",
       u"C:\\ProgramData\\Pkg\\zrstm.dll", "", "package"},
      {"deletion of an empty folder", u"C:\\ProgramData\\Pkg\\cache", u"", u"C:\\ProgramData\\Pkg\\cache",
       u"C:\\ProgramData\\Pkg\\cache", "", ""},
      {"replacement from the folder", u"C:\\ProgramData\\Pkg\\zrstm.dll",
       u"C:\\Program Files\\Grüße\\zrstm.dll", u"C:\\ProgramData\\Pkg",
       u"C:\\Program Files\\Grüße\\zrstm.dll", "package", "old"},
      {"replacement into the folder", u"C:\\ProgramData\\Stage\\new.dll", u"!C:\\ProgramData\\Pkg\\zrstm.dll",
       u"C:\\ProgramData\\Pkg", u"C:\\ProgramData\\Pkg\\zrstm.dll", "new", "package"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    for (const bool theirs : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(c.what) + (theirs ? ", another user's" : ", the run's own"));
      testing::FreshMachineRoot root;
      root.WriteFile(u"C:\\ProgramData\\Pkg\\zrstm.dll", "package");
      std::filesystem::create_directories(root.Map(u"C:\\ProgramData\\Pkg\\cache"));
      root.WriteFile(u"C:\\ProgramData\\Stage\\new.dll", "new");
      root.WriteFile(u"C:\\Program Files\\Grüße\\zrstm.dll", "old");
      ASSERT_EQ(MoveFileAtRestart(c.from, c.to), ERROR_SUCCESS);
      // Ownership changes after queueing, so the restart has to look at the owner it finds then.
      if (theirs) {
        const std::filesystem::path top = root.Map(c.theirs);
        ASSERT_EQ(::lchown(top.c_str(), kOther, kOther), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
          ASSERT_EQ(::lchown(entry.path().c_str(), kOther, kOther), 0);
      }

      std::vector<std::u16string> skipped;
      EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
      EXPECT_EQ(skipped, theirs ? std::vector<std::u16string>{c.from} : std::vector<std::u16string>{});
      const std::filesystem::path seen = root.Map(c.seen);
      const char* expected = theirs ? c.left : c.done;
      // An empty expectation stands for a different state on each side: gone when the operation
      // was done, a folder still there when it was left. For the cache row both are empty, so
      // exists() must be false in the run's own layout and true in the other user's. The file
      // deletion comes here only when done; when left, its text "package" is compared.
      if (*expected == '\0') {
        EXPECT_EQ(std::filesystem::exists(seen), theirs);
      } else {
        EXPECT_EQ(Read(seen), expected);
      }
    }
  }
}

// A trusted user's sticky folder (root's 1777 C:\Shared) takes the run's folders on every road, and
// nobody else may move or remove them there: the run's own empty folder put off to the restart goes
// at the restart, as a folder step removes it now. Another user's folder there stays, and so does a
// file at a name there, which may be anybody's by now.
TEST(Power, PerformRestartRemovesTheRunsOwnFolderInATrustedUsersStickyFolder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  constexpr uid_t kOther = 4323;
  struct Case {
    const char* what;
    mode_t shared_mode;
    const char16_t* from;
    uid_t owner;  // of `from`
    bool done;
  };
  // The first two rows differ only in the mode of Shared, the second and third only in the owner
  // of Pkg. The last has the run's own user as owner and is still left, because it is a file and
  // not a folder.
  const Case cases[] = {
      {"the run's own empty folder in root's own folder", 0755, u"C:\\Shared\\Pkg", 0, true},
      {"the run's own empty folder in root's sticky folder", 01777, u"C:\\Shared\\Pkg", 0, true},
      {"another user's empty folder in root's sticky folder", 01777, u"C:\\Shared\\Pkg", kOther, false},
      {"a file in root's sticky folder", 01777, u"C:\\Shared\\zr.inf", 0, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    testing::FreshMachineRoot root;
    std::filesystem::create_directories(root.Map(u"C:\\Shared\\Pkg"));
    root.WriteFile(u"C:\\Shared\\zr.inf", "package");
    const std::filesystem::path path = root.Map(c.from);
    // Set by chmod once the folder exists, because the mode it is created with depends on the
    // umask and has no sticky bit.
    ASSERT_EQ(::chmod(root.Map(u"C:\\Shared").c_str(), c.shared_mode), 0);
    ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(MoveFileAtRestart(c.from, u""), ERROR_SUCCESS);

    std::vector<std::u16string> skipped;
    EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
    // The path and the report must agree: a removed folder is not listed, and what stays is listed
    // exactly once by its Windows path.
    EXPECT_EQ(std::filesystem::exists(path), !c.done);
    EXPECT_EQ(skipped, c.done ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.from});
  }
}

}  // namespace
}  // namespace zr
