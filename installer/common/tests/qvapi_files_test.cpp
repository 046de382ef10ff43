#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/tests/szdd_bytes.h"
#include "installer/common/uninstinfo.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/power/power.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

class QvapiFiles : public ::testing::Test {
 protected:
  bool Exists(std::u16string_view path) { return std::filesystem::exists(root_.Map(path)); }
  std::string Contents(std::u16string_view path) {
    std::ifstream file(root_.Map(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  testing::FreshMachineRoot root_;
  QVAPI api_;
};

TEST_F(QvapiFiles, FileTests) {
  root_.WriteFile(u"C:\\Drv\\a.in_", "packed");
  root_.WriteFile(u"C:\\Drv\\b.txt", std::string("hello\0world", 11));
  EXPECT_FALSE(api_.FileExists(u"C:\\Drv\\a.inf", false));
  EXPECT_TRUE(api_.FileExists(u"C:\\Drv\\a.inf", true)) << "the compressed form counts";
  EXPECT_EQ(QVAPI::GetFileSize(u"C:\\Drv\\b.txt"), 11);
  EXPECT_EQ(QVAPI::GetFileSize(u"C:\\Drv\\none"), 0);
  EXPECT_TRUE(api_.FileContainsText(u"C:\\Drv\\b.txt", u"ell"));
  EXPECT_FALSE(api_.FileContainsText(u"C:\\Drv\\b.txt", u"world")) << "the text ends at the first zero byte";
  root_.WriteFile(u"C:\\Drv\\c.txt", std::string("hello\0world", 11));
  EXPECT_TRUE(QVAPI::CompareFiles(u"C:\\Drv\\b.txt", u"C:\\Drv\\c.txt"));
  EXPECT_FALSE(QVAPI::CompareFiles(u"C:\\Drv\\b.txt", u"C:\\Drv\\a.in_"));
  EXPECT_FALSE(QVAPI::CompareFiles(u"C:\\Drv\\b.txt", u"C:\\Drv")) << "a folder is no file, and no failure";
  EXPECT_FALSE(api_.FileContainsText(u"C:\\Drv", u"x"));

  // The text is looked for in the system's ANSI code page, also by an object serving a language of
  // another code page.
  root_.WriteFile(u"C:\\Drv\\oem1.inf", "[Models]\r\n\"B\xFCro Laser\"=Install\r\n");  // 1252
  QVAPI russian;
  russian.code_page = 1251;
  EXPECT_TRUE(russian.FileContainsText(u"C:\\Drv\\oem1.inf", u"B\u00fcro Laser"));
}

TEST_F(QvapiFiles, CreateDirectoryMakesEveryLevel) {
  EXPECT_EQ(api_.CreateDirectory(u"C:\\A\\B\\"), 1);
  EXPECT_TRUE(Exists(u"C:\\A\\B"));
  EXPECT_EQ(api_.CreateDirectory(u"C:\\A\\B\\C"), 1);
  EXPECT_TRUE(Exists(u"C:\\A\\B\\C"));
  EXPECT_EQ(api_.CreateDirectory(u"nofolder"), 1);
  root_.WriteFile(u"C:\\F", "file");
  EXPECT_EQ(api_.CreateDirectory(u"C:\\F\\G"), 0) << "a file in the way fails";
}

TEST_F(QvapiFiles, DeleteFilePutsFilesInUseOffToTheRestart) {
  EXPECT_EQ(api_.DeleteFile(u"C:\\Missing\\x.dll"), 1);
  EXPECT_EQ(api_.DeleteFile(u"C:\\Windows\\x.dll"), 1);
  root_.WriteFile(u"C:\\App\\free.dll", "x");
  root_.WriteFile(u"C:\\App\\busy.dll", "x");
  EXPECT_EQ(api_.DeleteFile(u"C:\\App\\free.dll"), 1);
  EXPECT_FALSE(Exists(u"C:\\App\\free.dll"));
  FileInUse busy(u"C:\\App\\busy.dll");
  ASSERT_TRUE(busy.valid());
  EXPECT_EQ(api_.DeleteFile(u"C:\\App\\busy.dll"), 2);
  EXPECT_TRUE(Exists(u"C:\\App\\busy.dll"));
  const auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].first, u"C:\\App\\busy.dll");
  EXPECT_EQ(pending[0].second, u"");
  EXPECT_EQ(api_.DeleteFileAfterReboot(u"C:\\App\\other.dll"), 2);
  EXPECT_EQ(PendingRestartOperations().size(), 2u);
  // A file whose folder is missing is recorded too: the restart looks for it through the guard.
  EXPECT_EQ(api_.DeleteFileAfterReboot(u"C:\\App\\Later\\made.dll"), 2);
  ASSERT_EQ(PendingRestartOperations().size(), 3u);
  EXPECT_EQ(PendingRestartOperations()[2].first, u"C:\\App\\Later\\made.dll");
  root_.WriteFile(u"C:\\App\\Later\\made.dll", "made since");
  PerformRestart();
  EXPECT_FALSE(Exists(u"C:\\App\\Later\\made.dll"));
}

// A folder found at a file's path: the file deletion of the records and QVAPI's agree. Both put it
// off to the restart and say so, and the restart removes it only when it is empty by then.
TEST_F(QvapiFiles, AFolderAtAFilesPathIsPutOffByEveryFileDeletion) {
  const struct {
    const char* what;
    int (*run)(const QVAPI& api, const char16_t* path);
  } deletions[] = {
      {"QVAPI", [](const QVAPI& api, const char16_t* path) { return api.DeleteFile(path); }},
      {"records",
       [](const QVAPI&, const char16_t* path) {
         UNINSTINFO records(nullptr, u"VhInst32\\FONTS", u"SOFTWARE\\Oramek Sulve");
         return records.DeleteFile(path);
       }},
  };
  for (const auto& deletion : zr::testing::Rows(deletions)) {
    SCOPED_TRACE(deletion.what);
    std::filesystem::create_directories(root_.Map(u"C:\\App\\empty.dll"));
    root_.WriteFile(u"C:\\App\\full.dll\\keep.txt", "keep");
    EXPECT_EQ(deletion.run(api_, u"C:\\App\\empty.dll"), 2);
    EXPECT_EQ(deletion.run(api_, u"C:\\App\\full.dll"), 2);
    EXPECT_EQ(PendingRestartOperations().size(), 2u);
    ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(u"C:\\App\\empty.dll"));
    EXPECT_EQ(Contents(u"C:\\App\\full.dll\\keep.txt"), "keep");
    std::filesystem::remove_all(root_.Map(u"C:\\App"));
  }
}

