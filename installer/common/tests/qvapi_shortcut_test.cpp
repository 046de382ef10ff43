#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/registry_utils.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/shell/shell_link.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

class Shortcuts : public ::testing::Test {
 protected:
  bool Exists(std::u16string_view path) { return std::filesystem::exists(root_.Map(path)); }
  zr::testing::FreshMachineRoot root_;
  QVAPI api_;
};

TEST_F(Shortcuts, ArgumentsInBracketsAndTheLinkFields) {
  ASSERT_EQ(
      api_.CreateShortCut(u"C:\\Menu\\App", u"App", u"C:\\App\\app.exe[/s]", u"C:\\App\\app.ico", u"The app"),
      1);
  ShellLink link;
  ASSERT_EQ(LoadShellLink(u"C:\\Menu\\App\\App.lnk", &link), ERROR_SUCCESS);
  EXPECT_EQ(link.target, u"C:\\App\\app.exe");
  EXPECT_EQ(link.arguments, u"/s");
  EXPECT_EQ(link.description, u"The app");
  EXPECT_EQ(link.icon_location, u"C:\\App\\app.ico");
  EXPECT_EQ(api_.CreateShortCut(u"C:\\Menu", u"Bad", u"C:\\x.exe", u"", u"two\r\nlines"), 0);
  root_.WriteFile(u"C:\\Menu\\junk.lnk", "binary");
  EXPECT_EQ(LoadShellLink(u"C:\\Menu\\junk.lnk", &link), ERROR_BAD_FORMAT);
}

TEST_F(Shortcuts, EveryLineBreakEndsAFieldOfAReadShortcut) {
  // A file written elsewhere may end lines with CR alone; none of it stays in a value, so every
  // shortcut read can be written back.
  const struct {
    const char* text;
    const char16_t* target;
    const char16_t* description;
  } cases[] = {
      {"ZRLINK 1\r\nTarget=C:\\App\\\xC3\xA4pp.exe\r\nDescription=Die App\r\n", u"C:\\App\\\u00e4pp.exe", u"Die App"},
      {"ZRLINK 1\nTarget=C:\\a.exe\nDescription=lf only\n", u"C:\\a.exe", u"lf only"},
      {"ZRLINK 1\rTarget=C:\\a.exe\rDescription=cr only", u"C:\\a.exe", u"cr only"},
      {"ZRLINK 1\nTarget=C:\\a.exe\r\r\nDescription=mid\rIconIndex=2\n", u"C:\\a.exe", u"mid"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.text);
    root_.WriteFile(u"C:\\Menu\\read.lnk", c.text);
    ShellLink link;
    ASSERT_EQ(LoadShellLink(u"C:\\Menu\\read.lnk", &link), ERROR_SUCCESS);
    EXPECT_EQ(link.target, c.target);
    EXPECT_EQ(link.description, c.description);
    ASSERT_EQ(SaveShellLink(u"C:\\Menu\\again.lnk", link), ERROR_SUCCESS) << "what was read is written back";
    ShellLink again;
    ASSERT_EQ(LoadShellLink(u"C:\\Menu\\again.lnk", &again), ERROR_SUCCESS);
    EXPECT_EQ(again.target, link.target);
    EXPECT_EQ(again.description, link.description);
    EXPECT_EQ(again.icon_index, link.icon_index);
  }
  // The icon index is a 32-bit number as written; a crafted one beyond it, or no number, is 0.
  const struct {
    const char* text;
    int32_t index;
  } indexes[] = {{"7", 7}, {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"99999999999999999999", 0},
                 {"", 0}, {"3x", 0}, {" 4", 0}};
  for (const auto& c : zr::testing::Rows(indexes)) {
    root_.WriteFile(u"C:\\Menu\\read.lnk", std::string("ZRLINK 1\r\nTarget=C:\\a.exe\r\nIconIndex=") + c.text);
    ShellLink link;
    ASSERT_EQ(LoadShellLink(u"C:\\Menu\\read.lnk", &link), ERROR_SUCCESS) << c.text;
    EXPECT_EQ(link.icon_index, c.index) << c.text;
  }
}

TEST_F(Shortcuts, RemoveAndOrphans) {
  root_.WriteFile(u"C:\\App\\live.exe", "x");
  api_.CreateShortCut(u"C:\\Menu\\Vendor", u"Live", u"C:\\App\\live.exe", u"", u"");
  api_.CreateShortCut(u"C:\\Menu\\Vendor\\Old", u"Gone", u"C:\\App\\gone.exe", u"", u"");
  api_.CreateShortCut(u"C:\\Menu\\Other", u"Else", u"C:\\Else\\else.exe", u"", u"");
  const size_t notices = ShellChangeNotices().size();
  EXPECT_EQ(api_.RemoveOrphanShortCut(u"C:\\Menu", u"\\APP\\", false), 1);
  EXPECT_TRUE(Exists(u"C:\\Menu\\Vendor\\Live.lnk")) << "its program is still there";
  EXPECT_FALSE(Exists(u"C:\\Menu\\Vendor\\Old")) << "emptied folders go";
  EXPECT_TRUE(Exists(u"C:\\Menu\\Other\\Else.lnk"));
  EXPECT_GT(ShellChangeNotices().size(), notices);
  EXPECT_EQ(api_.RemoveOrphanShortCut(u"C:\\Menu", u"live.exe", true), 1);
  EXPECT_FALSE(Exists(u"C:\\Menu\\Vendor\\Live.lnk"));
  EXPECT_EQ(api_.RemoveShortCut(u"C:\\Menu\\Other", u"Else"), 1);
  EXPECT_FALSE(Exists(u"C:\\Menu\\Other\\Else.lnk"));
}

