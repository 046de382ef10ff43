// Whose registry store a run opens: the store holds HKLM, which root's runs act on, so another
// user's file at its name, or a folder of it another user could change, is refused with a line
// that says why, and a folder of the run's own an earlier run left open is closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// A store file holding HKLM\SOFTWARE\Planted\Value = 1, as another machine's registry wrote it.
std::string PlantedStore() {
  testing::FreshMachineRoot planter;
  {
    RegKey key;
    EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Planted", kKeyAllAccess, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(key.SetDword(u"Value", 1), ERROR_SUCCESS);
  }  // the key's store closes with it and writes everything into the file
  std::ifstream in(planter.path() / "Windows/System32/config/zrregistry.sqlite", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// HKLM\SOFTWARE\Mine made and closed again: its error, with the debugger lines said meanwhile in
// *said.
uint32_t CreateKeyOfMine(std::string* said) {
  std::vector<std::string> lines;
  const DebugSink previous = SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  RegKey key;
  const uint32_t made = RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Mine", kKeyAllAccess, &key);
  key = RegKey();
  SetDebugSink(previous);
  for (const std::string& line : lines)
    *said += line + "\n";
  return made;
}

TEST(RegistryStoreOwner, TheStoreOpensOnlyWhereNoOtherUserCouldHavePutOrChangedIt) {
  struct Case {
    const char* label;
    mode_t config_mode;   // System32\config as an earlier run left it
    uid_t planted_owner;  // a store file of that user's at the store's name; 0: none
    uid_t journal_owner;  // a file of that user's at the store's journal name; 0: none
    const char* refused;  // a part of the line that says why; null: the store opens
    bool needs_root;
    const char* companion = "-wal";  // the journal's name after the store's
  };
  const Case cases[] = {
      {"the run's own folder", 0755, 0, 0, nullptr, false},
      {"the run's own folder an earlier run left open to every user", 0777, 0, 0, nullptr, false},
      {"another user's store in a folder an earlier run left open", 0777, kOtherUser, 0, "belongs to", true},
      {"another user's store in the run's own closed folder", 0755, kOtherUser, 0, "belongs to", true},
      {"another user's journal beside the run's own store", 0755, 0, kOtherUser, "-wal belongs to", true},
      {"another user's shared index beside the run's own store", 0755, 0, kOtherUser, "-shm belongs to", true,
       "-shm"},
      {"another user's rollback journal beside the run's own store", 0755, 0, kOtherUser,
       "-journal belongs to", true, "-journal"},
  };
  const std::string planted = PlantedStore();
  ASSERT_FALSE(planted.empty());
  testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && geteuid() != 0) {
      left_out.Add(c.label, "needs root, for another user's file (CI runs as root)");
      continue;
    }
    testing::FreshMachineRoot root;
    const fs::path config = root.path() / "Windows/System32/config";
    fs::create_directories(config);
    ASSERT_EQ(chmod(config.c_str(), c.config_mode), 0);
    const fs::path file = config / "zrregistry.sqlite";
    if (c.planted_owner != 0) {
      std::ofstream(file, std::ios::binary) << planted;
      ASSERT_EQ(chown(file.c_str(), c.planted_owner, c.planted_owner), 0);
    }
    if (c.journal_owner != 0) {
      {
        RegKey made;  // the run's own store, closed again
        ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Own", kKeyAllAccess, &made),
                  ERROR_SUCCESS);
      }
      testing::FreshMachineRoot elsewhere;  // no store of this process stays open on the root
      const fs::path journal = config / (std::string("zrregistry.sqlite") + c.companion);
      std::ofstream(journal, std::ios::binary) << "";
      ASSERT_EQ(chown(journal.c_str(), c.journal_owner, c.journal_owner), 0);
      SetMachineRoot(root.path());
    }
    std::vector<std::string> lines;
    const DebugSink previous = SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    RegKey key;
    const uint32_t opened = RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Planted", kKeyRead, &key);
    uint32_t value = 0;
    const uint32_t read = opened == ERROR_SUCCESS ? key.GetDword(u"Value", &value) : opened;
    key = RegKey();
    SetDebugSink(previous);
    std::string said;
    for (const std::string& line : lines)
      said += line + "\n";
    struct stat folder {};
    ASSERT_EQ(stat(config.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 022, 0u) << "the run's own folder is closed: " << std::oct << folder.st_mode;
    if (c.refused == nullptr) {
      EXPECT_EQ(read, ERROR_FILE_NOT_FOUND) << said;
      RegKey made;
      EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Mine", kKeyAllAccess, &made),
                ERROR_SUCCESS);
      continue;
    }
    EXPECT_EQ(read, ERROR_ACCESS_DENIED) << "the planted value is never read";
    EXPECT_EQ(value, 0u);
    EXPECT_NE(said.find("Registry store not opened: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.refused), std::string::npos) << said;
    RegKey written;
    EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Written", kKeyAllAccess, &written),
              ERROR_ACCESS_DENIED)
        << "nothing is written into another user's file";
    if (c.planted_owner != 0) {
      std::ifstream in(file, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted) << "the planted file is kept";
    }
  }
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// The store and the files beside it are opened in the folder judged, wherever its path leads by
// then: another user who exchanges a folder of theirs, with a store of their own in it, for the
// store's folder once that was judged, and back either once the store is open (before SQLite opened
// its journal and shared index, or looked for a rollback journal to play back) or once the key is
// made, gets none of root's writes, and root's own store has them. The user's files beside their
// store are neither made, played back nor removed.
TEST(RegistryStoreOwner, WritesGoIntoTheFolderJudgedWhereverItsPathLeadsByThen) {
  const std::string planted = PlantedStore();
  ASSERT_FALSE(planted.empty());
  // A rollback journal of the user's, whose first byte tells SQLite to play it back.
  const std::string journal(512, '\x5a');
  const struct {
    const char* name;
    bool back_once_open;  // else once the key is made
  } rows[] = {
      {"the user's folder back once the store is open, nothing of it read", true},
      {"the user's folder back once the key is made", false},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    testing::FreshMachineRoot root;
    const fs::path config = root.path() / "Windows/System32/config";
    const fs::path theirs = root.path() / "theirs";
    fs::create_directories(config);
    fs::create_directories(theirs);
    {
      RegKey made;  // the run's own store, closed again
      ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Own", kKeyAllAccess, &made), ERROR_SUCCESS);
    }
    std::ofstream(theirs / "zrregistry.sqlite", std::ios::binary) << planted;
    std::ofstream(theirs / "zrregistry.sqlite-journal", std::ios::binary) << journal;
    const fs::path file = config / "zrregistry.sqlite";
    const auto exchange = [&] {
      return renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) == 0;
    };
    int swaps = 0;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if ((swaps == 0 && step == kStepHeld && fs::path(path) == config) ||
          (swaps == 1 && row.back_once_open && step == kStepOpened && fs::path(path) == file))
        swaps += exchange() ? 1 : 100;
    });
    RegKey key;
    const uint32_t created = RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Written", kKeyAllAccess, &key);
    SetGuardStepHook({});
    ASSERT_EQ(swaps, row.back_once_open ? 2 : 1) << "the store's folder was never held, or never opened";
    if (!row.back_once_open) {
      ASSERT_TRUE(exchange()) << "the user's folder goes back";
    }
    ASSERT_EQ(created, ERROR_SUCCESS);
    EXPECT_EQ(key.SetDword(u"Value", 7), ERROR_SUCCESS);
    key = RegKey();  // the store closes with its last key and writes everything into its file
    const auto contents = [&theirs](const char* name) {
      std::ifstream in(theirs / name, std::ios::binary);
      return in ? std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}))
                : std::nullopt;
    };
    EXPECT_EQ(contents("zrregistry.sqlite"), planted) << "root wrote into the user's store";
    EXPECT_EQ(contents("zrregistry.sqlite-journal"), journal)
        << "root played back or removed the user's journal";
    EXPECT_FALSE(fs::exists(theirs / "zrregistry.sqlite-wal")) << "root wrote the user's journal";
    EXPECT_FALSE(fs::exists(theirs / "zrregistry.sqlite-shm")) << "root made the user's shared index";
    RegKey written;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Written", kKeyRead, &written), ERROR_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(written.GetDword(u"Value", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
  }
}