TEST_F(QvapiFiles, RemoveDirectoryAllRefusesShortPathsAndKeepsLinkTargets) {
  root_.WriteFile(u"C:\\Keep\\precious.txt", "keep");
  root_.WriteFile(u"C:\\Tree\\a.txt", "a");
  root_.WriteFile(u"C:\\Tree\\Sub\\b.txt", "b");
  std::filesystem::create_directory_symlink(root_.Map(u"C:\\Keep"), root_.Map(u"C:\\Tree\\Sub\\link"));
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\"), 0);
  EXPECT_EQ(api_.RemoveDirectoryAll(u""), 0);
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\Tree"), 1);
  EXPECT_FALSE(Exists(u"C:\\Tree"));
  EXPECT_EQ(Contents(u"C:\\Keep\\precious.txt"), "keep") << "a link out of the tree is not followed";
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\Tree"), 0) << "a missing folder";
}

// Host names holding backslashes: read back as Windows paths they would name other folders. They
// are no names the walk takes: they stay (logged), with the tree's folder that holds them, and the
// rest of the tree goes.
TEST_F(QvapiFiles, RemoveDirectoryAllStaysInItsTree) {
  root_.WriteFile(u"C:\\Windows\\keep.txt", "keep");
  root_.WriteFile(u"C:\\Temp\\x\\Sub\\plain.txt", "x");
  const std::filesystem::path tree = root_.Map(u"C:\\Temp\\x");
  std::filesystem::create_directories(tree / "..\\..\\Windows");
  std::ofstream(tree / "..\\..\\Windows" / "inner.txt") << "x";
  std::ofstream(tree / "..\\..\\Windows\\keep.txt") << "x";
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\Temp\\x"), 1);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tree))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"..\\..\\Windows", "..\\..\\Windows\\keep.txt"}));
  EXPECT_EQ(Contents(u"C:\\Windows\\keep.txt"), "keep");
  ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
  EXPECT_EQ(Contents(u"C:\\Windows\\keep.txt"), "keep");
  EXPECT_TRUE(std::filesystem::is_regular_file(tree / "..\\..\\Windows" / "inner.txt"));
}

// A folder of the tree named "x\..\..\..\Victim" holding a chain deeper than the walk goes: neither the
// walk nor the restart reads that name as a path, so the folder it would name (C:\Victim, empty,
// so that a restart's removal would take it) stays; every folder put off is one of the tree's own.
TEST_F(QvapiFiles, RemoveTreePutsOffOnlyTheTreesOwnFolders) {
  std::filesystem::create_directories(root_.Map(u"C:\\Victim"));
  const std::filesystem::path tree = root_.Map(u"C:\\Temp\\Tree");
  std::filesystem::path chain = tree / "x\\..\\..\\..\\Victim";
  for (int i = 0; i < 140; ++i)
    chain /= "d";
  std::filesystem::create_directories(chain);
  std::filesystem::path plain = tree / "Plain";
  for (int i = 0; i < 70; ++i)
    plain /= "d";
  std::filesystem::create_directories(plain);
  std::ofstream(plain / "deep.txt") << "deep";
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\Temp\\Tree"), 1);
  const auto pending = PendingRestartOperations();
  EXPECT_FALSE(pending.empty()) << "the folders that stay are put off";
  for (const auto& [from, to] : pending) {
    EXPECT_EQ(from.rfind(u"C:\\Temp\\Tree", 0), 0u) << U8(from);
    EXPECT_EQ(from.find(u".."), std::u16string::npos) << U8(from);
  }
  ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(root_.Map(u"C:\\Victim")));
  EXPECT_TRUE(std::filesystem::is_directory(chain));
}

