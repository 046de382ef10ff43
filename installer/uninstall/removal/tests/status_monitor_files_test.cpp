#include "installer/uninstall/removal/status_monitor_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "installer/common/debug_log.h"
#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kFolder3[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StatusMonitorFiles : public ::testing::Test {
 protected:
  StatusMonitorFiles() {
    monitor_ = root.WriteFile(std::u16string(kFolder3) + u"ZRSTM.dll", "monitor");
    ui_ = root.WriteFile(std::u16string(kFolder3) + u"zrstmüi.exe", "ui");
    root.WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\evil.dll", "outside 3");
  }
  std::filesystem::path List() const { return root.Map(RezovuDidozodBackupFolder() + u"\\RezovuDidozod.lst"); }

  testing::FreshMachineRoot root;
  std::filesystem::path monitor_, ui_;
};

TEST_F(StatusMonitorFiles, FilesTheDriverRemovalTookComeBack) {
  auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll#zrstmüi.exe#missing.dll#..\\evil.dll",
                                                         u"Windows x64");
  ASSERT_EQ(copies.size(), 2u) << "only present files, and names only";
  EXPECT_TRUE(std::filesystem::exists(List())) << "listed beside the copies until restored";
  std::filesystem::remove(monitor_);  // the driver removal took this one
  std::ofstream(ui_) << "replaced";   // and left this one
  RestoreRezovuDidozodFiles(&copies);
  EXPECT_EQ(Read(monitor_), "monitor");
  EXPECT_EQ(Read(ui_), "replaced") << "a file still there is not overwritten";
  EXPECT_TRUE(copies.empty());
  EXPECT_FALSE(std::filesystem::exists(List()));
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root.Map(RezovuDidozodBackupFolder())))
    left += entry.path().filename().string().rfind("TMP", 0) == 0;
  EXPECT_EQ(left, 0u) << "every copy is deleted";
}

TEST_F(StatusMonitorFiles, ALaterRunRestoresWhatAnEndedRunLeft) {
  const auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll#zrstmüi.exe", u"Windows x64");
  ASSERT_EQ(copies.size(), 2u);
  std::filesystem::remove(monitor_);
  std::filesystem::remove(ui_);
  // The run ends here without restoring; the next one starts with the leftovers.
  RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll#zrstmüi.exe");
  EXPECT_EQ(Read(monitor_), "monitor");
  EXPECT_EQ(Read(ui_), "ui");
  EXPECT_FALSE(std::filesystem::exists(List()));
}

TEST_F(StatusMonitorFiles, ACopyThatCannotGoBackStaysListedForTheNextRun) {
  auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
  ASSERT_EQ(copies.size(), 1u);
  const std::filesystem::path copy = root.Map(copies[0].copy);
  const std::string line = U8(copies[0].copy);
  std::filesystem::remove(monitor_);
  std::filesystem::create_directory(monitor_);  // a folder in the file's place: the copy-back fails
  RestoreRezovuDidozodFiles(&copies);
  EXPECT_EQ(Read(copy), "monitor") << "the only copy is kept";
  EXPECT_NE(Read(List()).find(line), std::string::npos) << "and so is its line";
  std::filesystem::remove(monitor_);
  RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll");
  EXPECT_EQ(Read(monitor_), "monitor") << "the next run puts it back";
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(List()));
}

TEST_F(StatusMonitorFiles, NothingIsCopiedWithoutANamedFile) {
  EXPECT_TRUE(BackupRezovuDidozodFilesFromDriverFolder(u"", u"Windows x64").empty());
  EXPECT_TRUE(BackupRezovuDidozodFilesFromDriverFolder(u"none.dll", u"").empty());
  RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll");
  EXPECT_EQ(Read(monitor_), "monitor");
}

TEST_F(StatusMonitorFiles, TheCopiesLiveInAFolderOfThisUserAlone) {
  const std::u16string backup = RezovuDidozodBackupFolder();
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(backup, u"C:\\ProgramData\\temp") << "not the folder anyone may write in";
  struct stat info {};
  ASSERT_EQ(lstat(root.Map(backup).c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 077, 0u);
  // A folder of that name that others may enter is not taken: the protected one is.
  chmod(root.Map(backup).c_str(), 0777);
  EXPECT_EQ(RezovuDidozodBackupFolder(), u"C:\\Windows\\RezovuDidozod");
  const auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].copy.rfind(u"C:\\Windows\\RezovuDidozod\\", 0), 0u);
}

