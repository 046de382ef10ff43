// The runtime folders that hold the sockets of pipes, services, USB and windows: another local
// user must not be able to make them first, and a folder that stands in the way is named with the
// user who holds it.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/socket_folder.h"
#include "platform/pipe/named_pipe.h"
#include "platform/tests/scoped_environment.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

// Runs `make` in a child process that has become user nobody; true when it did what it should.
bool AsAnotherUser(const std::function<bool()>& make) {
  const pid_t child = fork();
  if (child == 0)
    _exit(testing::BecomeUser(65534, 65534) && make() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without XDG_RUNTIME_DIR the folders must not sit in /tmp, where anyone may make any name first:
// their parent lets nobody but this user (or root) make anything in it.
TEST(RuntimeSocketFolders, WithoutARuntimeDirectoryTheyLieWhereNoOtherUserCanMakeThem) {
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  for (const char* prefix : zr::testing::Rows({"zr-pipes", "zr-services", "zr-usb", "zr-windows"})) {
    SCOPED_TRACE(prefix);
    const std::filesystem::path folder = RuntimeSocketFolder(prefix);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.filename(), std::string(prefix) + "-" + std::to_string(geteuid()));
    struct stat own {};
    struct stat parent {};
    ASSERT_EQ(lstat(folder.c_str(), &own), 0);
    EXPECT_EQ(own.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(folder.parent_path().c_str(), &parent), 0);
    EXPECT_TRUE(parent.st_uid == geteuid() || parent.st_uid == 0) << folder.parent_path();
    EXPECT_EQ(parent.st_mode & 022, 0u) << folder.parent_path() << " lets other users make the folder first";
  }
}

// A folder of another user standing where the pipes' folder goes in the user's own runtime folder
// (made there first while the runtime folder was open, or by an administrator): the pipes stop with
// ERROR_ACCESS_DENIED, the debugger line says which folder and whose it is, and the folder is left
// as it is.
TEST(RuntimeSocketFolders, AFolderAnotherUserMadeFirstIsNamedWithItsOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a second user";
  testing::FreshMachineRoot root;
  const std::filesystem::path own = root.path() / "run";
  std::filesystem::create_directories(own);
  chmod(own.c_str(), 0700);
  const std::filesystem::path squatted = own / ("zr-pipes-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(squatted.c_str(), 0777), 0);
  ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", own.string());

  DebugCapture capture;
  NamedPipe pipe;
  EXPECT_EQ(pipe.Create(u"\\\\.\\pipe\\squatted", 1, true), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(capture.Contains(squatted.string())) << "the line names the folder";
  EXPECT_TRUE(capture.Contains("nobody")) << "and the user who holds it";
  EXPECT_EQ(RuntimeSocketFolderError("zr-pipes"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RuntimeSocketFolderError("zr-services"), ERROR_SUCCESS) << "the runtime folder itself is sound";
  struct stat info {};
  ASSERT_EQ(lstat(squatted.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u) << "the other user's folder is left as it is";
}

// XDG_RUNTIME_DIR is taken only when it is a real folder of the user's own that no other user may
// enter, read or write, the rule /run/user/<uid> gets: another user's folder (a variable left by su)
// would give the user no sockets at all, and one others may write lets them make the names first.
// Each such folder is passed over with a debugger line that names it and why, nothing is made in
// it, and the user's folders are where they are without the variable. The same for a folder of the
// user's own in a folder another user can change: they could rename it away and put a folder or a
// link of their choosing in its place (before, it was taken, and so was a link named with a
// trailing slash, which lstat follows).
TEST(RuntimeSocketFolders, ARuntimeDirectoryNotTheUsersOwnAloneIsPassedOver) {
  testing::FreshMachineRoot root;
  std::filesystem::path fallback;
  {
    testing::ScopedEnvironment unset("XDG_RUNTIME_DIR", std::nullopt);
    fallback = RuntimeSocketFolder("zr-windows");
  }
  ASSERT_FALSE(fallback.empty());
  struct Case {
    const char* label;
    mode_t mode;
    uid_t owner;             // 0: the user's own
    bool link;               // the variable names a link to a sound folder of the user's
    const char* why;         // the debugger line's reason; null for the sound row
    bool slash = false;      // the variable ends with "/"
    mode_t parent_mode = 0;  // the folder lies in a folder of its own with this mode (0: none)
    uid_t parent_owner = 0;  // and this owner (0: the user)
  };
  const Case cases[] = {
      {"the user's own, owner-only", 0700, 0, false, nullptr},
      {"another user's (left by su)", 0700, 65534, false, "belongs to"},
      {"shared and sticky, as /tmp", 01777, 0, false, "open to other users (mode 1777)"},
      {"shared", 0777, 0, false, "open to other users (mode 0777)"},
      {"readable by the group", 0750, 0, false, "open to other users (mode 0750)"},
      {"a link to the user's own folder", 0700, 0, true, "is a link"},
      {"a link named with a trailing slash", 0700, 0, true, "is a link", true},
      {"the user's own, named with a trailing slash", 0700, 0, false, nullptr, true},
      {"the user's own in another user's folder", 0700, 0, false, "which belongs to", false, 0755, 65534},
      {"the user's own in a folder others may write", 0700, 0, false,
       "which other users may change (mode 0777)", false, 0777},
      {"the user's own in a shared sticky folder, as /tmp", 0700, 0, false, nullptr, false, 01777},
  };
  int row = 0;
  testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    if ((c.owner != 0 || c.parent_owner != 0) && geteuid() != 0) {
      left_out.Add(c.label, "needs root, for another user's folder (CI runs as root)");
      continue;
    }
    std::filesystem::path folder = root.path() / ("run" + std::to_string(row++));
    if (c.parent_mode != 0) {
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      folder /= "run";
    }
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (c.parent_mode != 0) {
      ASSERT_EQ(chmod(folder.parent_path().c_str(), c.parent_mode), 0);
      if (c.parent_owner != 0) {
        ASSERT_EQ(chown(folder.parent_path().c_str(), c.parent_owner, c.parent_owner), 0);
      }
    }
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    std::filesystem::path named = folder;
    if (c.link) {
      named = root.path() / ("link" + std::to_string(row));
      std::filesystem::create_directory_symlink(folder, named);
    }
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", named.string() + (c.slash ? "/" : ""));
    DebugCapture capture;
    for (const char* prefix : zr::testing::Rows({"zr-pipes", "zr-services", "zr-usb", "zr-windows"})) {
      const std::filesystem::path taken = RuntimeSocketFolder(prefix);
      const std::string name = std::string(prefix) + "-" + std::to_string(geteuid());
      if (c.why == nullptr) {
        EXPECT_EQ(taken, folder / name) << prefix;
      } else {
        EXPECT_EQ(taken, fallback.parent_path() / name) << prefix << ": where it is without the variable";
      }
    }
    if (c.why != nullptr) {
      EXPECT_TRUE(capture.Contains("XDG_RUNTIME_DIR not taken: " + named.string())) << "the line names it";
      EXPECT_TRUE(capture.Contains(c.why)) << "and says why: " << c.why;
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing was made in it";
    }
  }
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// A user with no runtime folder of the user's own, no /run/user folder and no home is told so:
// the folder cannot be found (ERROR_PATH_NOT_FOUND, which a window's creation reports too), not
// that memory ran out.
TEST(RuntimeSocketFolders, AUserWithNoRuntimeFolderIsToldWhy) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a user without a runtime folder";
  if (std::filesystem::exists("/run/user/65533"))
    GTEST_SKIP() << "uid 65533 has a runtime folder here";
  testing::FreshMachineRoot root;
  const std::filesystem::path others = root.path() / "run";
  std::filesystem::create_directories(others);
  chmod(others.c_str(), 0700);  // root's: not the user's own
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", others.string());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing::BecomeUser(65533, 65533))
      _exit(10);
    _exit(RuntimeSocketFolderError("zr-windows") == ERROR_PATH_NOT_FOUND &&
                  RuntimeSocketFolder("zr-windows").empty()
              ? 0
              : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no second user; 11: not ERROR_PATH_NOT_FOUND";
}

// Another user may make any name in /tmp first. Neither road that used to end there may let that
// keep this user from sockets: a runtime folder too long for a socket address (its sockets were
// bound in "/tmp/zr-sockets-<uid>") and a user without a private runtime folder or home (whose
// folders were "/tmp/zr-windows-<uid>" and the like). Run in a mount namespace of its own with a
// /tmp of its own, so that nothing outside the test sees the other user's folders.
TEST(RuntimeSocketFolders, AnotherUserMakingNamesInTmpFirstDeniesNothing) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a second user and to mount a /tmp of its own";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
      _exit(10);
    for (const uid_t victim : zr::testing::Steps({geteuid(), uid_t{65533}})) {
      for (const char* prefix :
           zr::testing::Steps({"/tmp/zr-sockets-", "/tmp/zr-windows-", "/tmp/zr-pipes-"})) {
        const std::string name = prefix + std::to_string(victim);
        if (!AsAnotherUser([&] { return mkdir(name.c_str(), 0777) == 0; }))
          _exit(11);
      }
    }
    // A long runtime folder: its sockets are bound and reached in the folder itself.
    const std::filesystem::path runtime = "/tmp/run/" + std::string(60, 'a') + "/" + std::string(60, 'b');
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    zr::SetEnvironmentValue("XDG_RUNTIME_DIR", runtime.c_str());
    const std::string path = FittingSocketPath(RuntimeSocketFolder("zr-windows"), "4242-99.sock");
    sockaddr_un address;
    const socklen_t length = FillSocketAddress(path, &address);
    if (length == 0)
      _exit(12);
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const int client = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0)
      _exit(13);
    sockaddr_un again;
    const socklen_t again_length =
        FillSocketAddress(FittingSocketPath(RuntimeSocketFolder("zr-windows"), "4242-99.sock"), &again);
    if (connect(client, reinterpret_cast<sockaddr*>(&again), again_length) != 0)
      _exit(14);
    // A user without a runtime folder or a home: whatever folder it gets, no other user could
    // have made it first.
    zr::SetEnvironmentValue("XDG_RUNTIME_DIR", std::nullopt);
    if (!testing::BecomeUser(65533, 65533))
      _exit(15);
    for (const char* prefix : zr::testing::Steps({"zr-usb", "zr-services"})) {
      const std::filesystem::path folder = RuntimeSocketFolder(prefix);
      struct stat parent {};
      if (!folder.empty() &&
          (stat(folder.parent_path().c_str(), &parent) != 0 || (parent.st_mode & 022) != 0))
        _exit(16);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no namespace; 11: no squat; 12: no socket path beside a squatted "
                                       "/tmp folder; 13/14: bind/connect; 15: no second user; 16: a folder "
                                       "in a place others may write";
}

// A folder a program of ours is started from: only other users count. A folder the user's own
// group may write (new folders get that under a umask of 002 where each user has a group of its
// own) is the user's; one a group holding others, or anybody, may write is not, at it and above it.
// The judgement runs where root's group is root's alone and the shared group another user's.
TEST(FoldersOthersMayChange, AGroupOfTheUsersOwnIsNoOtherUser) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  constexpr gid_t kSharedGroup = 65534;
  struct Case {
    const char* label;
    mode_t parent_mode;
    gid_t parent_group;  // 0: the user's own
    mode_t mode;
    gid_t group;
    const char* why;  // null: nobody else may change it
  };
  const Case cases[] = {
      {"the user's own, for the user alone", 0755, 0, 0755, 0, nullptr},
      {"writable by the user's own group", 0755, 0, 0775, 0, nullptr},
      {"in a folder the user's own group may write", 0775, 0, 0755, 0, nullptr},
      {"writable by a group of others", 0755, 0, 0775, kSharedGroup, "open to other users (mode 0775)"},
      {"writable by anybody", 0755, 0, 0757, 0, "open to other users (mode 0757)"},
      {"in a folder a group of others may write", 0775, kSharedGroup, 0755, 0,
       "which other users may change (mode 0775)"},
  };
  testing::FreshMachineRoot root;
  int row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path parent = root.path() / ("parent" + std::to_string(row++));
    const std::filesystem::path folder = parent / "Pkg";
    ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(parent.c_str(), 0, c.parent_group), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parent_mode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    testing::PrivateUserDatabases lists(
        {"root:x:0:0:root:/nonexistent:/bin/sh\n"
         "nobody:x:65534:65534::/nonexistent:/bin/sh\n",
         "root:x:0:\nnogroup:x:65534:\n"});
    const std::optional<std::string> problem = lists.Run([&] { return ProblemForOthersIn(folder); });
    ASSERT_TRUE(problem) << lists.failure();
    if (c.why == nullptr) {
      EXPECT_EQ(*problem, "");
    } else {
      EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
    }
  }
}

// A program is started only from a folder no other user can change. The path handed on is looked
// up again at the start, so a link met on the way is judged where it lies: a link in a folder
// another user may write (or another user's link in a sticky folder) may be turned to that user's
// own folder the moment after the judgement, though where it leads now is sound.
TEST(StartFolders, ALinkOnTheWayCountsWhereItLies) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give folders and links to another user";
  constexpr uid_t kOther = 65534;
  char made[] = "/tmp/zr-start-folders-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::filesystem::path base = made;
  const std::filesystem::path safe = base / "safe" / "Pkg";
  std::filesystem::create_directories(safe);
  std::filesystem::permissions(base / "safe", std::filesystem::perms(0755));
  std::filesystem::permissions(safe, std::filesystem::perms(0755));
  for (const char* folder : zr::testing::Steps({"users", "sticky", "roots"}))
    std::filesystem::create_directory(base / folder);
  ASSERT_EQ(chown((base / "users").c_str(), kOther, kOther), 0);
  std::filesystem::permissions(base / "sticky", std::filesystem::perms(01777));
  std::filesystem::create_directory_symlink(base / "safe", base / "users" / "temp");
  std::filesystem::create_directory_symlink(base / "safe", base / "sticky" / "roots-link");
  std::filesystem::create_directory_symlink(base / "safe", base / "sticky" / "users-link");
  ASSERT_EQ(lchown((base / "sticky" / "users-link").c_str(), kOther, kOther), 0);
  std::filesystem::create_directory_symlink(base / "safe", base / "roots" / "plain");
  std::filesystem::create_directory_symlink("../safe", base / "roots" / "relative");
  std::filesystem::create_directory_symlink(base / "users" / "temp", base / "roots" / "hop");
  std::filesystem::create_directory_symlink("../users/temp", base / "roots" / "relative-hop");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::filesystem::path link;  // the link the reason names; empty: no reason
  } cases[] = {
      {"no link", safe, {}},
      {"root's link in root's folder", base / "roots" / "plain" / "Pkg", {}},
      {"a relative link", base / "roots" / "relative" / "Pkg", {}},
      {"root's link in a sticky folder", base / "sticky" / "roots-link" / "Pkg", {}},
      {"back out of a link", base / "roots" / "plain" / ".." / "safe" / "Pkg", {}},
      {"a link in the other user's folder", base / "users" / "temp" / "Pkg", base / "users" / "temp"},
      {"the other user's link in a sticky folder", base / "sticky" / "users-link" / "Pkg",
       base / "sticky" / "users-link"},
      {"a link leading to one in the other user's folder", base / "roots" / "hop" / "Pkg",
       base / "users" / "temp"},
      {"a relative link to one there", base / "roots" / "relative-hop" / "Pkg", base / "users" / "temp"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const std::string problem = ProblemForOthersIn(c.folder);
    if (c.link.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find("link " + c.link.string() + ","), std::string::npos)
          << "reason: \"" << problem << "\"";
  }
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace zr