TEST_F(QvapiFiles, RemoveDirectoryAllRefusesEveryDriveAndShareRoot) {
  root_.WriteFile(u"C:\\keep.txt", "keep");
  root_.WriteFile(u"D:\\keep.txt", "keep");
  const std::filesystem::path pc2 = root_.path() / "remote-pc2";
  testing::FreshMachineRoot::LayOut(pc2);
  std::ofstream(pc2 / "keep.txt") << "keep";
  std::filesystem::create_directories(pc2 / "Shares/data");
  std::ofstream(pc2 / "Shares/data/keep.txt") << "keep";
  RegisterRemoteMachine(u"PC2", pc2);
  std::u16string long_name(90, u'\u6F22');
  const std::u16string roots[] = {
      u"C:\\",          u"C:\\.",           u"c:\\Windows\\..", u"C:\\.\\",        u"D:\\.",
      u"D:\\",          u"d:/",             u"\\\\?\\C:\\",      u"\\\\PC2\\C$",     u"\\\\PC2\\C$\\",
      u"\\\\pc2\\c$\\.",  u"\\\\PC2\\data",   u"\\\\PC2\\ADMIN$", u"\\\\localhost\\C$", u"\\\\?\\UNC\\PC2\\C$",
      u"C:\\Temp\\" + long_name,
  };
  for (const auto& path : zr::testing::Rows(roots)) {
    int result = -1;
    EXPECT_NO_THROW(result = api_.RemoveDirectoryAll(path));
    EXPECT_EQ(result, 0) << Utf16ToUtf8(path);
  }
  EXPECT_EQ(Contents(u"C:\\keep.txt"), "keep");
  EXPECT_EQ(Contents(u"D:\\keep.txt"), "keep");
  EXPECT_TRUE(std::filesystem::exists(pc2 / "keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(pc2 / "Shares/data/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(pc2 / "Windows"));
  UnregisterRemoteMachine(u"PC2");
}

TEST_F(QvapiFiles, RemoveDirectoryAllPutsBusyPartsOff) {
  root_.WriteFile(u"C:\\Tree\\busy.dll", "x");
  root_.WriteFile(u"C:\\Tree\\free.dll", "x");
  FileInUse busy(u"C:\\Tree\\busy.dll");
  EXPECT_EQ(api_.RemoveDirectoryAll(u"C:\\Tree"), 1);
  EXPECT_FALSE(Exists(u"C:\\Tree\\free.dll"));
  EXPECT_TRUE(Exists(u"C:\\Tree\\busy.dll"));
  const auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].first, u"C:\\Tree\\busy.dll");
  EXPECT_EQ(pending[1].first, u"C:\\Tree") << "the folder goes after its file";
}

// A deletion refused now because a folder on its way is a link to System32 is never put off to the
// restart: nothing is recorded, the road says it failed, and the restart leaves System32 as it was.
// On plain folders the same deletions of what is in use are put off, and the restart does them.
TEST_F(QvapiFiles, OnlyWhatTheGuardReachesIsPutOffToTheRestart) {
  struct Road {
    const char* what;
    const char16_t* path;
    int (*run)(const QVAPI& api, const char16_t* path);
  } roads[] = {
      {"uninstall record of a file", u"C:\\ProgramData\\Pkg\\font.ttf",
       [](const QVAPI&, const char16_t* path) {
         UNINSTINFO records(nullptr, u"VhInst32\\FONTS", u"SOFTWARE\\Oramek Sulve");
         return records.DeleteFile(path);
       }},
      {"deletion of a file at the restart", u"C:\\ProgramData\\Pkg\\font.ttf",
       [](const QVAPI& api, const char16_t* path) { return api.DeleteFileAfterReboot(path); }},
      {"deletion of a folder at the restart", u"C:\\ProgramData\\Pkg\\cache",
       [](const QVAPI& api, const char16_t* path) { return api.DeleteFileAfterReboot(path); }},
      {"deletion of a file in use", u"C:\\ProgramData\\Pkg\\font.ttf",
       [](const QVAPI& api, const char16_t* path) { return api.DeleteFile(path); }},
  };
  const std::filesystem::path pkg = root_.path() / "ProgramData" / "Pkg";
  const std::filesystem::path system32 = root_.Map(u"C:\\Windows\\System32");
  for (const Road& road : zr::testing::Rows(roads)) {
    for (const bool linked : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(road.what) + (linked ? ", Pkg a link to System32" : ", plain folders"));
      std::filesystem::remove_all(pkg);
      for (const char16_t* file : zr::testing::Steps({u"font.ttf", u"cache\\busy.dll"})) {
        root_.WriteFile(u"C:\\Windows\\System32\\" + std::u16string(file), "system");
        if (!linked) root_.WriteFile(u"C:\\ProgramData\\Pkg\\" + std::u16string(file), "package");
      }
      if (linked) std::filesystem::create_directory_symlink(system32, pkg);
      int result = 0;
      {
        FileInUse busy(u"C:\\ProgramData\\Pkg\\font.ttf");
        result = road.run(api_, road.path);
      }
      const auto pending = PendingRestartOperations();
      ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
      if (!linked) {
        EXPECT_EQ(result, 2);
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].first, road.path);
        continue;
      }
      EXPECT_EQ(result, 0) << "the road says it failed";
      EXPECT_TRUE(pending.empty()) << "nothing is put off";
      EXPECT_TRUE(std::filesystem::is_regular_file(system32 / "font.ttf"));
      EXPECT_TRUE(std::filesystem::is_regular_file(system32 / "cache" / "busy.dll"));
    }
  }
}

