// A run that is not root's reads its own plain settings file wherever it lies, but follows a link
// only where no other user could have put it, and only to where no other user could either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file/own_settings_file.h"
#include "platform/machine/machine_root.h"
#include "testing/races/swaps_at_judgement.h"
#include "testing/rows/table_rows.h"
#include "testing/settings_layouts/settings_layouts.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

TEST(OwnSettingsFile, APlainUsersRunReadsItsPlainFilesAnywhereAndFollowsOnlyLinksNoOtherUserChooses) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user";
  const testing::LayoutFolder folder;
  const fs::path base = folder.path();
  const uid_t user = testing::kOtherUser;
  // The user's own folder, and a folder anybody may add to (as /tmp).
  ASSERT_EQ(lchown(base.c_str(), user, user), 0);
  const fs::path shared = testing::SharedFolder(base, 0);
  ASSERT_FALSE(shared.empty());
  const auto owned = [&](const fs::path& made) { return lchown(made.c_str(), user, user) == 0; };
  ASSERT_TRUE(owned(testing::WriteSettingsText(base / "own.ini", "own")));
  ASSERT_TRUE(owned(testing::WriteSettingsText(shared / "plain.ini", "plain")));
  fs::create_symlink(base / "own.ini", shared / "link.ini");
  fs::create_symlink(shared / "plain.ini", base / "out.ini");
  fs::create_symlink("own.ini", base / "in.ini");
  for (const fs::path& link : zr::testing::Rows({shared / "link.ini", base / "out.ini", base / "in.ini"}))
    ASSERT_TRUE(owned(link));
  const struct {
    fs::path path;
    bool read;
  } rows[] = {
      {base / "own.ini", true},      // sound: its own file in its own folder
      {base / "in.ini", true},       // sound: a link there to its own file
      {shared / "plain.ini", true},  // its own plain file where others may add theirs
      {shared / "link.ini", false},  // a link where others may put theirs
      {base / "out.ini", false},     // a link that leads where others may put theirs
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.path.string());
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(answer[0]);
      char read = 'x';
      if (testing::BecomeUser(user, user)) {
        const int fd = OpenOwnSettingsFile(row.path);
        read = fd >= 0 ? 'r' : 'n';
        if (fd >= 0)
          close(fd);
      }
      const ssize_t written = write(answer[1], &read, 1);
      _exit(written == 1 ? 0 : 1);
    }
    close(answer[1]);
    char read = 0;
    EXPECT_EQ(::read(answer[0], &read, 1), 1);
    close(answer[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_NE(read, 'x') << "the child could not become the user";
    EXPECT_EQ(read == 'r', row.read);
  }
}

// A plain user who keeps umask 002 makes their folder open to their own group, and keeps the
// settings file as a link there to their own file: their run follows it on a host whose lists are
// files only, and on one that also takes groups from a directory service (where who holds their
// group cannot be told) where it lies in their machine root, which the run closes to the group.
// Outside the machine root it is the run's to judge, not to change: refused, its mode as it was.
TEST(OwnSettingsFile, APlainUsersLinkInTheirOwnFolderMadeUnderUmask002IsFollowedWhereItCanBeTrusted) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user and see other lists";
  const struct {
    bool directory_service;
    bool in_machine_root;
    const char* answer;
    mode_t mode_after;  // of the user's folder
  } rows[] = {
      {false, false, "own", 0775},
      {true, true, "own", 0755},
      {true, false, "not read: No such file or directory", 0775},  // refused as if missing
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(std::string(row.directory_service ? "with a directory service" : "with files only") +
                 (row.in_machine_root ? ", in the machine root" : ", outside the machine root"));
    const testing::LayoutFolder folder;
    const fs::path base = folder.path();
    const uid_t user = testing::kOtherUser;
    fs::create_directory(base / "etc");
    const fs::path own = testing::WriteSettingsText(base / "etc" / "own.ini", "own", 0664);
    fs::create_symlink("etc/own.ini", base / "deployer32.ini");
    for (const fs::path& made : zr::testing::Rows({base, base / "etc", own, base / "deployer32.ini"}))
      ASSERT_EQ(lchown(made.c_str(), user, user), 0) << made;
    for (const fs::path& made : zr::testing::Rows({base, base / "etc"}))
      ASSERT_EQ(chmod(made.c_str(), 0775), 0) << made;
    testing::PrivateUserDatabases lists(row.directory_service ? testing::DirectoryServiceUsers()
                                                              : testing::SettingsLayoutUsers());
    const std::optional<std::string> answer = lists.Run([&] {
      umask(002);
      SetMachineRoot(row.in_machine_root ? base : base / "elsewhere");
      if (!testing::BecomeUser(user, user))
        return std::string("cannot become the user");
      const int fd = OpenOwnSettingsFile(base / "deployer32.ini");
      if (fd < 0)
        return std::string("not read: ") + std::strerror(errno);
      char text[8] = {};
      const ssize_t got = ::read(fd, text, sizeof text - 1);
      close(fd);
      return got == 3 ? std::string(text) : std::string("short read");
    });
    ASSERT_TRUE(answer) << lists.failure();
    EXPECT_EQ(*answer, row.answer);
    struct stat info {};
    ASSERT_EQ(stat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.mode_after);
  }
}

// Which of root's settings files a root run reads is never the choice of a user who owns a folder on
// the named path: that user may swap an entry of it for a link to a sound folder of root's once the
// path was named, and nothing is read then, as where the link was there all along.
TEST(OwnSettingsFile, WhoeverOwnsAFolderOnTheWayChoosesNoFileARootRunReads) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  const testing::LayoutFolder folder;
  const fs::path base = folder.path();
  const fs::path sound = base / "sound";
  const fs::path home = base / "other";
  fs::create_directories(sound);
  fs::create_directories(home / "d");
  testing::WriteSettingsText(sound / "deployer32.ini", "sound");
  testing::WriteSettingsText(home / "d" / "deployer32.ini", "foreign");
  fs::create_directory_symlink(sound, home / "l");
  for (const fs::path& path :
       zr::testing::Rows({home, home / "d", home / "d" / "deployer32.ini", home / "l"}))
    ASSERT_EQ(lchown(path.c_str(), testing::kOtherUser, testing::kOtherUser), 0) << path;
  for (const testing::JudgementSwaps& row : zr::testing::Rows(testing::kJudgementSwaps)) {
    SCOPED_TRACE(row.name);
    const fs::path file = (row.sound_path ? sound : home / "d") / "deployer32.ini";
    std::string taken = "refused";
    {
      const testing::SwapsAtJudgement swaps(row, home / "d", home / "l", file.parent_path());
      std::string refusal;
      const int fd = OpenOwnSettingsFile(file, &refusal);
      if (fd >= 0) {
        char text[16] = {};
        const ssize_t got = read(fd, text, sizeof text);
        taken.assign(text, got > 0 ? static_cast<size_t>(got) : 0);
        close(fd);
      }
      EXPECT_EQ(swaps.Missed(), "");
    }
    EXPECT_NE(taken, "foreign") << "a file in another user's folder was read";
    EXPECT_EQ(taken, row.sound_taken ? "sound" : "refused");
  }
}

}  // namespace
}  // namespace zr