// Between the backup and the restore the owner of the temp folder swaps our backup folder, or a
// file appears at a copy's name: the restore reads only the copies the backup made, through the
// folder it held, and writes nothing else into the driver folder.
TEST_F(StatusMonitorFiles, TheRestoreGivesBackOnlyTheCopyTheBackupMade) {
  struct Case {
    const char* what;
    void (*tamper)(const std::filesystem::path& backup, const std::string& copy_name);
    const char* restored;  // what the driver folder holds afterwards ("" for nothing)
  } cases[] = {
      {"untouched", [](const std::filesystem::path&, const std::string&) {}, "monitor"},
      {"folder renamed away, another in its place",
       [](const std::filesystem::path& backup, const std::string& copy_name) {
         std::filesystem::rename(backup, backup.parent_path() / "away");
         std::filesystem::create_directory(backup);
         std::ofstream(backup / copy_name) << "planted";
       },
       "monitor"},
      {"folder renamed away, a link to another user's folder in its place",
       [](const std::filesystem::path& backup, const std::string& copy_name) {
         const std::filesystem::path theirs = backup.parent_path() / "Grüße";
         std::filesystem::create_directory(theirs);
         std::ofstream(theirs / copy_name) << "planted";
         std::filesystem::rename(backup, backup.parent_path() / "away");
         std::filesystem::create_directory_symlink(theirs, backup);
       },
       "monitor"},
      {"another file at the copy's name",
       [](const std::filesystem::path& backup, const std::string& copy_name) {
         std::filesystem::remove(backup / copy_name);
         std::ofstream(backup / copy_name) << "planted";
       },
       ""},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root.Map(u"C:\\ProgramData\\temp"));
    std::ofstream(monitor_) << "monitor";
    auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
    ASSERT_EQ(copies.size(), 1u);
    const std::filesystem::path backup = root.Map(RezovuDidozodBackupFolder());
    std::filesystem::remove(monitor_);  // the driver removal took it
    c.tamper(backup, root.Map(copies[0].copy).filename().string());
    RestoreRezovuDidozodFiles(&copies);
    EXPECT_EQ(std::filesystem::exists(monitor_) ? Read(monitor_) : "", c.restored);
  }
}