// The tree's own folder swapped for a link to System32 while its files are deleted: the folder
// steps after the swap are refused and put nothing off, and System32 keeps its folder.
TEST_F(QvapiFiles, RemoveTreePutsOffNoFolderStepPastASwappedFolder) {
  const std::filesystem::path system32 = root_.Map(u"C:\\Windows\\System32");
  std::filesystem::create_directories(system32 / "cache");
  root_.WriteFile(u"C:\\Tree\\Sub\\cache\\busy.dll", "package");
  const std::filesystem::path sub = root_.path() / "Tree" / "Sub";
  const int removed = RemoveTree(u"C:\\Tree", false, u"QVAPI", [&](std::u16string_view file) {
    const int deleted = api_.DeleteFile(file);
    std::filesystem::rename(sub, root_.path() / "Moved");
    std::filesystem::create_directory_symlink(system32, sub);
    return deleted;
  });
  EXPECT_EQ(removed, 1);
  for (const auto& [from, to] : PendingRestartOperations())
    EXPECT_EQ(from.find(u"C:\\Tree\\Sub"), std::u16string::npos) << U8(from);
  ASSERT_EQ(PerformRestart(), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(system32 / "cache"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "Moved" / "cache" / "busy.dll"));
}

TEST_F(QvapiFiles, CopyFileAndTheInUseReplacement) {
  root_.WriteFile(u"C:\\Src\\new.dll", "new");
  root_.WriteFile(u"C:\\Dst\\old.dll", "old");
  EXPECT_EQ(api_.CopyFile(u"C:\\Src\\new.dll", u"C:\\Dst\\copy.dll", false, false), 1);
  EXPECT_EQ(Contents(u"C:\\Dst\\copy.dll"), "new");
  EXPECT_EQ(api_.CopyFile(u"C:\\Src\\new.dll", u"C:\\Dst\\old.dll", true, false), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(api_.CopyFile(u"C:\\Src\\none.dll", u"C:\\Dst\\x.dll", false, false), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A target in use is replaced at the restart by a copy that waits under a "QVR" name: in the
// all-users application data's "temp" folder while no other user can change it, else in a folder
// beside the target that only its owner can enter. A source present only compressed is expanded
// into the waiting copy as into any target. The temporary folder's own "QVR" name is gone again.
TEST(QvapiInUseCopy, ATargetInUseIsReplacedAtTheRestart) {
  const std::vector<uint8_t> packed = CompressLiterals({'n', 'e', 'w'});
  const struct {
    const char* what;
    const char16_t* source;   // what the package names
    const char16_t* present;  // what is on its disk
    std::string bytes;
    bool temp_open;  // others may write the application data's temp folder
    std::u16string waits_in;
  } rows[] = {
      {"a plain source", u"C:\\Src\\new.dll", u"C:\\Src\\new.dll", "new", false, u"C:\\ProgramData\\temp\\QVR"},
      {"a source present only compressed", u"C:\\Src\\new.dll", u"C:\\Src\\new.dl_",
       std::string(packed.begin(), packed.end()), false, u"C:\\ProgramData\\temp\\QVR"},
      {"a plain source, the temp folder open to others", u"C:\\Src\\new.dll", u"C:\\Src\\new.dll", "new", true,
       u"C:\\Dst\\.zrstage\\QVR"},
      {"a source present only compressed, the temp folder open to others", u"C:\\Src\\new.dll",
       u"C:\\Src\\new.dl_", std::string(packed.begin(), packed.end()), true, u"C:\\Dst\\.zrstage\\QVR"},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    testing::FreshMachineRoot root;
    const QVAPI api;
    const auto contents = [&](std::u16string_view path) {
      std::ifstream file(root.Map(path), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    root.WriteFile(row.present, row.bytes);
    root.WriteFile(u"C:\\Dst\\old.dll", "old");
    const std::filesystem::path temp = root.Map(KnownFolderPath(KnownFolder::kTemp));
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(root.Map(u"C:\\ProgramData\\temp"));
    if (row.temp_open)
      std::filesystem::permissions(root.Map(u"C:\\ProgramData\\temp"), std::filesystem::perms::all);
    InitDebugLog(nullptr, 1);
    DebugCapture capture;
    {
      FileInUse busy(u"C:\\Dst\\old.dll");
      ASSERT_TRUE(busy.valid());
      EXPECT_EQ(api.CopyFile(row.source, u"C:\\Dst\\old.dll", false, false), 0);
      EXPECT_TRUE(api.CopyFileWithErrorHandle(row.source, u"C:\\Dst\\old.dll", false, false));
      EXPECT_EQ(contents(u"C:\\Dst\\old.dll"), "old");
    }
    ResetDebugLog();
    const auto pending = PendingRestartOperations();
    if (pending.size() != (row.temp_open ? 2u : 1u)) {
      ADD_FAILURE() << pending.size() << " operations wait for the restart";
      continue;
    }
    EXPECT_EQ(pending[0].second, u"C:\\Dst\\old.dll");
    EXPECT_EQ(pending[0].first.rfind(row.waits_in, 0), 0u) << U8(pending[0].first);
    EXPECT_EQ(contents(pending[0].first), "new");
    EXPECT_TRUE(capture.Contains("CopyFileWithErrorHandle WCHAR version"));
    EXPECT_TRUE(capture.Contains("bCopyCompressSrcToTemp [0]"));
    EXPECT_TRUE(capture.Contains("Common App Data Folder [C:\\ProgramData]"));
    EXPECT_EQ(capture.Contains("  Change Temp folder file to [" + U8(pending[0].first) + "]"), !row.temp_open);
    EXPECT_TRUE(capture.Contains("  Temp FileName [" + U8(pending[0].first) + "]"))
        << "the name the copy waits under, never the temporary folder's, which is gone";
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the temporary folder's name is gone again";
    if (row.temp_open) {
      EXPECT_EQ(pending[1], (std::pair<std::u16string, std::u16string>{u"C:\\Dst\\.zrstage", u""}))
          << "the staging folder goes once the file is in place";
      const auto mode = std::filesystem::status(root.Map(u"C:\\Dst\\.zrstage")).permissions();
      EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all) << "only its owner may enter";
    }
    EXPECT_EQ(PerformRestart(), 0u);
    EXPECT_EQ(contents(u"C:\\Dst\\old.dll"), "new");
    EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Dst\\.zrstage"))) << "nothing left beside the target";
  }
}

// The restart finds a replacement by the name it was given, without regard to case, an entry of
// that very spelling first. In an all-users application data folder where everybody may make
// entries of their own (sticky, as the all-users folders are on Windows), the "temp" folder that
// is already there may be spelled otherwise ("Temp"): another user who then makes "temp" with a
// file of the waiting copy's name would have that file put in the target's place. The copy waits
// under the names its folders bear on the disk.
TEST_F(QvapiFiles, AReplacementWaitsUnderTheSpellingOnTheDisk) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make another user's folder";
  root_.WriteFile(u"C:\\Src\\new.dll", "new");
  root_.WriteFile(u"C:\\Dst\\old.dll", "old");
  const std::filesystem::path app_data = root_.Map(u"C:\\ProgramData");
  std::filesystem::permissions(app_data, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  std::filesystem::create_directories(app_data / "Temp");
  {
    FileInUse busy(u"C:\\Dst\\old.dll");
    ASSERT_TRUE(api_.CopyFileWithErrorHandle(u"C:\\Src\\new.dll", u"C:\\Dst\\old.dll", false, false));
  }
  const auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].first.rfind(u"C:\\ProgramData\\Temp\\QVR", 0), 0u) << U8(pending[0].first);
  // Another user makes the spelling the path was asked by, with a file of the waiting copy's name.
  const std::filesystem::path planted = app_data / "temp";
  std::filesystem::create_directory(planted);
  const std::u16string name = pending[0].first.substr(pending[0].first.rfind(u'\\') + 1);
  std::ofstream(planted / U8(name)) << "planted";
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((planted / U8(name)).c_str(), 65534, 65534), 0);
  EXPECT_EQ(PerformRestart(), 0u);
  EXPECT_EQ(Contents(u"C:\\Dst\\old.dll"), "new");
}

// The folder a replacement waits in is held from its check on: swapped for a link to System32 the
// moment it was entered, it is closed to others where it was moved, no staged copy is made through
// the link, and the replacement is refused.
TEST_F(QvapiFiles, AStagingFolderSwappedWhenEnteredIsNeverFollowed) {
  root_.WriteFile(u"C:\\Src\\neu.dll", "new");
  root_.WriteFile(u"C:\\Dst\\\u00e4lter.dll", "old");
  std::filesystem::create_directories(root_.Map(u"C:\\ProgramData\\temp"));
  std::filesystem::permissions(root_.Map(u"C:\\ProgramData\\temp"), std::filesystem::perms::all);
  const std::filesystem::path stage = root_.Map(u"C:\\Dst") / ".zrstage";
  const std::filesystem::path system32 = root_.Map(u"C:\\Windows\\System32");
  std::filesystem::create_directories(system32);
  bool swapped = false;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (step != kStepEntered || std::filesystem::path(path) != stage || swapped)
      return;
    std::filesystem::rename(stage, root_.Map(u"C:\\Moved"));
    std::filesystem::create_directory_symlink(system32, stage);
    swapped = true;
  });
  FileInUse busy(u"C:\\Dst\\\u00e4lter.dll");
  EXPECT_FALSE(api_.CopyFileWithErrorHandle(u"C:\\Src\\neu.dll", u"C:\\Dst\\\u00e4lter.dll", false, false));
  SetGuardStepHook({});
  EXPECT_TRUE(swapped) << "the staging folder was entered through the guard";
  struct stat info {};
  ASSERT_EQ(::stat(root_.Map(u"C:\\Moved").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "closed to others where it went";
  std::vector<std::string> in_system32;
  for (const auto& entry : std::filesystem::directory_iterator(system32))
    if (entry.path().filename() != "config")
      in_system32.push_back(entry.path().filename().string());
  EXPECT_TRUE(in_system32.empty()) << in_system32.front();
  EXPECT_TRUE(PendingRestartOperations().empty());
}

TEST_F(QvapiFiles, Windows9xReplacesThroughWininit) {
  root_.WriteFile(u"C:\\Src\\new.dll", "new");
  root_.WriteFile(u"C:\\Dst\\old.dll", "old");
  QVAPI old_windows = api_;
  old_windows.win9x = true;
  FileInUse busy(u"C:\\Dst\\old.dll");
  ASSERT_TRUE(old_windows.CopyFileWithErrorHandle(u"C:\\Src\\new.dll", u"C:\\Dst\\old.dll", false, false));
  const std::u16string staged =
      ReadProfileString(u"C:\\Windows\\WININIT.INI", u"Rename", u"C:\\Dst\\old.dll");
  EXPECT_EQ(staged.rfind(u"C:\\ProgramData\\temp\\QVR", 0), 0u);
  EXPECT_EQ(Contents(staged), "new");
  EXPECT_TRUE(PendingRestartOperations().empty());
}

TEST_F(QvapiFiles, CopyDirectoryWithPatternAndSubfolders) {
  root_.WriteFile(u"C:\\Src\\a.inf", "a");
  root_.WriteFile(u"C:\\Src\\b.dll", "b");
  root_.WriteFile(u"C:\\Src\\Sub\\c.inf", "c");
  api_.CreateDirectory(u"C:\\Dst");
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src", u"C:\\Dst", false, true, u""), 0);
  EXPECT_TRUE(Exists(u"C:\\Dst\\b.dll"));
  EXPECT_TRUE(Exists(u"C:\\Dst\\Sub\\c.inf"));
  api_.CreateDirectory(u"C:\\Only");
  api_.CopyDirectory(u"C:\\Src", u"C:\\Only", false, false, u"*.INF");
  EXPECT_TRUE(Exists(u"C:\\Only\\a.inf"));
  EXPECT_FALSE(Exists(u"C:\\Only\\b.dll"));
  EXPECT_FALSE(Exists(u"C:\\Only\\Sub"));
}

// Host names are names: a folder "%TEMP%" is copied as itself (not into the temporary folder the
// text would expand to), one named "..\\..\\Stash" is refused on both sides, and each says so.
TEST_F(QvapiFiles, CopyDirectoryTakesHostNamesAsNamesNeverAsPaths) {
  const std::filesystem::path tree = root_.Map(u"C:\\Src\\Tree");
  std::filesystem::create_directories(tree / "%TEMP%");
  std::ofstream(tree / "%TEMP%" / "t\xC3\xA4mp.dll") << "temp";
  // A colon makes no single Windows name either ("C:" would read as a drive).
  std::filesystem::create_directories(tree / "C:");
  std::ofstream(tree / "C:" / "drive.dll") << "drive";
  std::ofstream(tree / "..\\..\\Stash") << "stash";
  std::filesystem::create_directories(tree / "..\\..\\Stash-Ordner");
  std::ofstream(tree / "..\\..\\Stash-Ordner" / "x.dll") << "stash";
  api_.CreateDirectory(u"C:\\Dst");
  api_.CreateDirectory(u"C:\\Dst\\Tree");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src\\Tree", u"C:\\Dst\\Tree", false, true, u""), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_NAME)) << "a refused name is a failure";
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.Map(u"C:\\Dst\\Tree") / "%TEMP%" / "t\xC3\xA4mp.dll"));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Dst\\Tree") / "C:"));
  EXPECT_FALSE(Exists(KnownFolderPath(KnownFolder::kTemp) + u"\\t\u00e4mp.dll"));
  EXPECT_FALSE(Exists(u"C:\\Stash"));
  EXPECT_FALSE(Exists(u"C:\\Stash-Ordner"));
}