// A shortcut held open by a running shell is not deleted now: every road that deletes one puts it
// off to the restart, tells the shell, and counts it as removed, as a plain deletion does.
TEST_F(Shortcuts, AShortcutInUseGoesAtTheRestartOnEveryRoad) {
  const struct {
    const char* what;
    std::function<int(const QVAPI&)> remove;
  } roads[] = {
      {"by name", [](const QVAPI& api) { return api.RemoveShortCut(u"C:\\Menu\\Vendor", u"App"); }},
      {"orphan, program gone",
       [](const QVAPI& api) { return api.RemoveOrphanShortCut(u"C:\\Menu", u"app.exe", false); }},
      {"orphan, all of the program",
       [](const QVAPI& api) { return api.RemoveOrphanShortCut(u"C:\\Menu", u"app.exe", true); }},
  };
  const std::u16string link = u"C:\\Menu\\Vendor\\App.lnk";
  for (const auto& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.what);
    for (const bool in_use : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(in_use ? "in use" : "free");
      ASSERT_EQ(api_.CreateShortCut(u"C:\\Menu\\Vendor", u"App", u"C:\\App\\app.exe", u"", u""), 1);
      const size_t notices = ShellChangeNotices().size();
      const size_t pending = PendingRestartOperations().size();
      {
        std::optional<FileInUse> busy;
        if (in_use)
          busy.emplace(link);
        EXPECT_EQ(road.remove(api_), 1);
      }
      EXPECT_GT(ShellChangeNotices().size(), notices);
      const auto operations = PendingRestartOperations();
      EXPECT_EQ(Exists(link), in_use);
      ASSERT_EQ(operations.size(), pending + (in_use ? 1 : 0));
      if (in_use) {
        EXPECT_EQ(operations.back().first, link);
        EXPECT_EQ(operations.back().second, u"");
      }
      std::filesystem::remove_all(root_.Map(u"C:\\Menu"));
    }
  }
}

// Host names in a shortcut folder that read as Windows paths: "x\..\..\..\..\Users" would lead
// the walk to every user's Desktop, "a\.." back to the folder itself for ever. They are no names a
// walk takes: another user's orphaned shortcut stays, the walk ends, and what the walk does take
// (an orphan in a plain subfolder) still goes; a tree deeper than the walk's bound is left below it.
TEST_F(Shortcuts, HostNamesThatReadAsPathsNeitherClimbNorLoop) {
  namespace fs = std::filesystem;
  const fs::path desktop = root_.Map(u"C:\\Users\\Public\\Desktop");
  fs::create_directories(desktop / "x\\..\\..\\..\\..\\Users");
  fs::create_directories(desktop / "a\\..");
  fs::create_directories(desktop / "C:");
  const std::string orphan = "ZRLINK 1\r\nTarget=C:\\Programme\\app.exe\r\n";
  root_.WriteFile(u"C:\\Users\\Other\\Desktop\\App.lnk", orphan);
  root_.WriteFile(u"C:\\Users\\Public\\Desktop\\Vendor\\App.lnk", orphan);
  std::u16string deep = u"C:\\Users\\Public\\Desktop\\Deep";
  for (int i = 0; i < 70; ++i)
    deep += u"\\d";
  root_.WriteFile(deep + u"\\App.lnk", orphan);

  EXPECT_EQ(api_.RemoveOrphanShortCut(u"C:\\Users\\Public\\Desktop", u"app.exe", false), 1);
  EXPECT_TRUE(Exists(u"C:\\Users\\Other\\Desktop\\App.lnk")) << "another user's shortcut";
  EXPECT_FALSE(Exists(u"C:\\Users\\Public\\Desktop\\Vendor")) << "the orphan and its emptied folder";
  EXPECT_TRUE(Exists(deep + u"\\App.lnk")) << "below the walk's bound";
  for (const char* name : zr::testing::Rows({"x\\..\\..\\..\\..\\Users", "a\\..", "C:"}))
    EXPECT_TRUE(fs::is_directory(desktop / name)) << name;
}

