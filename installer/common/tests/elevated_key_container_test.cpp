// A root run for another user's profile (a package elevated for them) makes the key container in
// that profile while its own private folder lies in the same user's temporary folder. The user owns
// every folder on the container's way and may move them: their temporary folder put on that way, the
// run's folder renamed to the container folder's name and back. Whatever the user does, the run's
// folder stays the run's alone, with just what the run put in it. Needs root to play that user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common/crypt_api.h"
#include "installer/common/held_folder.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/races/private_folder_onto_container_way.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

using testing::kProfileGroup;
using testing::kProfileUser;
constexpr char kPayloadName[] = "payload-1.zip";
constexpr char kPayload[] = "the run's own payload";

class ElevatedKeyContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to run for another user's profile (CI runs as root)";
    fs::create_directories(Crypto().parent_path());
    ASSERT_TRUE(testing::GiveProfileToItsUser(root_));
  }
  void TearDown() override { SetGuardStepHook({}); }

  fs::path Temp() const { return root_.Map(KnownFolderPath(KnownFolder::kTemp)); }
  fs::path Crypto() const {
    return root_.Map(KnownFolderPath(KnownFolder::kAppData)) / "Microsoft" / "Crypto";
  }

  // The run's private folder, made as the self-extractor makes it, with its payload copy in it.
  static void MakeRunsFolder(std::unique_ptr<HeldFolder>* held) {
    *held = std::make_unique<HeldFolder>(KnownFolderPath(KnownFolder::kTemp), "sfx-");
    ASSERT_TRUE((*held)->ok());
    int fd = -1;
    ASSERT_EQ((*held)->folder().CreateFile(kPayloadName, 0600, &fd), ERROR_SUCCESS);
    const std::string_view payload(kPayload);
    ASSERT_EQ(write(fd, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
    close(fd);
  }

  // What is wrong with the run's folder, held as the run holds it: "" when it is still root's alone
  // (0700) and holds just its mark and the payload copy, as the run wrote it.
  static std::string Wrong(const HeldFolder& held) {
    struct stat info {};
    if (fstat(held.folder().fd(), &info) != 0)
      return "the run's folder cannot be had";
    if (info.st_uid != 0 || info.st_gid != 0 || (info.st_mode & 07777) != 0700) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      return "the run's folder is now of uid " + std::to_string(info.st_uid) + ", gid " +
             std::to_string(info.st_gid) + ", mode " + mode;
    }
    std::vector<GuardedFolder::Entry> entries;
    held.folder().List(&entries);
    std::string names;
    for (const GuardedFolder::Entry& entry : entries)
      names += entry.name + " ";
    if (names != std::string(kHeldFolderMark) + " " + kPayloadName + " ")
      return "the run's folder holds " + names;
    int fd = -1;
    if (held.folder().OpenFile(kPayloadName, O_RDONLY, &fd) != ERROR_SUCCESS)
      return "the payload copy cannot be read";
    char bytes[64] = {};
    const ssize_t got = read(fd, bytes, sizeof bytes);
    close(fd);
    return got >= 0 && std::string_view(bytes, static_cast<size_t>(got)) == kPayload
               ? ""
               : "the payload copy changed";
  }

  testing::FreshMachineRoot root_;
};

// The race made certain: the user's temporary folder is on the container's way, and the run's folder
// takes the container folder's name the moment the run has found that name free and is about to make
// it there.
TEST_F(ElevatedKeyContainer, TheRunsFolderRenamedOntoTheContainersWayIsNeverHandedOver) {
  std::unique_ptr<HeldFolder> held;
  ASSERT_NO_FATAL_FAILURE(MakeRunsFolder(&held));
  const std::string name = held->display_path().filename().string();
  fs::rename(Temp(), Crypto());
  bool renamed = false;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (!renamed && step == kStepMaking && path.ends_with("/Microsoft/Crypto/RSA"))
      renamed = rename((Crypto() / name).c_str(), (Crypto() / "RSA").c_str()) == 0;
  });
  CryptAPI().AcquireContext(CryptAPI::kContainerName);
  SetGuardStepHook({});
  // The user puts everything back where it was.
  if (renamed)
    fs::rename(Crypto() / "RSA", Crypto() / name);
  fs::rename(Crypto(), Temp());
  ASSERT_TRUE(renamed) << "the run never came to make the container's folder";
  EXPECT_EQ(Wrong(*held), "");
  held->Remove();
}

// The user races in a process of their own, round after round, as they could against every run;
// each round the run makes its folder and then the container.
TEST_F(ElevatedKeyContainer, AUserRacingTheRunsFolderOntoTheContainersWayNeverGetsIt) {
  const int rounds = testing::RaceRounds("ZR_HANDOVER_RACE_ROUNDS", 25);
  testing::PrivateFolderOntoContainerWay user(Temp(), Crypto(), kProfileUser, kProfileGroup);
  int wrong = 0;
  std::string first;
  for (int round = 0; round < rounds; ++round) {
    // No container yet, nothing of an earlier round left on the way.
    std::error_code ec;
    fs::remove_all(Crypto(), ec);
    fs::remove_all(Temp() / "RSA", ec);
    std::unique_ptr<HeldFolder> held;
    ASSERT_NO_FATAL_FAILURE(MakeRunsFolder(&held));
    ASSERT_TRUE(user.Start());
    ASSERT_TRUE(user.WaitUntilRacing()) << "the user never moved the run's folder onto the way";
    CryptAPI().AcquireContext(CryptAPI::kContainerName);
    ASSERT_TRUE(user.Stop()) << "the user's process did not end well";
    ASSERT_TRUE(fs::is_directory(Temp())) << "the temporary folder is not back";
    if (const std::string why = Wrong(*held); !why.empty() && wrong++ == 0)
      first = why;
    held->Remove();
  }
  std::printf("%d rounds: the run's folder on the container's way %d times, the user's in %d rounds\n",
              rounds, user.moved(), user.got());
  EXPECT_EQ(wrong, 0) << wrong << " of " << rounds << " rounds, first: " << first;
  EXPECT_EQ(user.got(), 0);
}

}  // namespace
}  // namespace zr::installer