// Where a folder on the store's way is a link, the store's folders are made and opened where it
// leads only when no other user could have put it there: another user's link in a folder an earlier
// run left open leads nothing of root's into that user's folder, nor into another machine root's
// store of root's that the user chose, once the run has closed the folder it lies in.
TEST(RegistryStoreOwner, NothingIsMadeWhereAnotherUsersLinkLeads) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, for another user's link (CI runs as root)";
  struct Case {
    const char* label;
    const char* link;  // the link's place below the machine root: Windows, or Windows/System32
    mode_t open_mode;  // of the folder the link lies in, as an earlier run left it
    uid_t link_owner;  // of the link
    uid_t led_owner;   // of the folder it leads to
    bool opens;        // whether the store opens, in the folder the link leads to
  };
  const Case cases[] = {
      {"the run's own link in the run's own machine root", "Windows", 0755, 0, 0, true},
      {"another user's link in a machine root an earlier run left open", "Windows", 0777, kOtherUser, kOtherUser,
       false},
      {"the run's own link in the run's own Windows an earlier run left open", "Windows/System32", 0777, 0, 0,
       true},
      {"another user's link to a folder of root's, in the run's own Windows an earlier run left open",
       "Windows/System32", 0777, kOtherUser, 0, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    testing::FreshMachineRoot root;
    const fs::path link = root.path() / c.link;
    const fs::path led = root.path().string() + "-led";
    fs::remove_all(link);
    const bool in_windows = link.filename() != "Windows";
    // Below Windows, the link leads to another machine root's System32, its config folder there.
    const fs::path store_below = in_windows ? "config" : "System32/config";
    ASSERT_TRUE(fs::create_directory(led));
    if (in_windows)
      ASSERT_TRUE(fs::create_directory(led / "config"));
    fs::create_directory_symlink(led, link);
    ASSERT_EQ(chown(led.c_str(), c.led_owner, c.led_owner), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chmod(link.parent_path().c_str(), c.open_mode), 0);
    std::string said;
    const uint32_t made = CreateKeyOfMine(&said);
    std::error_code ec;
    EXPECT_EQ(made, c.opens ? ERROR_SUCCESS : ERROR_ACCESS_DENIED) << said;
    EXPECT_EQ(fs::exists(led / store_below / "zrregistry.sqlite", ec), c.opens)
        << "the store is where the link leads";
    if (!c.opens)
      EXPECT_NE(said.find("goes through the link"), std::string::npos) << said;
    if (!c.opens && !in_windows)
      EXPECT_FALSE(fs::exists(led / "System32", ec)) << "nothing of root's is made in another user's folder";
    fs::remove_all(led, ec);
  }
}