// The temp folder that holds ours: one that another user may rename entries of is refused.
TEST_F(StatusMonitorFiles, ATempFolderOthersMayRenameInIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign_owner;  // needs root to set up
    bool taken;
  } cases[] = {
      {"ours, closed to others", 0755, false, true},
      {"open to everyone's renames", 0777, false, false},
      {"open to everyone, sticky", 01777, false, true},
      {"another user's", 0755, true, false},
  };
  const std::filesystem::path temp = root.Map(u"C:\\ProgramData\\temp");
  zr::testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    if (c.foreign_owner && geteuid() != 0) {
      left_out.Add(c.what, "needs root to give the folder to another user (CI runs as root)");
      continue;
    }
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    ASSERT_EQ(chmod(temp.c_str(), c.mode), 0);
    if (c.foreign_owner) {
      ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(RezovuDidozodBackupFolder(),
              c.taken ? u"C:\\ProgramData\\temp\\RezovuDidozod" : u"C:\\Windows\\RezovuDidozod");
    EXPECT_EQ(BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64").size(), 1u)
        << "a refused folder sends the copies to the protected one";
  }
  // The rows that ran have had their say; a failure among them stays a failure.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// Another user made the shared temp folder first: the copies go to the uninstaller's own folder in
// the Windows folder, where only administrators write, and come back from there, in this run or,
// when it ended before, in the next one. When that folder is refused too (a file or a folder of
// another user in its place), nothing is copied and the caller hears so. Needs root to give the
// temp folder to another user.
TEST_F(StatusMonitorFiles, ARefusedSharedFolderKeepsTheCopiesInTheProtectedOne) {
  namespace fs = std::filesystem;
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make the temp folder another user's";
  const fs::path temp = root.Map(u"C:\\ProgramData\\temp");
  const fs::path protected_folder = root.Map(u"C:\\Windows\\RezovuDidozod");
  const struct {
    const char* what;
    void (*plant)(const fs::path& protected_folder);
    bool backed_up;
  } cases[] = {
      {"a sound Windows folder", [](const fs::path&) {}, true},
      {"a file in the protected folder's place",
       [](const fs::path& folder) { std::ofstream(folder) << "in the way"; }, false},
      {"another user's folder in its place",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       },
       false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    for (const bool next_run : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(next_run ? "restored by the next run" : "restored by this run");
      fs::remove_all(temp);
      fs::remove_all(protected_folder);
      fs::create_directories(temp);
      ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
      c.plant(protected_folder);
      std::ofstream(monitor_) << "monitor";
      std::ofstream(ui_) << "ui";
      bool complete = false;
      auto copies =
          BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll#zrstmüi.exe", u"Windows x64", &complete);
      EXPECT_EQ(complete, c.backed_up);
      ASSERT_EQ(copies.size(), c.backed_up ? 2u : 0u);
      if (!c.backed_up)
        continue;
      EXPECT_TRUE(fs::is_empty(temp)) << "nothing goes into another user's folder";
      struct stat info {};
      ASSERT_EQ(lstat(protected_folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, geteuid());
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      fs::remove(monitor_);  // the driver removal took both
      fs::remove(ui_);
      if (next_run)
        RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll#zrstmüi.exe");
      else
        RestoreRezovuDidozodFiles(&copies);
      EXPECT_EQ(Read(monitor_), "monitor");
      EXPECT_EQ(Read(ui_), "ui");
      EXPECT_TRUE(fs::is_empty(protected_folder)) << "copies and list are gone once restored";
    }
  }
}

// Lines of the leftover list that would make the uninstaller write or delete what it never backed
// up: each is refused, logged and dropped, and the one line of ours is still restored.
TEST_F(StatusMonitorFiles, OnlyListedPairsOfOurOwnAreRestored) {
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &key);
  key.SetDword(u"Debug", 1);
  installer::InitDebugLog(u"deployer", 0);
  DebugCapture log;
  const std::u16string backup = RezovuDidozodBackupFolder();
  ASSERT_FALSE(backup.empty());
  const std::filesystem::path planted = root.WriteFile(backup + u"\\TMP0001.tmp", "planted");
  const std::filesystem::path bystander = root.WriteFile(u"C:\\Users\\Public\\keep.txt", "keep");
  root.WriteFile(u"C:\\ProgramData\\temp\\TMP0002.tmp", "planted");
  const std::u16string ours = backup + u"\\TMP0003.tmp";
  root.WriteFile(ours, "monitor");
  std::filesystem::remove(monitor_);
  std::filesystem::remove(ui_);
  const std::u16string list[][2] = {
      {u"C:\\Windows\\System32\\planted.dll", backup + u"\\TMP0001.tmp"},  // not a file of ours
      {u"C:\\Windows\\System32\\ZRSTM.dll", backup + u"\\TMP0001.tmp"},    // ours by name only
      {std::u16string(kFolder3) + u"zrstmüi.exe", backup + u"\\TMP0001.tmp"},  // not named in the text
      {std::u16string(kFolder3) + u"..\\..\\planted.dll", backup + u"\\TMP0001.tmp"},
      {std::u16string(kFolder3) + u"ZRSTM.dll", u"C:\\Users\\Public\\keep.txt"},  // a copy not in our folder
      {std::u16string(kFolder3) + u"ZRSTM.dll", u"C:\\ProgramData\\temp\\TMP0002.tmp"},
      {std::u16string(kFolder3) + u"ZRSTM.dll", backup + u"\\..\\TMP0002.tmp"},
      {std::u16string(kFolder3) + u"ZRSTM.dll", ours},  // the one pair of ours
  };
  std::string text;
  for (const auto& line : zr::testing::Steps(list))
    text += U8(line[0]) + "\t" + U8(line[1]) + "\n";
  std::ofstream(List()) << text;

  RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll");
  EXPECT_EQ(Read(monitor_), "monitor") << "our own pair is restored";
  EXPECT_FALSE(std::filesystem::exists(root.Map(ours)));
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Windows\\System32\\planted.dll")));
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Windows\\System32\\ZRSTM.dll")));
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Windows\\System32\\spool\\drivers\\planted.dll")));
  EXPECT_FALSE(std::filesystem::exists(ui_)) << "a file the text does not name is not put back";
  EXPECT_EQ(Read(bystander), "keep") << "a copy outside our folder is never deleted";
  EXPECT_EQ(Read(planted), "planted");
  EXPECT_TRUE(std::filesystem::exists(root.Map(u"C:\\ProgramData\\temp\\TMP0002.tmp")));
  size_t refused = 0;
  for (const std::string& line : log.Lines()) refused += line.find("Refused status-monitor backup line") != std::string::npos;
  EXPECT_EQ(refused, 7u);
  EXPECT_FALSE(std::filesystem::exists(List())) << "refused lines are not kept for the next run";
  installer::ResetDebugLog();
}

// The retained monitor comes back with the bits it had, whatever the backup's own (the uninstaller's
// alone) and whatever the umask of the run that restores it; a bit beyond 0777 never comes back.
// Both the restore right after the removal and the restore of a later run, from the list.
TEST_F(StatusMonitorFiles, TheRestoreGivesBackTheBitsTheFileHad) {
  const struct {
    mode_t had;
    mode_t back;
  } cases[] = {{0755, 0755}, {0644, 0644}, {0750, 0750}, {04755, 0755}};
  const mode_t old_umask = umask(077);
  for (const auto& c : zr::testing::Rows(cases)) {
    for (const bool later_run : zr::testing::Rows({false, true})) {
      ASSERT_EQ(chmod(monitor_.c_str(), c.had), 0);
      auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
      ASSERT_EQ(copies.size(), 1u);
      std::filesystem::remove(monitor_);
      if (later_run)
        RestoreLeftoverRezovuDidozodFiles(u"ZRSTM.dll");
      else
        RestoreRezovuDidozodFiles(&copies);
      struct stat info {};
      ASSERT_EQ(lstat(monitor_.c_str(), &info), 0) << std::oct << c.had;
      EXPECT_EQ(info.st_mode & 07777, c.back) << std::oct << c.had << (later_run ? ", a later run" : "");
      EXPECT_EQ(Read(monitor_), "monitor");
    }
  }
  umask(old_umask);
}

}  // namespace
}  // namespace zr::sweeper