// AddLinks on a shortcut folder with a link planted at the shortcut's name, at the folder, or on the
// way to it: a link at the name is replaced by the shortcut, never written through; a folder reached
// only through a link fails the shortcut and leaves System32 as it was.
TEST_F(Shortcuts, ALinkAtTheNameOrOnTheWayIsNeverWrittenThrough) {
  const std::filesystem::path outside = root_.path().parent_path() / (root_.path().filename().string() + "-outside");
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "passwd") << "root-only";
  const std::filesystem::path system32 = root_.Map(u"C:\\Windows\\System32");
  std::filesystem::create_directories(system32);
  struct Case {
    const char* what;
    void (*plant)(const std::filesystem::path& menu, const std::filesystem::path& outside,
                  const std::filesystem::path& system32);
    int made;
    uint32_t error;
  } cases[] = {
      {"plain folders", [](const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&) {},
       1, ERROR_SUCCESS},
      {"a link at the shortcut's name",
       [](const std::filesystem::path& menu, const std::filesystem::path& outside, const std::filesystem::path&) {
         std::filesystem::create_directories(menu / "Grüße");
         std::filesystem::create_symlink(outside / "passwd", menu / "Grüße" / "App.lnk");
       },
       1, ERROR_SUCCESS},
      {"the shortcut folder a link to System32",
       [](const std::filesystem::path& menu, const std::filesystem::path&, const std::filesystem::path& system32) {
         std::filesystem::create_directories(menu);
         std::filesystem::create_directory_symlink(system32, menu / "Grüße");
       },
       0, ERROR_ACCESS_DENIED},
      {"a folder on the way a link to System32",
       [](const std::filesystem::path& menu, const std::filesystem::path&, const std::filesystem::path& system32) {
         std::filesystem::create_directory_symlink(system32, menu);
       },
       0, ERROR_ACCESS_DENIED},
  };
  const std::filesystem::path menu = root_.path() / "Menu";
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(menu);
    c.plant(menu, outside, system32);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(api_.CreateShortCut(u"C:\\Menu\\Grüße", u"App", u"C:\\App\\app.exe", u"", u""), c.made);
    EXPECT_EQ(GetLastError(), c.error);
    std::ifstream passwd(outside / "passwd");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(passwd), {}), "root-only");
    EXPECT_FALSE(std::filesystem::exists(system32 / "App.lnk"));
    EXPECT_FALSE(std::filesystem::exists(system32 / "Grüße"));
    if (c.made == 0) continue;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(menu / "Grüße" / "App.lnk")));
    ShellLink link;
    ASSERT_EQ(LoadShellLink(u"C:\\Menu\\Grüße\\App.lnk", &link), ERROR_SUCCESS);
    EXPECT_EQ(link.target, u"C:\\App\\app.exe");
  }
  std::filesystem::remove_all(menu);
  std::filesystem::remove_all(outside);
}

// The orphan walk's trace, with the debugger on: each step's line as written, and the shortcut
// deleted as RemoveShortCut deletes one, with the deletion's own lines.
TEST_F(Shortcuts, TheOrphanWalkTracesEachStepAndItsDeletion) {
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"Software\\Oramek Sulve\\deployer", u"Debug", 1, kKeyWrite);
  const std::vector<std::string> head = {
      "QVAPI::RemoveOrphanShortCut in [C:\\Menu] base on [app.exe]",
      "    [Vendor] ",
      "    [App.lnk] ",
      " Link [C:\\Menu\\Vendor\\App.lnk]",
      "wszFoundAppExeName [C:\\App\\app.exe]",
      " Matched [C:\\App\\app.exe] [app.exe]",
  };
  const struct {
    const char* what;
    bool delete_all;
    std::vector<std::string> rest;
  } cases[] = {
      {"program gone",
       false,
       {" Exe not exist anymore [C:\\App\\app.exe]", " Delete Link [C:\\Menu\\Vendor\\App.lnk]",
        "QVAPI::DeleteFile - [C:\\Menu\\Vendor\\App.lnk]", "END RemoveOrphanShortCut"}},
      {"all of the program",
       true,
       {" Delete Link [C:\\Menu\\Vendor\\App.lnk]", "QVAPI::DeleteFile - [C:\\Menu\\Vendor\\App.lnk]",
        "END RemoveOrphanShortCut"}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(api_.CreateShortCut(u"C:\\Menu\\Vendor", u"App", u"C:\\App\\app.exe", u"", u""), 1);
    ResetDebugLog();
    InitDebugLog(u"deployer", 0);
    std::vector<std::string> lines;
    {
      DebugCapture capture;
      EXPECT_EQ(api_.RemoveOrphanShortCut(u"C:\\Menu", u"app.exe", c.delete_all), 1);
      for (const std::string& line : capture.Lines())
        lines.push_back(line.size() >= 24 ? line.substr(24) : line);  // after the time stamp
    }
    ResetDebugLog();
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(Exists(u"C:\\Menu\\Vendor"));
  }
}

}  // namespace
}  // namespace zr::installer