// A source tree deeper than any walk goes (70 folders) is copied down to the walk's bound; the rest
// is neither entered nor made, and the copy says it is not whole rather than success.
TEST_F(QvapiFiles, CopyDirectorySaysSoWhenATreeGoesDeeperThanTheWalk) {
  std::u16string deep = u"C:\\Src";
  for (int level = 0; level < 70; ++level)
    deep += u"\\d";
  root_.WriteFile(u"C:\\Src\\d\\d\\shallow.txt", "shallow");
  root_.WriteFile(deep + u"\\bottom.txt", "bottom");
  api_.CreateDirectory(u"C:\\Dst");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src", u"C:\\Dst", false, true, u""), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(Contents(u"C:\\Dst\\d\\d\\shallow.txt"), "shallow");
  size_t made = 0;
  for (std::filesystem::path at = root_.Map(u"C:\\Dst") / "d"; std::filesystem::is_directory(at); at /= "d")
    ++made;
  EXPECT_EQ(made, kMaxWalkDepth - 1) << "folders made below the target";
}

// Another user owns the source: the moment the first file is placed, the next one listed is swapped
// for a pipe. The copy never waits on it (nobody would ever write to it): that file fails, the
// copy says so and goes on.
TEST_F(QvapiFiles, CopyDirectoryNeverWaitsOnAPipeSwappedInAfterTheListing) {
  root_.WriteFile(u"C:\\Src\\a.dll", "a");
  root_.WriteFile(u"C:\\Src\\b.dll", "b");
  root_.WriteFile(u"C:\\Src\\c.dll", "c");
  api_.CreateDirectory(u"C:\\Dst");
  const std::filesystem::path placed_first = root_.Map(u"C:\\Dst") / "a.dll";
  const std::filesystem::path second = root_.Map(u"C:\\Src\\b.dll");
  bool swapped = false;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (swapped || step != kStepPlaced || std::filesystem::path(path) != placed_first)
      return;
    swapped = std::filesystem::remove(second) && mkfifo(second.c_str(), 0644) == 0;
  });
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src", u"C:\\Dst", false, false, u""), 0);
  const uint32_t error = GetLastError();
  SetGuardStepHook({});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Contents(u"C:\\Dst\\a.dll"), "a");
  EXPECT_FALSE(Exists(u"C:\\Dst\\b.dll"));
  EXPECT_EQ(Contents(u"C:\\Dst\\c.dll"), "c");
}

