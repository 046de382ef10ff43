#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/planted_files.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::crypto {
namespace {

TEST(CryptProvider, NamedContainerIsCreatedOnceOpenedWhileThereAndDeleted) {
  zr::testing::FreshMachineRoot root;
  const std::u16string_view name = u"Container\u00e9";
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, 0), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadKeyset);
  EXPECT_NE(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
  EXPECT_EQ(GetLastError(), kNteExists);
  EXPECT_NE(CryptProvider::AcquireContainer(name, kEnhancedProviderName, kProvRsaFull, 0), nullptr);
  EXPECT_TRUE(std::filesystem::exists(root.Map(u"C:\\Users")))
      << "the container lives under the machine root";
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptDeleteKeySet), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, 0), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadKeyset);
}

TEST(CryptProvider, ContainerNamesThatWouldLeaveTheFolderAreRefused) {
  zr::testing::FreshMachineRoot root;
  for (std::u16string_view name : zr::testing::Rows({u"", u".", u"..", u"..\\up", u"a/b", u"a\\b"})) {
    EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
    EXPECT_EQ(GetLastError(), kNteBadKeyset);
  }
  EXPECT_NE(CryptProvider::AcquireContainer(u"..", u"", kProvRsaFull, kCryptVerifyContext), nullptr)
      << "a verify context has no container";
}

TEST(CryptProvider, WithoutAMachineNoContainerIsMadeInTheCurrentFolder) {
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  SetMachineRoot({});
  for (uint32_t flags : zr::testing::Rows({kCryptNewKeySet, 0u, kCryptDeleteKeySet})) {
    EXPECT_EQ(CryptProvider::AcquireContainer(u"Loose", u"", kProvRsaFull, flags), nullptr) << flags;
    EXPECT_EQ(GetLastError(), flags == kCryptNewKeySet ? kNteFail : kNteBadKeyset) << flags;
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Loose"));
  SetMachineRoot(root.path());
  std::filesystem::current_path(previous);
}

// The container folder lies in the user's profile, which the user's own unelevated programs write,
// while the programs that make the container run with every right: whatever that user put at the
// container's name is never followed (a make puts a container in its place), what lies on the
// folder's way is refused, and nothing outside is made or changed.
TEST(CryptProvider, ALinkAtTheContainersNameOrOnItsWayIsNeverFollowedAndNothingIsTouched) {
  namespace fs = std::filesystem;
  zr::testing::FreshMachineRoot root;
  const fs::path folder = root.Map(KnownFolderPath(KnownFolder::kAppData) + u"\\Microsoft\\Crypto\\RSA");
  const fs::path outside = root.path() / "outside";
  const fs::path secret = outside / "root-only.conf";
  using zr::testing::FileBytes;
  const struct {
    const char* what;
    std::function<void()> plant;
    bool remade;  // a make replaces what is at the name with a container
    // What a make that does not replace answers: a folder that cannot be had is a failure.
    uint32_t make_error;
  } cases[] = {
      {"a dangling link at the name", [&] { fs::create_symlink(outside / "made", folder / "Box"); }, true, 0},
      {"a link to a root-only file at the name", [&] { fs::create_symlink(secret, folder / "Box"); }, true,
       0},
      // Opened as a file, a pipe would hold the program until somebody writes to it.
      {"a pipe at the name", [&] { ASSERT_EQ(mkfifo((folder / "Box").c_str(), 0666), 0); }, true, 0},
      {"the folder a link out of the root",
       [&] {
         fs::remove_all(folder);
         fs::create_directory_symlink(outside, folder);
       },
       false, kNteFail},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    fs::remove_all(folder);
    fs::remove_all(outside);
    fs::create_directories(folder);
    fs::create_directories(outside);
    zr::testing::WriteOwnerOnly(secret, "secret=1\n");
    c.plant();
    EXPECT_EQ(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, 0), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), kNteBadKeyset) << c.what;
    EXPECT_EQ(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptNewKeySet) != nullptr,
              c.remade)
        << c.what;
    if (c.remade) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "Box"))) << c.what;
      EXPECT_NE(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, 0), nullptr) << c.what;
    } else {
      EXPECT_EQ(GetLastError(), c.make_error) << c.what;
    }
    EXPECT_EQ(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptDeleteKeySet), nullptr)
        << c.what;
    EXPECT_EQ(GetLastError(), c.remade ? 0u : kNteBadKeyset) << c.what;
    EXPECT_EQ(FileBytes(secret), "secret=1\n") << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made"))) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "Box"))) << c.what;
  }
  // A second name of a root-only file is a plain file at the name: taken as a container that is
  // there, never written, and deleting the container takes only that name.
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_EQ(link(secret.c_str(), (folder / "Box").c_str()), 0);
  EXPECT_NE(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, 0), nullptr);
  EXPECT_EQ(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptNewKeySet), nullptr);
  EXPECT_EQ(GetLastError(), kNteExists);
  EXPECT_EQ(CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptDeleteKeySet), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Box")));
  EXPECT_EQ(FileBytes(secret), "secret=1\n");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A program run with every right for the user (an elevated package) makes the container folder
