#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine_root.h"
#include "platform/tests/scoped_environment.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/text/text.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_manager.h"
#include "testing/listeners/stand_in_listener.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// The file name of a window's record.
std::string RecordName(WindowHandle window) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(window));
  return name;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowRecords, WithoutAMachineRootWindowsMeetInAnOwnerOnlyRuntimeFolder) {
  testing::FreshMachineRoot scratch;
  // The process's window listener is made first, where the process's peers will look for it.
  testing::TestClass first_class(u"RecordsFolderFirst", DefWindowProc);
  const WindowHandle first = testing::MakeWindow(first_class.name(), u"first");
  ASSERT_NE(first, 0u);
  DestroyWindow(first);
  const std::filesystem::path temporary = scratch.path() / "run";
  std::filesystem::create_directories(temporary);
  chmod(temporary.c_str(), 0700);  // a runtime folder is taken only when it is the user's own alone
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", temporary.string());
  SetMachineRoot({});

  testing::TestClass records_class(u"RecordsFolderClass", DefWindowProc);
  CreateWindowArgs args;
  args.class_name = records_class.name();
  args.parent = kHwndMessage;
  const WindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  const std::filesystem::path folder = temporary / ("zr-window-records-" + std::to_string(geteuid()));
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "only its owner may enter the records' folder";
  EXPECT_FALSE(std::filesystem::is_empty(folder)) << "the window left its record there";
  EXPECT_TRUE(DestroyWindow(window));
}

// A window's record is written at the name its handle gives, which another process of the user
// can work out before the window exists (handles are handed out in order). A link or a second name
// planted there first is replaced by the new record, never written through, and so stays the
// record when the title changes afterwards.
TEST(WindowRecords, ARecordIsNeverWrittenThroughAPlantedLink) {
  testing::FreshMachineRoot root;
  testing::TestClass records_class(u"PlantedLinkClass", DefWindowProc);
  const std::filesystem::path folder = root.path() / "Windows" / "System32" / "config" / "zrwindows";
  const std::filesystem::path victim = root.path() / "victim.txt";
  const struct {
    const char* what;
    void (*plant)(const std::filesystem::path& victim, const std::filesystem::path& record);
  } cases[] = {
      {"symbolic link", [](const std::filesystem::path& v,
                           const std::filesystem::path& r) { std::filesystem::create_symlink(v, r); }},
      {"second name", [](const std::filesystem::path& v,
                         const std::filesystem::path& r) { std::filesystem::create_hard_link(v, r); }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    { std::ofstream(victim, std::ios::trunc) << "keep"; }
    // The handle the next window gets: one past this window's.
    const WindowHandle before = testing::MakeWindow(records_class.name(), u"before");
    ASSERT_NE(before, 0u);
    const std::filesystem::path planted = folder / RecordName(before + 1);
    c.plant(victim, planted);

    const WindowHandle window = testing::MakeWindow(records_class.name(), u"caf\u00e9 neu");
    ASSERT_EQ(window, before + 1);
    EXPECT_EQ(ReadFile(victim), "keep") << "the new record went to a file of its own";
    EXPECT_FALSE(std::filesystem::is_symlink(planted));
    EXPECT_NE(ReadFile(planted).find("caf\xc3\xa9 neu"), std::string::npos);
    ASSERT_TRUE(SetWindowText(window, u"after \u00e9"));
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_NE(ReadFile(planted).find("after \xc3\xa9"), std::string::npos)
        << "the record holds the new title";
    EXPECT_EQ(std::filesystem::hard_link_count(victim), 1u);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(DestroyWindow(before));
  }
}

// Records are written by other processes too, and may name each other as parents in a ring: a
// window its own parent, two each other's. Walking the children visits each window once and ends
// (before, it recursed until the stack overflowed).
TEST(WindowRecords, AWalkOverRecordsThatFormARingEnds) {
  testing::FreshMachineRoot root;
  testing::TestClass records_class(u"RingClass", DefWindowProc);
  const WindowHandle window = testing::MakeWindow(records_class.name(), u"Rahmen");
  ASSERT_NE(window, 0u);
  const std::filesystem::path folder = root.path() / "Windows" / "System32" / "config" / "zrwindows";
  const std::string owner = testing::RecordedOwner(process_identity::Own());
  // A child record of `parent` that another process could have left: handle, created, the process
  // (id, start, random part, the folder of its lock), thread, parent, owner, id, style (WS_CHILD |
  // WS_VISIBLE), ex style, two rectangles, whether the class is an application's, lengths.
  auto plant = [&](WindowHandle handle, WindowHandle parent) {
    std::ofstream(folder / RecordName(handle), std::ios::binary)
        << handle << " 1 " << owner << " 1 " << parent
        << " 0 5 1342177280 0 0 0 10 10 0 0 10 10 0 4 3\nEditr\xc3\xa9";
  };
  const struct {
    const char* what;
    std::vector<std::pair<WindowHandle, WindowHandle>> records;  // handle, parent
    WindowHandle from;                                           // the walk's start
    std::vector<WindowHandle> listed;
  } cases[] = {
      {"its own parent", {{0x7000000, 0x7000000}}, 0x7000000, {}},
      {"below the window, its own parent",
       {{0x7000001, window}, {0x7000002, 0x7000002}},
       window,
       {0x7000001}},
      {"two each other's", {{0x7000003, 0x7000004}, {0x7000004, 0x7000003}}, 0x7000003, {0x7000004}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    for (const auto& [handle, parent] : c.records)
      plant(handle, parent);
    std::vector<WindowHandle> listed;
    EXPECT_TRUE(EnumChildWindows(c.from, [&](WindowHandle child) {
      listed.push_back(child);
      return true;
    }));
    EXPECT_EQ(listed, c.listed);
    for (const auto& [handle, parent] : c.records)
      std::filesystem::remove(folder / RecordName(handle));
  }
  EXPECT_TRUE(DestroyWindow(window));
}

// A listing asks about each process once, but each record is judged by the process it names: a
// record that a process with the same id left (an ended process whose id was taken again) goes,
// and the live process's own windows stay, whichever the listing meets first.
TEST(WindowRecords, AStaleRecordOfAReusedProcessIdGoesAndTheLiveWindowsStay) {
  testing::FreshMachineRoot root;
  testing::TestClass records_class(u"StaleRecordClass", DefWindowProc);
  const std::filesystem::path folder = root.path() / "Windows" / "System32" / "config" / "zrwindows";
  process_identity::ProcessIdentity stale_owner = process_identity::Own();
  --stale_owner.start;
  // A visible top-level record of this process's id (and random part) with another start time,
  // locking in this process's folder: handle, created, the process, thread, parent, owner, id, style
  // (WS_VISIBLE), ex style, two rectangles, whether the class is an application's, lengths.
  auto plant = [&](WindowHandle handle) {
    std::ofstream(folder / RecordName(handle), std::ios::binary)
        << handle << " 1 " << testing::RecordedOwner(stale_owner)
        << " 1 0 0 0 268435456 0 0 0 10 10 0 0 10 10 0 5 5\nStaleStale";
  };
  // Names sort before and after the live windows' records, so either is met first.
  const WindowHandle stale[] = {0x1, 0x7FFFFFF0};
  const WindowHandle first = testing::MakeWindow(records_class.name(), u"live one");
  ASSERT_NE(first, 0u);
  for (const WindowHandle handle : zr::testing::Steps(stale))
    plant(handle);
  const WindowHandle second = testing::MakeWindow(records_class.name(), u"live two");
  ASSERT_NE(second, 0u);

  std::vector<WindowHandle> listed;
  EXPECT_TRUE(EnumWindows([&](WindowHandle window) {
    listed.push_back(window);
    return true;
  }));
  EXPECT_NE(std::find(listed.begin(), listed.end(), first), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), second), listed.end());
  for (const WindowHandle handle : zr::testing::Rows(stale)) {
    EXPECT_EQ(std::find(listed.begin(), listed.end(), handle), listed.end()) << handle;
    EXPECT_FALSE(std::filesystem::exists(folder / RecordName(handle))) << "a stale record is cleared";
  }
  EXPECT_TRUE(std::filesystem::exists(folder / RecordName(first)));
  EXPECT_TRUE(std::filesystem::exists(folder / RecordName(second)));
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_TRUE(DestroyWindow(first));
}

