// A program of the suite started under a umask that lets others write keeps them from writing all
// the same: the platform library adds 022 to the umask as it loads, so a folder a library makes by
// itself (std::filesystem::create_directories) never gives group or other write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file/process_umask.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr char kProbeFolder[] = "ZR_UMASK_PROBE_FOLDER";

// In the started copy of this program: makes a folder as a library does, by itself.
TEST(ProcessUmask, StartedCopyMakesAFolder) {
  const char* folder = std::getenv(kProbeFolder);
  if (folder == nullptr)
    return;  // only the copy the test below starts has work here
  std::error_code ec;
  fs::create_directories(fs::path(folder) / "made" / "below", ec);
  ASSERT_FALSE(ec) << ec.message();
}

// This program again, started under `mask` with only the test above: the bits of the folders it
// made.
mode_t FolderBitsOfAProgramStartedUnder(mode_t mask, const fs::path& scratch) {
  const pid_t child = fork();
  if (child == 0) {
    umask(mask);
    setenv(kProbeFolder, scratch.c_str(), 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=ProcessUmask.StartedCopyMakesAFolder";
    char* argv[] = {self, filter, nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  struct stat info {};
  EXPECT_EQ(stat((scratch / "made" / "below").c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(ProcessUmask, AProgramMakesNoFolderOthersMayWriteWhateverItsUmask) {
  const struct {
    mode_t started_with;
    mode_t folder_bits;
  } cases[] = {
      {0, 0755},      // every write the umask leaves is taken off group and others
      {002, 0755},    // a group of one's own gets no write either
      {022, 0755},    // the usual umask, as it is
      {077, 0700},    // a umask that takes off more keeps doing so
      {027, 0750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.started_with));
    char made[] = "/tmp/zr-umask-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    EXPECT_EQ(FolderBitsOfAProgramStartedUnder(c.started_with, made), c.folder_bits);
    fs::remove_all(made);
  }
}

TEST(ProcessUmask, TheUmaskKeepsWhatItTakesOffAndLosesNoWriteOfItsOwner) {
  const mode_t before = umask(0);
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    umask(mask);
    KeepOthersFromWriting();
    const mode_t now = umask(before);
    EXPECT_EQ(now, mask | 022) << "from umask " << mask;
  }
  umask(before);
}

}  // namespace
}  // namespace zr
