#include "platform/file/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/file/file_attributes.h"
#include "platform/file/guard_steps.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(FileOps, ErrorsAreWindowsOwn) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\f.txt", "x");
  const struct {
    uint32_t result;
    uint32_t expected;
  } cases[] = {
      {DeleteFileAt(u"C:\\D\\missing.txt"), ERROR_FILE_NOT_FOUND},
      {DeleteFileAt(u"C:\\NoFolder\\f.txt"), ERROR_PATH_NOT_FOUND},
      {DeleteFileAt(u"C:\\D"), ERROR_ACCESS_DENIED},
      {CopyFileTo(u"C:\\D\\f.txt", u"C:\\NoFolder\\f.txt", false), ERROR_PATH_NOT_FOUND},
      {CopyFileTo(u"C:\\D\\f.txt", u"C:\\D\\f.txt", true), ERROR_FILE_EXISTS},
      {CreateFolder(u"C:\\D"), ERROR_ALREADY_EXISTS},
      {CreateFolder(u"C:\\X\\Y"), ERROR_PATH_NOT_FOUND},
      {RemoveFolder(u"C:\\D"), ERROR_DIR_NOT_EMPTY},
      {RemoveFolder(u"C:\\D\\f.txt"), ERROR_DIRECTORY},
      {RemoveFolder(u"C:\\Gone"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(c.result, c.expected) << "case " << (&c - cases);
}

TEST(FileOps, FileInUseBlocksDeleteAndReplaceUntilReleased) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\f.dll", "old");
  root.WriteFile(u"C:\\D\\g.dll", "new");
  {
    FileInUse held(u"C:\\D\\f.dll");
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(DeleteFileAt(u"C:\\D\\f.dll"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyFileTo(u"C:\\D\\g.dll", u"C:\\D\\f.dll", false), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyFileTo(u"C:\\D\\f.dll", u"C:\\D\\h.dll", false), ERROR_SUCCESS) << "reading it is allowed";
  }
  EXPECT_EQ(CopyFileTo(u"C:\\D\\g.dll", u"C:\\D\\f.dll", false), ERROR_SUCCESS);
  EXPECT_EQ(DeleteFileAt(u"C:\\D\\f.dll"), ERROR_SUCCESS);
}

// Only a plain file at the name is looked at: a link there is not followed to a file that is in use,
// and a pipe or a device is not opened.
TEST(FileOps, OnlyAPlainFileAtTheNameIsFoundInUse) {
  testing::FreshMachineRoot root;
  const std::filesystem::path held_file = root.WriteFile(u"C:\\D\\held.dll", "x");
  const std::filesystem::path free_file = root.WriteFile(u"C:\\D\\free.dll", "x");
  const std::filesystem::path link = root.Map(u"C:\\D\\link.dll");
  const std::filesystem::path pipe = root.Map(u"C:\\D\\pipe.dll");
  const std::filesystem::path device = root.Map(u"C:\\D\\device.dll");
  std::filesystem::create_symlink(held_file, link);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", device);
  FileInUse held(u"C:\\D\\held.dll");
  ASSERT_TRUE(held.valid());
  const struct {
    const std::filesystem::path& path;
    bool in_use;
  } cases[] = {{held_file, true}, {free_file, false}, {link, false}, {pipe, false}, {device, false}};
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(IsFileInUse(c.path), c.in_use) << c.path;
}

TEST(FileOps, RestartOperationsKeepTheirOrderAndDeletions) {
  testing::FreshMachineRoot root;
  ASSERT_EQ(MoveFileAtRestart(u"C:\\a.dll", u""), ERROR_SUCCESS);
  ASSERT_EQ(MoveFileAtRestart(u"C:\\T\\QVR1.TMP", u"C:\\b.dll"), ERROR_SUCCESS);
  ASSERT_EQ(MoveFileAtRestart(u"C:\\Folder", u""), ERROR_SUCCESS);
  const auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0], std::make_pair(std::u16string(u"C:\\a.dll"), std::u16string()));
  EXPECT_EQ(pending[1], std::make_pair(std::u16string(u"C:\\T\\QVR1.TMP"), std::u16string(u"C:\\b.dll")));
  EXPECT_EQ(pending[2].first, u"C:\\Folder");
  EXPECT_EQ(MoveFileAtRestart(u"", u"x"), ERROR_INVALID_PARAMETER);
}