// A record is rewritten in place only when it is a plain file with one name: a link or a second
// name planted at the record's own name is replaced by a new record, and what it leads to stays.
TEST(WindowRecords, ARecordRewrittenInPlaceNeverWritesThroughWhatWasPlantedAtItsName) {
  testing::FreshMachineRoot root;
  testing::TestClass records_class(u"PlantedAtNameClass", DefWindowProc);
  const std::filesystem::path folder = root.path() / "Windows" / "System32" / "config" / "zrwindows";
  const std::filesystem::path victim = root.path() / "victim.txt";
  const struct {
    const char* what;
    void (*plant)(const std::filesystem::path& victim, const std::filesystem::path& record);
  } cases[] = {
      {"nothing", [](const std::filesystem::path&, const std::filesystem::path&) {}},
      {"symbolic link",
       [](const std::filesystem::path& v, const std::filesystem::path& r) {
         std::filesystem::remove(r);
         std::filesystem::create_symlink(v, r);
       }},
      {"second name",
       [](const std::filesystem::path& v, const std::filesystem::path& r) {
         std::filesystem::remove(r);
         std::filesystem::create_hard_link(v, r);
       }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    { std::ofstream(victim, std::ios::trunc) << "keep"; }
    const WindowHandle window = testing::MakeWindow(records_class.name(), u"before");
    ASSERT_NE(window, 0u);
    const std::string name = RecordName(window);
    c.plant(victim, folder / name);
    // A longer text, then a shorter one: the record ends with the title, nothing of the old left.
    for (const char16_t* text : zr::testing::Rows({u"a much longer title, caf\u00e9", u"short"})) {
      ASSERT_TRUE(SetWindowText(window, text));
      EXPECT_EQ(ReadFile(victim), "keep");
      const std::string record = ReadFile(folder / name);
      const std::string title = Utf16ToUtf8(text);
      ASSERT_GE(record.size(), title.size());
      EXPECT_EQ(record.substr(record.size() - title.size()), title) << record;
      EXPECT_FALSE(std::filesystem::is_symlink(folder / name));
    }
    EXPECT_EQ(std::filesystem::hard_link_count(victim), 1u);
    EXPECT_TRUE(DestroyWindow(window));
  }
}

}  // namespace
}  // namespace zr