// The folder copy reads its source as every road reads one: through a link that stays inside the
// machine root. Only its target, which it writes, must be reached without a link.
TEST_F(QvapiFiles, CopyDirectoryReadsASourceReachedThroughALinkInsideTheRoot) {
  root_.WriteFile(u"C:\\Real\\Tree\\Sub\\a.dll", "a");
  std::filesystem::create_directories(root_.Map(u"C:\\Src"));
  std::filesystem::create_directory_symlink(root_.Map(u"C:\\Real\\Tree"), root_.Map(u"C:\\Src") / "Tree");
  api_.CreateDirectory(u"C:\\Dst");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src\\Tree", u"C:\\Dst", false, true, u""), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_SUCCESS));
  EXPECT_EQ(Contents(u"C:\\Dst\\Sub\\a.dll"), "a");
  // The target through the same kind of link is refused, and nothing lands behind it.
  std::filesystem::create_directory_symlink(root_.Map(u"C:\\Real"), root_.Map(u"C:\\Linked"));
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Dst", u"C:\\Linked", false, true, u""), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Exists(u"C:\\Real\\Sub"));
  // The source's link swapped by its folder's owner for one out of the root, after it was looked
  // at and before it is opened: nothing from outside is read into the target.
  char outside_pattern[] = "/tmp/zr-outside-XXXXXX";
  const std::filesystem::path outside = mkdtemp(outside_pattern);
  std::ofstream(outside / "secret.txt") << "secret";
  const std::filesystem::path link = root_.Map(u"C:\\Src") / "Tree";
  SetGuardStepHook([&](std::string_view step, std::string_view) {
    if (step != kStepLookedUp)
      return;
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(outside, link);
  });
  api_.CreateDirectory(u"C:\\Dst2");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api_.CopyDirectory(u"C:\\Src\\Tree", u"C:\\Dst2", false, true, u""), 0);
  SetGuardStepHook({});
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Exists(u"C:\\Dst2\\secret.txt"));
  std::filesystem::remove_all(outside);
}