// and the container in the user's profile: both belong to the profile's owner from the start, who
// keeps using them unelevated; a folder that was there keeps its owner. The program does there what
// the user could do and no more: in a folder of root's on the way that the user may not write,
// nothing is made. Needs root to run as another user's elevated program.
TEST(CryptProvider, WhatAnElevatedRunMakesInTheProfileBelongsToItsOwner) {
  namespace fs = std::filesystem;
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user's elevated program";
  zr::testing::FreshMachineRoot root;
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 4322;
  const fs::path profile = root.Map(KnownFolderPath(KnownFolder::kUserProfile));
  const fs::path roaming = root.Map(KnownFolderPath(KnownFolder::kAppData));
  const fs::path folder = roaming / "Microsoft" / "Crypto" / "RSA";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside);
  // The profile the user's throughout, as their own programs made it; its roaming folder of root's
  // group, which the user's own programs leave as it is.
  const auto users_profile = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(profile))
      ASSERT_EQ(lchown(entry.path().c_str(), kUser, kGroup), 0) << entry.path();
    ASSERT_EQ(lchown(roaming.c_str(), kUser, 0), 0);
  };
  const struct {
    const char* what;
    std::function<void()> plant;
    bool made;
  } cases[] = {
      {"a fresh profile", users_profile, true},
      {"the user's link at the container's name",
       [&] {
         users_profile();
         fs::create_directories(folder);
         const fs::path crypto = folder.parent_path().parent_path();
         for (const fs::path& theirs : zr::testing::Rows({crypto, folder.parent_path(), folder}))
           ASSERT_EQ(lchown(theirs.c_str(), kUser, kGroup), 0) << theirs;
         fs::create_symlink(outside / "made", folder / "Box");
       },
       true},
      {"a roaming folder of root's, which the user may not write", [] {}, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(roaming / "Microsoft");
    ASSERT_EQ(lchown(roaming.c_str(), 0, 0), 0);
    for (const auto& entry : fs::recursive_directory_iterator(profile))
      ASSERT_EQ(lchown(entry.path().c_str(), 0, 0), 0) << entry.path();
    ASSERT_EQ(chown(profile.c_str(), kUser, kGroup), 0);
    ASSERT_NO_FATAL_FAILURE(c.plant());
    const bool made = CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptNewKeySet) != nullptr;
    EXPECT_EQ(made, c.made);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made")));
    struct stat info {};
    ASSERT_EQ(stat(roaming.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.made ? kUser : 0u) << "a folder that was there keeps its owner";
    EXPECT_EQ(info.st_gid, 0u) << "a folder that was there keeps its group";
    if (!made) {
      EXPECT_EQ(GetLastError(), kNteFail);
      EXPECT_FALSE(fs::exists(roaming / "Microsoft")) << "made where the user may not";
      continue;
    }
    for (const fs::path& theirs :
         zr::testing::Rows({roaming / "Microsoft", folder.parent_path(), folder, folder / "Box"})) {
      ASSERT_EQ(lstat(theirs.c_str(), &info), 0) << theirs;
      EXPECT_EQ(info.st_uid, kUser) << theirs;
      EXPECT_EQ(info.st_gid, kGroup) << theirs;
    }
    ASSERT_EQ(lstat((folder / "Box").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
}

// The file-system user and group the calling thread holds now.
uid_t FsUid() {
  return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}
gid_t FsGid() {
  return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
}

// Takes the capabilities `taken` off the calling thread's effective set (the thread's alone): a root
// thread that may no longer change its identity, as in a service whose bounding set lacks them.
bool DropEffective(std::initializer_list<int> taken) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  for (const int capability : taken)
    data[capability / 32].effective &= ~(1u << (capability % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// The ids of the calling thread's "Gid:" and "Groups:" lines, as /proc shows them to every process
// that asks who holds a group: "Gid: r e s f | Groups: ...".
std::string ThreadGroups() {
  std::ifstream status("/proc/thread-self/status");
  std::string line, gids, groups;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name, id, ids;
    fields >> name;
    while (fields >> id)
      ids += (ids.empty() ? "" : " ") + id;
    if (name == "Gid:")
      gids = ids;
    else if (name == "Groups:")
      groups = ids;
  }
  return "Gid: " + gids + " | Groups: " + groups;
}

// The owner's identity is the making thread's alone, only while it makes, and taken for certain: a
// root run that cannot take it (or takes the group and not the user) makes nothing in the profile,
// where its own rights would reach what the owner's do not, and its thread keeps its own identity.
// Needs root to run for another user's profile.
TEST(CryptProvider, TheOwnersIdentityIsTakenForCertainOnTheMakingThreadAloneAndGivenBack) {
  namespace fs = std::filesystem;
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run for another user's profile";
  zr::testing::FreshMachineRoot root;
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 4322;
  const fs::path profile = root.Map(KnownFolderPath(KnownFolder::kUserProfile));
  const fs::path roaming = root.Map(KnownFolderPath(KnownFolder::kAppData));
  const struct {
    const char* what;
    std::initializer_list<int> dropped;
    bool made;
  } cases[] = {
      {"a run that may change its identity", {}, true},
      {"a root run that may change neither its user nor its group", {CAP_SETUID, CAP_SETGID}, false},
      {"a root run that may change its group but not its user", {CAP_SETUID}, false},
      {"a root run that may change its user but not its group", {CAP_SETGID}, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(roaming / "Microsoft");
    for (const auto& entry : fs::recursive_directory_iterator(profile))
      ASSERT_EQ(lchown(entry.path().c_str(), kUser, kGroup), 0) << entry.path();
    ASSERT_EQ(chown(profile.c_str(), kUser, kGroup), 0);
    bool dropped = false, made = false;
    uid_t while_making = 0, beside = kUser;
    std::string groups_while_making, groups_before, groups_after;
    uid_t after_uid = kUser;
    gid_t after_gid = kGroup;
    // This thread, which was there before the run's, reads its own identity while the run's thread
    // is held at its first making.
    std::atomic<bool> at_step{false}, read{false}, finished{false};
    std::thread run([&] {
      dropped = DropEffective(c.dropped);
      groups_before = ThreadGroups();
      SetGuardStepHook([&](std::string_view step, std::string_view) {
        if (step != kStepMaking || at_step)
          return;
        while_making = FsUid();
        groups_while_making = ThreadGroups();
        at_step = true;
        zr::testing::WaitUntil([&] { return read.load(); });
      });
      made = CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptNewKeySet) != nullptr;
      SetGuardStepHook({});
      after_uid = FsUid();
      after_gid = FsGid();
      groups_after = ThreadGroups();
      finished = true;
    });
    EXPECT_TRUE(zr::testing::WaitUntil([&] { return at_step || finished; }));
    beside = FsUid();
    read = true;
    run.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(fs::exists(roaming / "Microsoft"), c.made);
    EXPECT_EQ(after_uid, 0u) << "the thread's own identity given back";
    EXPECT_EQ(after_gid, 0u) << "the thread's own identity given back";
    EXPECT_EQ(groups_after, groups_before) << "the thread's own groups given back";
    if (c.made) {
      EXPECT_EQ(while_making, kUser) << "the folders made as the profile's owner";
      // Root's group kept beside the owner's user would reach what the owner could not, and shows the
      // run to every judgement meanwhile as a process of the owner's holding root's group.
      EXPECT_EQ(groups_while_making, "Gid: 4322 4322 4322 4322 | Groups: ") << "the owner's group alone";
      EXPECT_EQ(beside, 0u) << "another thread of the run took the owner's identity too";
    }
  }
}

// The name is swapped between a link to a root-only file and nothing while containers are made
// there: each make either makes a new private file of its own or is refused, and the file behind
// the link is never emptied.
TEST(CryptProvider, ALinkSwappedAtTheNameWhileItIsMadeNeverEmptiesAFile) {
  namespace fs = std::filesystem;
  zr::testing::FreshMachineRoot root;
  const fs::path folder = root.Map(KnownFolderPath(KnownFolder::kAppData) + u"\\Microsoft\\Crypto\\RSA");
  fs::create_directories(folder);
  const fs::path secret = root.path() / "root-only.conf";
  std::ofstream(secret) << "secret=1\n";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      std::error_code ec;
      fs::create_symlink(secret, folder / "Box", ec);
      fs::remove(folder / "Box", ec);
    }
  });
  for (int i = 0; i < 500; ++i) {
    auto made = CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptNewKeySet);
    if (made != nullptr)
      CryptProvider::AcquireContainer(u"Box", u"", kProvRsaFull, kCryptDeleteKeySet);
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(fs::file_size(secret), 9u) << "the file behind the link was emptied";
}

}  // namespace
}  // namespace zr::crypto