// The run's own link in its machine root may lead out of it, to a folder of root's an administrator
// gave a team: the store is made where it leads, but that folder's mode is not the run's to change.
TEST(RegistryStoreOwner, NothingOutsideTheMachineRootIsClosedWhereTheRunsOwnLinkLeads) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, for a folder of root's given a group (CI runs as root)";
  testing::FreshMachineRoot root;
  const fs::path link = root.path() / "Windows";
  const fs::path led = root.path().string() + "-team";
  fs::remove_all(link);
  ASSERT_TRUE(fs::create_directory(led));
  ASSERT_EQ(chown(led.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(led.c_str(), 02775), 0);
  fs::create_directory_symlink(led, link);
  std::string said;
  CreateKeyOfMine(&said);
  struct stat info {};
  ASSERT_EQ(stat(led.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 02775u) << said;
  std::error_code ec;
  fs::remove_all(led, ec);
}

// A machine root named through a link is walked to before anything of it is made: where another
// user's link on the way leads, no folder of root's appears, and the store is refused; through the
// run's own link in a folder nobody else may change, the store is made and opened where it leads.
TEST(RegistryStoreOwner, NothingIsMadeWhereALinkOnTheWayToTheMachineRootLeads) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, for another user's link (CI runs as root)";
  struct Case {
    const char* label;
    uid_t owner;  // of the folder the link lies in, and of the link
    bool opens;   // whether the store opens where the link leads
  };
  const Case cases[] = {
      {"the run's own link in a folder of its own", 0, true},
      {"another user's link in a folder of theirs", kOtherUser, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    testing::FreshMachineRoot fresh;  // a place for the folders, and the machine root given back after
    const fs::path theirs = fresh.path() / "theirs";
    const fs::path led = fresh.path() / "led";
    ASSERT_TRUE(fs::create_directory(theirs));
    ASSERT_TRUE(fs::create_directory(led));
    fs::create_directory_symlink(led, theirs / "lead");
    ASSERT_EQ(chown(theirs.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(lchown((theirs / "lead").c_str(), c.owner, c.owner), 0);
    SetMachineRoot(theirs / "lead" / "machine");
    std::string said;
    const uint32_t made = CreateKeyOfMine(&said);
    SetMachineRoot(fresh.path());
    std::error_code ec;
    EXPECT_EQ(made, c.opens ? ERROR_SUCCESS : ERROR_ACCESS_DENIED) << said;
    EXPECT_EQ(fs::exists(led / "machine", ec), c.opens) << "folders made where the link leads";
    EXPECT_EQ(fs::exists(led / "machine/Windows/System32/config/zrregistry.sqlite", ec), c.opens);
  }
}

// The walk from the root folder to the store's folder makes a folder only where no other user could
// change the folder it is made in, or the way to it: a link of the run's own is followed, but where
// it leads is judged as any other folder, and a folder another user made first in a folder every
// user may write is theirs. Nothing of root's (which that user could not remove) appears there, and
// the store is refused. A folder every user may write keeps what the run makes in it: the sticky bit
// lets no other user move or remove it.
TEST(RegistryStoreOwner, TheWayToTheStoreMakesNothingInAnotherUsersFolder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, for another user's folder (CI runs as root)";
  struct Case {
    const char* label;
    const char* machine;   // the machine root below the test's folder; its own part is made by the walk
    const char* receives;  // the folder the machine root is made in, where the way's links lead
    bool opens;
  };
  // In the test's folder (root's): carol's own folder, root's folder inside carol's, root's own folder,
  // a folder every user may write with bob's folder in it, and root's links to the first three.
  const Case cases[] = {
      {"root's own link to a third user's folder", "to-carol/m", "carol", false},
      {"root's own link to a folder of root's inside a third user's", "to-inner/m", "carol/inner", false},
      {"a folder another user made first in a folder every user may write", "shared/bob/m", "shared/bob",
       false},
      {"root's own link to a folder of root's own", "to-own/m", "own", true},
      {"a folder every user may write, the machine root made in it by root", "shared/m", "shared", true},
      {"a folder of root's below the temporary folder", "own/m", "own", true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    testing::FreshMachineRoot fresh;  // a place for the folders, and the machine root given back after
    const fs::path top = fresh.path();
    for (const char* folder : zr::testing::Rows({"carol/inner", "own", "shared/bob"}))
      ASSERT_TRUE(fs::create_directories(top / folder));
    ASSERT_EQ(chown((top / "carol").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown((top / "shared/bob").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod((top / "shared").c_str(), 01777), 0);
    fs::create_directory_symlink(top / "carol", top / "to-carol");
    fs::create_directory_symlink(top / "carol/inner", top / "to-inner");
    fs::create_directory_symlink(top / "own", top / "to-own");
    SetMachineRoot(top / c.machine);
    std::string said;
    const uint32_t made = CreateKeyOfMine(&said);
    SetMachineRoot(top);
    std::error_code ec;
    EXPECT_EQ(made, c.opens ? ERROR_SUCCESS : ERROR_ACCESS_DENIED) << said;
    if (!c.opens)
      EXPECT_NE(said.find("Registry store not opened: "), std::string::npos) << said;
    EXPECT_EQ(fs::exists(top / c.receives / "m", ec), c.opens) << "the machine root made: " << said;
    EXPECT_EQ(fs::exists(top / c.receives / "m/Windows/System32/config/zrregistry.sqlite", ec), c.opens);
  }
}

// Every sound layout makes the registry's folders where none are yet, in a machine root without
// Windows, as the layout's own run.
class RegistryStoreLayout : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(RegistryStoreLayout, TheStoresFoldersAreMade) {
  const auto [index, directory_service] = GetParam();
  const testing::SoundLayout& layout = testing::SoundLayouts()[index];
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users and lists (CI runs as root)";
  testing::FreshMachineRoot root;
  fs::remove_all(root.path() / "Windows");
  ASSERT_TRUE(!layout.prepare || layout.prepare(root));
  std::string failure;
  const std::optional<std::string> answer = testing::RunInSoundLayout(
      layout, directory_service,
      [] {
        std::string said;
        const uint32_t made = CreateKeyOfMine(&said);
        return std::to_string(made) + "\n" + said;
      },
      &failure);
  ASSERT_TRUE(answer) << failure;
  EXPECT_EQ(answer->substr(0, answer->find('\n')), "0") << *answer;
  struct stat config {};
  ASSERT_EQ(stat((root.path() / "Windows/System32/config").c_str(), &config), 0);
  EXPECT_EQ(config.st_uid, layout.uid);
  EXPECT_TRUE(fs::exists(root.path() / "Windows/System32/config/zrregistry.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(EverySoundLayout, RegistryStoreLayout,
                         ::testing::Combine(::testing::Range<size_t>(0, testing::SoundLayouts().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return std::string(testing::SoundLayouts()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_WithADirectoryService" : "_WithFilesOnly");
                         });

}  // namespace
}  // namespace zr