// A NUL ends the host path early, so every child of "C:\\Src\\<NUL>x" maps back to C:\\Src and a
// walk from there would branch for ever. Such paths are refused before anything is read; the call
// runs in a child process so that a walk without end fails the test instead of holding it.
TEST_F(QvapiFiles, TreeWalksRefuseAPathHoldingANul) {
  root_.WriteFile(u"C:\\Src\\a.txt", "a");
  root_.WriteFile(u"C:\\Src\\Sub\\b.txt", "b");
  api_.CreateDirectory(u"C:\\Dst");
  const std::u16string with_nul(u"C:\\Src\0x", 8);
  struct Case {
    const char* label;
    std::function<bool()> refused;
  };
  const Case cases[] = {
      {"copy from", [&] { return api_.CopyDirectory(with_nul, u"C:\\Dst", false, true, u"") == 0 &&
                                 GetLastError() == ERROR_INVALID_NAME; }},
      {"copy to", [&] { return api_.CopyDirectory(u"C:\\Src", std::u16string(u"C:\\Dst\0x", 8), false, true, u"") == 0 &&
                               GetLastError() == ERROR_INVALID_NAME; }},
      {"remove", [&] { return api_.RemoveDirectoryAll(with_nul) == 0; }},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      _exit(c.refused() ? 0 : 1);
    int status = 0;
    if (!zr::testing::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; })) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the walk did not end";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_FALSE(Exists(u"C:\\Dst\\a.txt"));
  EXPECT_FALSE(Exists(u"C:\\Dst\\Sub"));
  EXPECT_TRUE(Exists(u"C:\\Src\\Sub\\b.txt"));
}