// The pending list is a list of texts each ended by a NUL: a path holding one would be read back as
// two entries, and every later pair shifted (a deletion read as a rename to a place never named).
TEST(FileOps, APathHoldingANulIsNeverPutOffToTheRestart) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\a.tmp", "a");
  const std::u16string with_nul(u"C:\\a.tmp\0C:\\Windows\\System32\\x.dll", 33);
  ASSERT_EQ(with_nul.find(u'\0'), 8u);
  const struct {
    const char* what;
    std::function<uint32_t()> road;
  } cases[] = {
      {"a deletion", [&] { return MoveFileAtRestart(with_nul, u""); }},
      {"a rename's target", [&] { return MoveFileAtRestart(u"C:\\a.tmp", with_nul); }},
      {"a deletion through the guard", [&] { return DeleteAtRestart(with_nul); }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(c.road(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << c.what;
    EXPECT_TRUE(PendingRestartOperations().empty()) << c.what;
  }
}


std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder outside the machine root with one file the tests must never reach.
struct Outside {
  Outside() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-outside-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    std::ofstream(path / "victim.txt") << "keep";
  }
  ~Outside() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

TEST(FileOps, NamesTheHostCannotTakeFailWithoutThrowing) {
  testing::FreshMachineRoot root;
  std::u16string long_name(90, u'\u6F22');
  std::filesystem::create_directory_symlink("loop", root.path() / "loop");
  root.WriteFile(u"C:\\D\\f.txt", "x");
  const struct {
    uint32_t result;
    uint32_t expected;
  } cases[] = {
      {DeleteFileAt(u"C:\\" + long_name), ERROR_FILENAME_EXCED_RANGE},
      {CopyFileTo(u"C:\\D\\f.txt", u"C:\\D\\" + long_name, false), ERROR_FILENAME_EXCED_RANGE},
      {CreateFolder(u"C:\\" + long_name + u"\\sub"), ERROR_FILENAME_EXCED_RANGE},
      {RemoveFolder(u"C:\\loop\\sub"), ERROR_CANT_RESOLVE_FILENAME},
      {DeleteFileAt(u"C:\\loop\\f.txt"), ERROR_CANT_RESOLVE_FILENAME},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(c.result, c.expected) << "case " << (&c - cases);
}

TEST(FileOps, LinksOutOfTheRootAreNotFollowed) {
  testing::FreshMachineRoot root;
  Outside outside;
  root.WriteFile(u"C:\\D\\f.txt", "new");
  std::filesystem::create_directory_symlink(outside.path, root.path() / "Escape");
  std::filesystem::create_symlink(outside.path / "victim.txt", root.path() / "D/link.txt");
  EXPECT_EQ(DeleteFileAt(u"C:\\Escape\\victim.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFileTo(u"C:\\D\\f.txt", u"C:\\Escape\\victim.txt", false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFileTo(u"C:\\D\\f.txt", u"C:\\escape\\planted.txt", false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFileTo(u"C:\\D\\link.txt", u"C:\\D\\copy.txt", false), ERROR_ACCESS_DENIED)
      << "a link out of the root is not read through either";
  // A link as the last name is acted on itself: replaced or deleted, its target stays.
  EXPECT_EQ(CopyFileTo(u"C:\\D\\f.txt", u"C:\\D\\link.txt", false), ERROR_SUCCESS);
  EXPECT_EQ(Contents(root.path() / "D/link.txt"), "new");
  EXPECT_EQ(DeleteFileAt(u"C:\\Escape"), ERROR_SUCCESS);
  EXPECT_EQ(Contents(outside.path / "victim.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside.path / "planted.txt"));
}

// A source folder is read through links inside the root; a link its owner swaps for one out of the
// root after the look-up, before the open, leads nowhere.
TEST(GuardedFolder, AFolderOpenedToReadIsInsideTheRootWhereverALinkLedAfterItsLookUp) {
  testing::FreshMachineRoot root;
  Outside outside;
  root.WriteFile(u"C:\\Data\\Sub\\inside.txt", "inside");
  std::filesystem::create_directory(outside.path / "Sub");
  std::ofstream(outside.path / "Sub/secret.txt") << "secret";
  const auto names = [](const GuardedFolder& folder) {
    std::vector<GuardedFolder::Entry> entries;
    folder.List(&entries);
    std::vector<std::string> out;
    for (const auto& entry : entries)
      out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  const struct {
    const char* what;
    const char16_t* path;
    const char* link;  // the link's host path below the root, pointing at the root's Data
    bool swap;         // swapped for one to the outside folder at the look-up
    uint32_t error;
    std::vector<std::string> listed;
  } cases[] = {
      {"the folder a link", u"C:\\Source", "Source", false, ERROR_SUCCESS, {"Sub"}},
      {"a link on the way", u"C:\\Via\\Sub", "Via", false, ERROR_SUCCESS, {"inside.txt"}},
      {"the folder swapped", u"C:\\Source", "Source", true, ERROR_ACCESS_DENIED, {}},
      {"one on the way swapped", u"C:\\Via\\Sub", "Via", true, ERROR_ACCESS_DENIED, {}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    const std::filesystem::path link = root.path() / c.link;
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(root.path() / "Data", link);
    SetGuardStepHook([&](std::string_view step, std::string_view) {
      if (step != kStepLookedUp || !c.swap)
        return;
      std::filesystem::remove(link);
      std::filesystem::create_directory_symlink(outside.path, link);
    });
    const GuardedFolder folder = GuardedFolder::OpenToRead(c.path);
    SetGuardStepHook({});
    EXPECT_EQ(folder.error(), c.error) << c.what;
    EXPECT_EQ(folder.ok() ? names(folder) : std::vector<std::string>(), c.listed) << c.what;
  }
}

// A source file is read through links inside the root too, and the same swap after the look-up
// reads nothing from outside, whichever road reads it.
TEST(FileOps, ASourceFileReadThroughALinkSwappedAfterItsLookUpReadsNothingOutsideTheRoot) {
  testing::FreshMachineRoot root;
  Outside outside;
  root.WriteFile(u"C:\\Data\\f.txt", "inside");
  std::ofstream(outside.path / "f.txt") << "secret";
  const std::filesystem::path link = root.path() / "Via";
  const auto read_through = [&]() -> std::string {
    const int fd = OpenRegularFileForReading(root.path() / "Via/f.txt");
    if (fd < 0)
      return "errno " + std::to_string(errno);
    char buffer[16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  };
  const auto copy = [&]() -> std::string {
    std::filesystem::remove(root.path() / "Copy.txt");
    const uint32_t error = CopyFileTo(u"C:\\Via\\f.txt", u"C:\\Copy.txt", false);
    return error != ERROR_SUCCESS ? "error " + std::to_string(error) : Contents(root.path() / "Copy.txt");
  };
  const struct {
    const char* what;
    std::function<std::string()> road;
    bool swap;
    std::string expected;
  } cases[] = {
      {"open to read", read_through, false, "inside"},
      {"open to read, swapped", read_through, true, "errno " + std::to_string(EACCES)},
      {"copy", copy, false, "inside"},
      {"copy, swapped", copy, true, "error " + std::to_string(ERROR_ACCESS_DENIED)},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(root.path() / "Data", link);
    SetGuardStepHook([&](std::string_view step, std::string_view) {
      if (step != kStepLookedUp || !c.swap)
        return;
      std::filesystem::remove(link);
      std::filesystem::create_directory_symlink(outside.path, link);
    });
    const std::string got = c.road();
    SetGuardStepHook({});
    EXPECT_EQ(got, c.expected) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Copy.txt") &&
               Contents(root.path() / "Copy.txt") == "secret");
}

// The one guard of the installer's writes and deletions: each part opened below the one before it,
// no link passed, a name from a listing never read as a path.
TEST(GuardedFolder, IsReachedPartByPartWithoutPassingALink) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\A\\B\\f.txt", "x");
  root.WriteFile(u"C:\\A\\file.txt", "x");
  root.WriteFile(u"C:\\Windows\\System32\\victim.dll", "keep");
  std::filesystem::create_directory_symlink(root.path() / "Windows", root.path() / "A/Link");
  std::filesystem::create_symlink(root.path() / "Windows/System32/victim.dll", root.path() / "A/B/link.dll");
  const struct {
    const char16_t* folder;
    unsigned flags;
    uint32_t error;
    const char* host;  // below the root, when opened
  } cases[] = {
      {u"c:\\a\\b", 0, ERROR_SUCCESS, "A/B"},
      {u"C:\\A\\B\\..\\B", 0, ERROR_SUCCESS, "A/B"},
      {u"C:\\A\\Link\\System32", 0, ERROR_ACCESS_DENIED, nullptr},
      {u"C:\\A\\Link\\New", GuardedFolder::kCreate, ERROR_ACCESS_DENIED, nullptr},
      {u"C:\\A\\file.txt\\x", GuardedFolder::kCreate, ERROR_PATH_NOT_FOUND, nullptr},
      {u"C:\\A\\Missing", 0, ERROR_PATH_NOT_FOUND, nullptr},
      {u"C:\\A\\Neu\\Grüße", GuardedFolder::kCreate, ERROR_SUCCESS, "A/Neu/Grüße"},
      {u"C:\\A\\%WINDIR%", GuardedFolder::kCreate | GuardedFolder::kLiteral, ERROR_SUCCESS, "A/%WINDIR%"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    const GuardedFolder folder = GuardedFolder::Open(c.folder, c.flags);
    EXPECT_EQ(folder.error(), c.error) << "case " << (&c - cases);
    EXPECT_EQ(folder.ok(), c.host != nullptr) << "case " << (&c - cases);
    if (c.host != nullptr) {
      EXPECT_EQ(folder.host(), root.path() / c.host) << "case " << (&c - cases);
      EXPECT_TRUE(std::filesystem::is_directory(root.path() / c.host)) << "case " << (&c - cases);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Windows/New")) << "made through the link";

  const GuardedFolder b = GuardedFolder::Open(u"C:\\A\\B");
  for (const char* name : zr::testing::Rows({"..", ".", "..\\..\\Windows", "x/y", ""})) {
    EXPECT_EQ(b.Child(name, GuardedFolder::kCreate).error(), ERROR_INVALID_NAME) << name;
    GuardedFolder::Entry entry;
    EXPECT_EQ(b.Find(name, &entry), ERROR_INVALID_NAME) << name;
  }
  GuardedFolder::Entry entry;
  EXPECT_EQ(b.Find("F.TXT", &entry), ERROR_SUCCESS);
  EXPECT_EQ(entry.name, "f.txt");
  EXPECT_TRUE(entry.is_file());
  EXPECT_EQ(b.DeleteFile("link.dll"), ERROR_SUCCESS) << "the link itself goes";
  EXPECT_EQ(Contents(root.path() / "Windows/System32/victim.dll"), "keep");
  EXPECT_EQ(GuardedFolder::Open(u"C:\\A").DeleteFile("B"), ERROR_ACCESS_DENIED) << "a folder is no file";
}

// The one listing of a held folder: only names that are one part of a Windows path, sorted, each with
// its kind (a link as a link); the others are given back as skipped, never as entries.
TEST(GuardedFolder, ListsOnlySingleWindowsNames) {
  testing::FreshMachineRoot root;
  const std::filesystem::path folder = root.Map(u"C:\\Data");
  for (const char* name :
       zr::testing::Steps({"x\\..\\..\\Users", "a\\..", "C:", "ads:stream", "...", "b.txt", "Sub"})) {
    if (std::string(name) == "Sub" || std::string(name).find('\\') != std::string::npos)
      std::filesystem::create_directories(folder / name);
    else
      std::ofstream(folder / name) << "x";
  }
  std::filesystem::create_directory_symlink(root.Map(u"C:\\Windows"), folder / "Link");
  // No UTF-8: both would read back as U+FFFD, the name of a third entry.
  for (const char* name : zr::testing::Steps({"\xFF.dll", "\xC3.dll", "\xEF\xBF\xBD.dll"}))
    std::ofstream(folder / name) << "x";
  const GuardedFolder held = GuardedFolder::Open(u"C:\\Data");
  std::vector<GuardedFolder::Entry> entries;
  std::vector<std::string> skipped;
  ASSERT_EQ(held.List(&entries, &skipped), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (const GuardedFolder::Entry& entry : entries)
    names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"...", "Link", "Sub", "b.txt", "\xEF\xBF\xBD.dll"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(entries[1].is_link());
  EXPECT_TRUE(entries[2].is_folder());
  EXPECT_TRUE(entries[3].is_file());
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"C:", "a\\..", "ads:stream", "x\\..\\..\\Users", "\xC3.dll",
                                               "\xFF.dll"}));
  EXPECT_EQ(GuardedFolder().List(&entries), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(entries.empty());
}

// A held folder swapped for a link to System32 after it was opened: every call still acts on the
// folder it holds (now under its new name), and nothing reaches System32.
TEST(GuardedFolder, ActsThroughTheHeldFolderAfterItsPathBecameALink) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Data\\Sub\\old.txt", "old");
  root.WriteFile(u"C:\\Data\\Sub\\Empty\\x", "");
  std::filesystem::remove(root.path() / "Data/Sub/Empty/x");
  root.WriteFile(u"C:\\Data\\Sub\\busy.dll", "busy");
  root.WriteFile(u"C:\\Data\\Sub\\idle.dll", "idle");
  root.WriteFile(u"C:\\Windows\\System32\\old.txt", "system");
  root.WriteFile(u"C:\\Windows\\System32\\busy.dll", "system");
  root.WriteFile(u"C:\\Windows\\System32\\idle.dll", "system");
  root.WriteFile(u"C:\\Windows\\System32\\OnlyHere\\x", "system");
  std::filesystem::create_directory(root.path() / "Windows/System32/Empty");
  const GuardedFolder data = GuardedFolder::Open(u"C:\\Data");
  const GuardedFolder sub = GuardedFolder::Open(u"C:\\Data\\Sub");
  ASSERT_TRUE(sub.ok());
  std::filesystem::rename(root.path() / "Data/Sub", root.path() / "Data/Moved");
  std::filesystem::create_directory_symlink(root.path() / "Windows/System32", root.path() / "Data/Sub");
  const std::filesystem::path moved = root.path() / "Data/Moved";
  const std::filesystem::path system32 = root.path() / "Windows/System32";

  // In use: the moved folder's busy.dll and System32's idle.dll; each folder's other one is free.
  const auto hold = [](const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << file;
    return fd;
  };
  const int busy = hold(moved / "busy.dll");
  const int idle = hold(system32 / "idle.dll");
  const auto is = [](const GuardedFolder& folder, const char16_t* windows_folder) {
    return folder.SameFolder(GuardedFolder::Open(windows_folder));
  };
  GuardedFolder child, made, missing, duplicate;
  GuardedFolder::Entry found, only_there;

  const struct {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t error;
    std::function<bool()> placed;  // what the call did, seen in the moved folder
  } cases[] = {
      {"child", [&] { child = sub.Child("EMPTY"); return child.error(); },
       ERROR_SUCCESS, [&] { return is(child, u"C:\\Data\\Moved\\Empty") && !is(child, u"C:\\Windows\\System32\\Empty"); }},
      {"child made", [&] { made = sub.Child("Kid", GuardedFolder::kCreate); return made.error(); },
       ERROR_SUCCESS, [&] { return is(made, u"C:\\Data\\Moved\\Kid") && !std::filesystem::exists(system32 / "Kid"); }},
      {"child only the link's target has", [&] { missing = sub.Child("OnlyHere"); return missing.error(); },
       ERROR_PATH_NOT_FOUND, [&] { return !missing.ok(); }},
      {"find", [&] { return sub.Find("OLD.TXT", &found); },
       ERROR_SUCCESS, [&] { return found.name == "old.txt" && found.is_file(); }},
      {"find what only the link's target has", [&] { return sub.Find("ONLYHERE", &only_there); },
       ERROR_SUCCESS, [&] { return only_there.missing(); }},
      {"duplicate", [&] { duplicate = sub.Duplicate(); return duplicate.error(); },
       ERROR_SUCCESS, [&] { return is(duplicate, u"C:\\Data\\Moved") && !is(duplicate, u"C:\\Windows\\System32"); }},
      {"in use", [&] { return sub.InUse("BUSY.DLL") ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS; },
       ERROR_SHARING_VIOLATION, [&] { return !sub.InUse("IDLE.DLL"); }},
      {"create", [&] { int fd; uint32_t e = sub.CreateFile("new.txt", 0644, &fd); if (fd >= 0) { (void)!write(fd, "n", 1); close(fd); } return e; },
       ERROR_SUCCESS, [&] { return Contents(moved / "new.txt") == "n"; }},
      {"create over an entry", [&] { int fd; return sub.CreateFile("old.txt", 0644, &fd); },
       ERROR_FILE_EXISTS, [&] { return Contents(moved / "old.txt") == "old"; }},
      {"temporary and rename", [&] {
         std::string name; int fd;
         uint32_t e = sub.CreateTemporary(".t-", 0600, &name, &fd);
         if (e != ERROR_SUCCESS) return e;
         (void)!write(fd, "r", 1); close(fd);
         return sub.Rename(name, sub, "old.txt"); },
       ERROR_SUCCESS, [&] { return Contents(moved / "old.txt") == "r"; }},
      {"open", [&] { int fd; uint32_t e = sub.OpenFile("Old.Txt", O_WRONLY | O_TRUNC, &fd); if (fd >= 0) { (void)!write(fd, "w", 1); close(fd); } return e; },
       ERROR_SUCCESS, [&] { return Contents(moved / "old.txt") == "w"; }},
      {"rename between held folders", [&] { return sub.Rename("new.txt", data, "out.txt"); },
       ERROR_SUCCESS, [&] { return Contents(root.path() / "Data/out.txt") == "n" && !std::filesystem::exists(moved / "new.txt"); }},
      {"remove folder", [&] { return sub.RemoveFolder("empty"); },
       ERROR_SUCCESS, [&] { return !std::filesystem::exists(moved / "Empty"); }},
      {"delete", [&] { return sub.DeleteFile("old.txt"); },
       ERROR_SUCCESS, [&] { return !std::filesystem::exists(moved / "old.txt"); }},
      // With no path left at the folder's old name, only the held descriptor can be synced.
      {"sync", [&] {
         std::filesystem::remove(root.path() / "Data/Sub");
         const uint32_t e = sub.Sync();
         std::filesystem::create_directory_symlink(system32, root.path() / "Data/Sub");
         return e; },
       ERROR_SUCCESS, [&] { return is(sub, u"C:\\Data\\Moved"); }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(c.call(), c.error) << c.what;
    EXPECT_TRUE(c.placed()) << c.what;
    EXPECT_EQ(Contents(system32 / "old.txt"), "system") << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(system32 / "Empty")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(system32 / "new.txt")) << c.what;
  }
  close(busy);
  close(idle);
  EXPECT_TRUE(sub.SameFolder(GuardedFolder::Open(u"C:\\Data\\Moved")));
  EXPECT_FALSE(GuardedFolder::Open(u"C:\\Data\\Sub").ok()) << "the link is never passed";

  // What the calls refuse: a link at the name is never opened or removed as a folder, and a rename
  // never puts a file over a folder.
  std::filesystem::create_symlink(system32 / "old.txt", moved / "link.txt");
  int fd = -1;
  EXPECT_EQ(sub.OpenFile("link.txt", O_WRONLY, &fd), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub.CreateFile("link.txt", 0644, &fd), ERROR_FILE_EXISTS);
  EXPECT_EQ(data.RemoveFolder("Sub"), ERROR_DIRECTORY);
  EXPECT_EQ(data.Rename("out.txt", data, "moved"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub.Rename("missing", data, "x"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Contents(system32 / "old.txt"), "system");
}

// Whichever road opened a folder, what it changes there is judged: in a folder another user owns
// nothing is deleted, renamed, written or made, though the opening named no flag, and reads go on;
// the run's own folder takes every change; only an opening that names why skips the judgement. In
// root's sticky folder the run's own entry may go or be replaced, another user's stays.
TEST(GuardedFolder, ChangesAreJudgedWithoutAFlagAtTheOpening) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root (plays another user's folder)";
  constexpr uid_t kOther = 4321;
  const testing::FreshMachineRoot root;
  // Their folder and the run's own, each with a file and a folder, and a file of the run's own to
  // move into either: laid out afresh for each change, so that what one change did is its own.
  const auto lay_out = [&] {
    for (const char16_t* top : zr::testing::Steps({u"C:\\Theirs", u"C:\\Own", u"C:\\Source"})) {
      std::filesystem::remove_all(root.Map(top));
      root.WriteFile(std::u16string(top) + u"\\kept.txt", "kept");
      std::filesystem::create_directories(root.Map(std::u16string(top) + u"\\Sub"));
    }
    root.WriteFile(u"C:\\Own\\out.txt", "out");
    root.WriteFile(u"C:\\Source\\out.txt", "out");
    for (const char* name : zr::testing::Rows({"Theirs", "Theirs/kept.txt", "Theirs/Sub"}))
      ASSERT_EQ(lchown((root.path() / name).c_str(), kOther, kOther), 0) << name;
  };
  lay_out();
  struct Change {
    const char* name;
    std::function<uint32_t(const GuardedFolder&)> run;
  };
  const auto closed = [](uint32_t error, int fd) {
    if (fd >= 0)
      close(fd);
    return error;
  };
  const std::vector<Change> changes = {
      {"DeleteFile", [](const GuardedFolder& f) { return f.DeleteFile("kept.txt"); }},
      {"RemoveFolder", [](const GuardedFolder& f) { return f.RemoveFolder("Sub"); }},
      {"Rename", [](const GuardedFolder& f) { return f.Rename("kept.txt", f, "moved.txt"); }},
      // A rename into the folder from the run's own, to a free name and over an entry.
      {"Rename into it",
       [](const GuardedFolder& f) {
         return GuardedFolder::Open(u"C:\\Source").Rename("out.txt", f, "in.txt");
       }},
      {"Rename over its entry",
       [](const GuardedFolder& f) {
         return GuardedFolder::Open(u"C:\\Source").Rename("out.txt", f, "kept.txt");
       }},
      {"CreateFile",
       [&](const GuardedFolder& f) {
         int fd = -1;
         return closed(f.CreateFile("new.txt", 0644, &fd), fd);
       }},
      {"CreateTemporary",
       [&](const GuardedFolder& f) {
         int fd = -1;
         std::string name;
         const uint32_t error = closed(f.CreateTemporary("new.txt", 0600, &name, &fd), fd);
         if (!name.empty())
           GuardedFolder::Open(u"C:\\Own").DeleteFile(name);  // the run's own, made by the row
         return error;
       }},
      {"OpenFile to write",
       [&](const GuardedFolder& f) {
         int fd = -1;
         return closed(f.OpenFile("kept.txt", O_WRONLY | O_TRUNC, &fd), fd);
       }},
      {"OpenFile to read and write",
       [&](const GuardedFolder& f) {
         int fd = -1;
         return closed(f.OpenFile("kept.txt", O_RDWR, &fd), fd);
       }},
      {"OpenFile to cut short",
       [&](const GuardedFolder& f) {
         int fd = -1;
         return closed(f.OpenFile("kept.txt", O_RDONLY | O_TRUNC, &fd), fd);
       }},
      {"Child made", [](const GuardedFolder& f) { return f.Child("Made", GuardedFolder::kCreate).error(); }},
      {"ReplacementFile", [](const GuardedFolder& f) { return ReplacementFile(f, "kept.txt").error(); }},
  };
  const auto untouched = [&](const char* top) {
    const std::filesystem::path at = root.path() / top;
    std::ifstream kept(at / "kept.txt", std::ios::binary);
    bool nothing_new = true;
    for (const auto& entry : std::filesystem::directory_iterator(at))
      nothing_new =
          nothing_new && (entry.path().filename() == "kept.txt" || entry.path().filename() == "Sub");
    return std::string(std::istreambuf_iterator<char>(kept), {}) == "kept" &&
           std::filesystem::is_directory(at / "Sub") && nothing_new;
  };
  for (const Change& change : zr::testing::Rows(changes)) {
    SCOPED_TRACE(change.name);
    EXPECT_EQ(change.run(GuardedFolder::Open(u"C:\\Theirs")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(untouched("Theirs"));
    EXPECT_EQ(change.run(GuardedFolder::Open(u"C:\\Own")), ERROR_SUCCESS);
    lay_out();
  }
  // The roads by path, and a rename into their folder from the run's own.
  EXPECT_EQ(DeleteFileAt(u"C:\\Theirs\\kept.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFolder(u"C:\\Theirs\\New"), ERROR_ACCESS_DENIED);
  struct stat before {};
  ASSERT_EQ(stat((root.path() / "Theirs/kept.txt").c_str(), &before), 0);
  EXPECT_EQ(SetFileAttributesAt(u"C:\\Theirs\\kept.txt", FILE_ATTRIBUTE_READONLY), ERROR_ACCESS_DENIED);
  struct stat after {};
  ASSERT_EQ(stat((root.path() / "Theirs/kept.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "their file keeps its bits";
  EXPECT_EQ(GuardedFolder::Open(u"C:\\Own").Rename("out.txt", GuardedFolder::Open(u"C:\\Theirs"), "in.txt"),
            ERROR_ACCESS_DENIED);
  EXPECT_TRUE(untouched("Theirs"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Theirs/New"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Theirs/in.txt"));
  // A read needs no judgement; an opening that names why changes the folder unjudged.
  int fd = -1;
  EXPECT_EQ(closed(GuardedFolder::Open(u"C:\\Theirs").OpenFile("kept.txt", O_RDONLY, &fd), fd),
            ERROR_SUCCESS);
  EXPECT_EQ(GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kMachineLock, u"C:\\Theirs")
                .DeleteFile("kept.txt"),
            ERROR_SUCCESS);

  // Root's sticky folder: nobody else may rename or remove the run's own entry there.
  root.WriteFile(u"C:\\Shared\\ours.txt", "ours");
  root.WriteFile(u"C:\\Shared\\theirs.txt", "theirs");
  ASSERT_EQ(chmod((root.path() / "Shared").c_str(), 01777), 0);
  ASSERT_EQ(lchown((root.path() / "Shared/theirs.txt").c_str(), kOther, kOther), 0);
  const GuardedFolder shared = GuardedFolder::Open(u"C:\\Shared");
  EXPECT_EQ(shared.DeleteFile("theirs.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(shared.DeleteFile("ours.txt"), ERROR_SUCCESS);
  EXPECT_EQ(closed(shared.CreateFile("new.txt", 0644, &fd), fd), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "Shared/theirs.txt"));
  // ... and replaced, as it may be written, in its place; another user's is not.
  root.WriteFile(u"C:\\Shared\\again.txt", "ours");
  EXPECT_EQ(closed(shared.OpenFile("again.txt", O_WRONLY | O_TRUNC, &fd), fd), ERROR_SUCCESS);
  EXPECT_EQ(ReplacementFile(shared, "again.txt").error(), ERROR_SUCCESS);
  EXPECT_EQ(ReplacementFile(shared, "theirs.txt").error(), ERROR_ACCESS_DENIED);
}

TEST(FileOps, CopiesCannotBeRedirectedThroughAPlantedTemporaryName) {
  testing::FreshMachineRoot root;
  Outside outside;
  root.WriteFile(u"C:\\D\\f.txt", "new");
  // The names a copy once used for its temporary file, each planted as a link to a file outside.
  const std::filesystem::path target = root.path() / "D/t.txt";
  for (const std::string& suffix :
       zr::testing::Steps({".zrcopy" + std::to_string(getpid()), std::string(".zrlz"), std::string(".tmp")}))
    std::filesystem::create_symlink(outside.path / "victim.txt", target.string() + suffix);
  EXPECT_EQ(CopyFileTo(u"C:\\D\\f.txt", u"C:\\D\\t.txt", false), ERROR_SUCCESS);
  EXPECT_EQ(Contents(target), "new");
  EXPECT_EQ(Contents(outside.path / "victim.txt"), "keep");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root.path() / "D")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 5u) << "f.txt, t.txt and the three planted links; no temporary left behind";
}

// Every copy by a source's path reads a plain file only, and never waits on a pipe that the owner
// of the source's folder put at the name after the caller looked: both forms of the whole-file copy
// refuse it at once, and the target keeps what it had.
TEST(FileOps, WholeFileCopiesNeverWaitOnAPipeAtTheSource) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\plain.txt", "new");
  root.WriteFile(u"C:\\D\\t.txt", "old");
  const std::filesystem::path folder = root.path() / "D";
  ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
  const GuardedFolder held = GuardedFolder::Open(u"C:\\D");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(CopyWholeFile(folder / "pipe.txt", folder / "t.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyWholeFile(folder / "pipe.txt", held, "t.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Contents(folder / "t.txt"), "old");
  EXPECT_EQ(CopyWholeFile(folder / "missing.txt", held, "t.txt"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyWholeFile(folder / "plain.txt", held, "t.txt"), ERROR_SUCCESS);
  EXPECT_EQ(Contents(folder / "t.txt"), "new");
}

// A name from outside that bears a pipe or a device is refused without being opened at all: the
// open alone makes a waiting writer go on, and a device may act on it (a watchdog starts counting).
// Each road's plain file is opened, and seen to be, so the watch would see the others' opens.
TEST(FileOps, AnOutsideNameThatIsNoFileIsNeverOpened) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\plain.txt", "bytes");
  const std::filesystem::path folder = root.path() / "D";
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
  const bool device = ::mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::filesystem::create_directory_symlink(folder, root.path() / "Via");  // a link on the way
  const GuardedFolder held = GuardedFolder::Open(u"C:\\D");
  ASSERT_TRUE(held.ok());
  struct Road {
    const char* name;
    std::function<int(const std::string&)> open;
  } roads[] = {
      {"by its path",
       [&](const std::string& name) { return OpenRegularFileForReading(root.path() / "Via" / name); }},
      {"in a held folder",
       [&](const std::string& name) {
         int fd = -1;
         held.OpenFile(name, O_RDONLY, &fd);
         return fd;
       }},
  };
  const std::string names[] = {"plain.txt", "pipe", "device"};
  zr::testing::LeftOutRows left_out;
  for (const Road& road : zr::testing::Rows(roads)) {
    for (const std::string& name : zr::testing::Rows(names)) {
      SCOPED_TRACE(std::string(road.name) + ": " + name);
      if (name == "device" && !device) {
        left_out.Add(std::string(road.name) + ": " + name, "needs root to make a device node");
        continue;
      }
      const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, (folder / name).c_str(), IN_OPEN), 0);
      const int fd = road.open(name);
      if (fd >= 0)
        ::close(fd);
      char events[4096];
      const bool opened = ::read(watch, events, sizeof events) > 0;
      ::close(watch);
      EXPECT_EQ(fd >= 0, name == "plain.txt");
      EXPECT_EQ(opened, name == "plain.txt") << (opened ? "opened" : "never opened");
    }
  }
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// Attributes change the entry the path names, reached without a link: a link at its name or on
// the way is refused and what it points to keeps its mode.
TEST(FileAttributes, SetActsOnTheEntryItselfNeverThroughALink) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Windows\\System32\\victim.dll", "keep");
  const std::filesystem::path victim = root.path() / "Windows/System32/victim.dll";
  const auto writable = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
  };
  root.WriteFile(u"C:\\Daten\\Gr\u00fc\u00dfe\\plain.dll", "plain");
  std::filesystem::create_symlink(victim, root.path() / "Daten/Gr\u00fc\u00dfe/named.dll");
  std::filesystem::create_directory_symlink(root.path() / "Windows/System32", root.path() / "Daten/Weg");
  const struct {
    const char16_t* path;
    uint32_t error;
    std::filesystem::path changed;  // made read-only by the call; empty when nothing may change
  } cases[] = {
      {u"C:\\Daten\\Gr\u00fc\u00dfe\\plain.dll", ERROR_SUCCESS, root.path() / "Daten/Gr\u00fc\u00dfe/plain.dll"},
      {u"C:\\Daten\\Gr\u00fc\u00dfe\\named.dll", ERROR_ACCESS_DENIED, {}},
      {u"C:\\Daten\\Weg\\victim.dll", ERROR_ACCESS_DENIED, {}},
      {u"C:\\Daten\\Gr\u00fc\u00dfe\\none.dll", ERROR_FILE_NOT_FOUND, {}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(SetFileAttributesAt(c.path, FILE_ATTRIBUTE_READONLY), c.error) << U8(c.path);
    if (!c.changed.empty()) {
      EXPECT_FALSE(writable(c.changed)) << U8(c.path);
    }
    EXPECT_TRUE(writable(victim)) << U8(c.path);
  }
}

}  // namespace
}  // namespace zr
