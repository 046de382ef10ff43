// A package run as root for another user's profile (elevated for them): its private folder lies in
// that user's temporary folder, and the key container it checks its payload with in that user's
// roaming folder. The user owns every folder on both ways and may move them as they please; what the
// run extracts into Program Files and starts as root is the package's all the same. Needs root to
// play that user (CI runs as root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/sfx/tests/package_fixture.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/races/private_folder_onto_container_way.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/guard_step_hold.h"

namespace zr::sfx {
namespace {

using testing::PackageRoot;
namespace fs = std::filesystem;

using zr::testing::kProfileGroup;
using zr::testing::kProfileUser;

// A package that extracts into Program Files and starts its setup there, and the user's own payload
// of the same names, whose setup leaves a mark when it runs; the profile the user's throughout, as
// their own programs made it, in a machine root every user may pass through, as C:\ is.
class SelfExtractPrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to run for another user's profile (CI runs as root)";
    package_ = root_.Pack(
        "[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Program Files\\ZRPKG\r\n"
        "LaunchEXE=1\r\nExecute=%CURRENT%\\setup\r\n",
        {{PackageRoot::Recorder("setup"), {"readme.txt", "the package's"}}});
    const fs::path theirs = root_.root().path() / "theirs.zip";
    testing::MakeZip(theirs, {{"setup", "#!/bin/sh\n: > '" + Started().string() + "'\n", true},
                              {"readme.txt", "the user's"}});
    their_payload_ = testing::ReadFile(theirs);
    fs::remove(theirs);
    fs::remove_all(Crypto().parent_path());  // what packing made
    fs::create_directories(Crypto().parent_path());
    ASSERT_TRUE(zr::testing::GiveProfileToItsUser(root_.root()));
  }

  fs::path Temp() const { return root_.root().Map(KnownFolderPath(KnownFolder::kTemp)); }
  fs::path Crypto() const {
    return root_.root().Map(KnownFolderPath(KnownFolder::kAppData)) / "Microsoft" / "Crypto";
  }
  fs::path Target() const { return root_.root().Map(u"C:\\Program Files\\ZRPKG"); }
  // Where the user's setup leaves its mark.
  fs::path Started() const { return root_.root().path() / "users-setup-ran"; }

  PackageRoot root_;
  fs::path package_;
  std::string their_payload_;
};

// The payload copy checked is the copy extracted. The moment the run has checked it (it reaches its
// key container), the run's private folder is the user's, as a run that handed it over would leave
// it, and the user renames their own payload over the copy: the run extracts and starts the
// package's all the same, and leaves the key container to the user.
TEST_F(SelfExtractPrivateFolder, APayloadCopyReplacedAfterItsCheckIsNeverExtracted) {
  const auto replace = [&] {
    for (const auto& entry : fs::directory_iterator(Temp())) {
      if (!zr::testing::IsRunsPrivateFolderName(entry.path().filename().string()))
        continue;
      const fs::path theirs = Temp() / "theirs.zip";
      std::ofstream(theirs, std::ios::binary) << their_payload_;
      ASSERT_EQ(chown(entry.path().c_str(), kProfileUser, kProfileGroup), 0);
      fs::rename(theirs, entry.path() / "payload-1.zip");
    }
  };
  {
    const fs::path fifos = root_.root().path() / "hold";
    zr::testing::GuardStepHold hold(fifos, kStepEntered, "Crypto/RSA", replace);
    // The run reaches the container as the user would: the hold is theirs to answer.
    for (const fs::path& held : zr::testing::Rows({fifos, fifos / "reached", fifos / "answer"}))
      ASSERT_EQ(chown(held.c_str(), kProfileUser, kProfileGroup), 0) << held;
    EXPECT_EQ(root_.Run(package_), 1);
    ASSERT_TRUE(hold.done()) << "the run never reached its key container";
  }
  EXPECT_EQ(testing::ReadFile(Target() / "readme.txt"), "the package's");
  EXPECT_FALSE(fs::exists(Started())) << "the user's program was started";
  EXPECT_EQ(root_.Runs().size(), 1u) << "the package's program was not started";
  // The key container the run made in the user's profile is the user's, as their own programs need it.
  for (const fs::path& made :
       zr::testing::Rows({Crypto(), Crypto() / "RSA", Crypto() / "RSA" / "UanorWMCTlaydrfin"})) {
    struct stat info {};
    ASSERT_EQ(lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_uid, kProfileUser) << made;
    EXPECT_EQ(info.st_gid, kProfileGroup) << made;
  }
}

// The user races each run's private folder onto the key container's way (their temporary folder
// moved there, the run's folder renamed to RSA and back) and, whenever the folder is theirs, puts
// their own payload at the payload copy's name. What each run extracts and starts is the package's:
// the user's never, whether the run went through or their moves made it fail.
TEST_F(SelfExtractPrivateFolder, AUserRacingItOntoTheKeyContainersWayNeverChangesWhatIsExtractedOrStarted) {
  const int runs = zr::testing::RaceRounds("ZR_SFX_RACE_RUNS", 3);
  zr::testing::PrivateFolderOntoContainerWay user(Temp(), Crypto(), kProfileUser, kProfileGroup,
                                                  "payload-1.zip", their_payload_);
  int extracted = 0, theirs_extracted = 0, theirs_started = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    // No container yet, nothing of an earlier run on the way, in the target or started.
    std::error_code ec;
    fs::remove_all(Crypto(), ec);
    fs::remove_all(Temp() / "RSA", ec);
    fs::remove_all(Target(), ec);
    fs::remove(Started(), ec);
    ASSERT_TRUE(user.Start());
    EXPECT_EQ(root_.Run(package_), 1);
    ASSERT_TRUE(user.Stop()) << "the user's process did not end well";
    if (!fs::exists(Temp()) && fs::exists(Crypto()))
      fs::rename(Crypto(), Temp());
    theirs_started += fs::exists(Started()) ? 1 : 0;
    if (fs::exists(Target() / "readme.txt"))
      ++(testing::ReadFile(Target() / "readme.txt") == "the package's" ? extracted : theirs_extracted);
  }
  std::printf(
      "%d runs: %d extracted the package, %d the user's payload, %d started the user's program; the run's "
      "folder on the container's way %d times, the user's in %d runs, their payload put in %d times\n",
      runs, extracted, theirs_extracted, theirs_started, user.moved(), user.got(), user.replaced());
  EXPECT_EQ(theirs_extracted, 0) << "runs that extracted the user's payload, of " << runs;
  EXPECT_EQ(theirs_started, 0) << "runs that started the user's program, of " << runs;
  EXPECT_EQ(user.got(), 0) << "runs whose private folder became the user's, of " << runs;
  EXPECT_EQ(root_.Runs().size(), static_cast<size_t>(extracted))
      << "each run that extracted started the package's";
}

}  // namespace
}  // namespace zr::sfx
