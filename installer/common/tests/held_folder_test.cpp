// The private folders of runs: made marked and locked, swept only when marked and no longer held,
// and everything else in the base folder left as it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/common/held_folder.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

class HeldFolderTest : public ::testing::Test {
 protected:
  fs::path Base() const { return root_.Map(kBase); }
  static void MakeFolderWithFile(const fs::path& folder) {
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "photo.jpg") << "a user's picture";
  }
  // The folder as a run killed meanwhile leaves it: marked, content inside, no lock.
  static void MakeLeftByKilledRun(const fs::path& folder) {
    MakeFolderWithFile(folder);
    std::ofstream(folder / kHeldFolderMark) << "";
  }

  static constexpr char16_t kBase[] = u"C:\\Users\\Public\\Temp Ordner \u00e9";
  testing::FreshMachineRoot root_;
};

TEST_F(HeldFolderTest, TheSweepRemovesOnlyMarkedFoldersNoLivingRunHolds) {
  const fs::path outside = root_.path() / "outside";
  MakeLeftByKilledRun(outside);
  for (const std::string prefix : zr::testing::Rows({"Tmp", "sfx-"})) {
    SCOPED_TRACE(prefix);
    fs::remove_all(Base());
    fs::create_directories(Base());
    struct Row {
      std::string name;
      std::function<void(const fs::path&)> make;
      bool removed;
    };
    const std::vector<Row> rows = {
        {prefix + "Killed", MakeLeftByKilledRun, true},
        {prefix + "Photos", MakeFolderWithFile, false},      // the user's, unmarked
        {prefix + "photos", MakeFolderWithFile, false},
        {prefix + "Ph", MakeLeftByKilledRun, false},         // marked, but no name a run gives
        {prefix + "Linked", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); }, false},
        {prefix + "Others",
         [](const fs::path& at) {
           MakeLeftByKilledRun(at);
           if (geteuid() == 0) {
             ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
           }
         },
         geteuid() != 0},  // only root can give a folder away; then it is another user's and stays
        {prefix + "MarkIn",  // the mark is a folder of that name: no lock to take
         [](const fs::path& at) { fs::create_directories(at / kHeldFolderMark); }, false},
        // A run killed before it named its folder: marked and unlocked under the making name.
        {prefix + "K1ll3d.making", MakeLeftByKilledRun, true},
        {prefix + "Ph0tos.making", MakeFolderWithFile, false},
        {prefix + "Ph.making", MakeLeftByKilledRun, false},
    };
    for (const Row& row : zr::testing::Steps(rows))
      row.make(Base() / row.name);
    // A run that lives: its folder stays, whatever the sweep does.
    HeldFolder living(kBase, prefix);
    ASSERT_FALSE(living.display_path().empty());

    int expected = 0;
    for (const Row& row : zr::testing::Steps(rows))
      expected += row.removed ? 1 : 0;
    EXPECT_EQ(RemoveUnheldFolders(kBase, prefix), expected);
    for (const Row& row : zr::testing::Rows(rows))
      EXPECT_EQ(fs::exists(fs::symlink_status(Base() / row.name)), !row.removed) << row.name;
    EXPECT_EQ(std::ifstream(Base() / (prefix + "Photos") / "inner" / "photo.jpg").good(), true);
    EXPECT_TRUE(fs::exists(living.display_path() / kHeldFolderMark));
    EXPECT_TRUE(fs::exists(outside / "inner" / "photo.jpg")) << "nothing is removed through a link";
    living.Remove();
    EXPECT_FALSE(fs::exists(living.display_path().empty() ? Base() / "none" : living.display_path()));
  }
}

TEST_F(HeldFolderTest, ANewFolderIsOwnerOnlyMarkedAndGoesWithRemove) {
  fs::create_directories(Base());
  HeldFolder held(kBase, "sfx-");
  ASSERT_FALSE(held.display_path().empty());
  const std::string name = held.display_path().filename().string();
  EXPECT_EQ(name.size(), 10u);
  EXPECT_EQ(name.rfind("sfx-", 0), 0u);
  EXPECT_EQ(held.display_path().parent_path(), Base());
  struct stat st {};
  ASSERT_EQ(stat(held.display_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The mark is locked: another open of it cannot take the lock.
  const int mark = open((held.display_path() / kHeldFolderMark).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(mark, 0);
  EXPECT_NE(flock(mark, LOCK_EX | LOCK_NB), 0);
  close(mark);
  std::ofstream(held.display_path() / "payload.zip") << "data";
  held.Remove();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Base()))
    left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();

  // No base folder to make it in: no folder, and nothing made elsewhere.
  HeldFolder nowhere(u"C:\\Users\\Public\\Missing", "sfx-");
  EXPECT_TRUE(nowhere.display_path().empty());
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Users\\Public\\Missing")));
}

// A sweep at each step of a make (the folder entered under its making name, its mark made, the mark
// named, the folder named): none takes the folder being made, which ends marked and locked. The
// steps come from the guard's hook, so each interleaving is run, every time.
TEST_F(HeldFolderTest, ASweepAtEveryStepOfAMakeNeverTakesTheFolder) {
  fs::create_directories(Base());
  std::vector<std::string> steps;
  bool sweeping = false;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (sweeping)
      return;  // the sweep's own steps
    sweeping = true;
    steps.push_back(std::string(step) + " " + fs::path(path).filename().string());
    RemoveUnheldFolders(kBase, "Tmp");
    sweeping = false;
  });
  HeldFolder held(kBase, "Tmp");
  SetGuardStepHook({});
  ASSERT_FALSE(held.display_path().empty());
  const std::string name = held.display_path().filename().string();
  EXPECT_NE(std::find(steps.begin(), steps.end(), "placed " + std::string(kHeldFolderMark)), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "placed " + name), steps.end()) << "a sweep after the naming";
  const int mark = open((held.display_path() / kHeldFolderMark).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(mark, 0) << "the folder and its mark are there";
  EXPECT_NE(flock(mark, LOCK_EX | LOCK_NB), 0) << "and the mark is locked";
  close(mark);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Base()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{name}) << "no making folder or mark left behind";
  held.Remove();
}

TEST_F(HeldFolderTest, SweepsRunningAllTheTimeNeverTakeAFolderBeingMade) {
  fs::create_directories(Base());
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done.load())
      RemoveUnheldFolders(kBase, "Tmp");
  });
  std::vector<std::thread> makers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    makers.emplace_back([&] {
      for (int i = 0; i < 60; ++i) {
        HeldFolder held(kBase, "Tmp");
        struct stat st {};
        if (held.display_path().empty() || fstat(held.folder().fd(), &st) != 0 || st.st_nlink == 0 ||
            !fs::exists(held.display_path() / kHeldFolderMark))
          ++failures;
        held.Remove();
      }
    });
  }
  for (auto& maker : makers)
    maker.join();
  done = true;
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs::is_empty(Base()));
}

}  // namespace
}  // namespace zr::installer