TEST_F(QvapiFiles, PatternsMatchByTheWildcardRulesInTime) {
  const std::string long_name = std::string(60, 'a') + ".dat";
  for (const char* name : zr::testing::Steps({"x.inf", "x.INF.bak", "ab.c", "a.b.c", long_name.c_str()}))
    root_.WriteFile(u"C:\\Src\\" + Utf8ToUtf16(name), "x");
  struct Case {
    const char16_t* pattern;
    std::vector<const char*> copied;
  };
  const Case cases[] = {
      {u"*.inf", {"x.inf"}},
      {u"*.INF*", {"x.INF.bak", "x.inf"}},
      {u"?b.?", {"ab.c"}},
      {u"a*.c", {"a.b.c", "ab.c"}},
      {u"*a*a*a*a*a*a*a*a*a*a*a*a*.dat", {long_name.c_str()}},
      {u"*a*a*a*a*a*a*a*a*a*a*a*a*.dat?", {}},
  };
  int round = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    const std::u16string target = u"C:\\Dst" + Utf8ToUtf16(std::to_string(round++));
    api_.CreateDirectory(target);
    const auto begin = std::chrono::steady_clock::now();
    api_.CopyDirectory(u"C:\\Src", target, false, false, c.pattern);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << Utf16ToUtf8(c.pattern);
    std::vector<std::string> copied;
    for (const auto& entry : std::filesystem::directory_iterator(root_.Map(target)))
      copied.push_back(entry.path().filename().string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, std::vector<std::string>(c.copied.begin(), c.copied.end())) << Utf16ToUtf8(c.pattern);
  }
}

TEST_F(QvapiFiles, TempFileNamesAreNewFiles) {
  std::u16string first, second;
  ASSERT_EQ(api_.GetTempFileName(u"QVRX", 0, &first), 1);
  ASSERT_EQ(api_.GetTempFileName(u"QVR", 0, &second), 1);
  EXPECT_NE(first, second);
  EXPECT_TRUE(Exists(first));
  EXPECT_EQ(first.find(u"\\QVR"), first.rfind(u'\\')) << "three characters of the prefix";
  EXPECT_EQ(first.substr(first.size() - 4), u".TMP");
  std::u16string fixed;
  ASSERT_EQ(api_.GetTempFileName(u"ZR", 0x1A2B, &fixed), 1);
  EXPECT_EQ(fixed.substr(fixed.rfind(u'\\') + 1), u"ZR1A2B.TMP");
  EXPECT_FALSE(Exists(fixed)) << "a given number creates nothing";
}

}  // namespace
}  // namespace zr::installer
