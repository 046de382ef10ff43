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

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/socket_folder.h"
#include "platform/pipe/named_pipe.h"
#include "platform/tests/scoped_environment.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

// Runs `make` in a child process that has become user nobody; true when it did what it should.
bool AsAnotherUser(const std::function<bool()>& make) {
  const pid_t child = fork();
  if (child == 0)
    _exit(setgid(65534) == 0 && setuid(65534) == 0 && make() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without XDG_RUNTIME_DIR the folders must not sit in /tmp, where anyone may make any name first:
// their parent lets nobody but this user (or root) make anything in it.
TEST(RuntimeSocketFolders, WithoutARuntimeDirectoryTheyLieWhereNoOtherUserCanMakeThem) {
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  for (const char* prefix : {"zr-pipes", "zr-services", "zr-usb", "zr-windows"}) {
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

// A runtime directory that others may write (as /tmp is): a user who made the pipes' folder there
// first stops the pipes, and the debugger line says which folder and whose it is.
TEST(RuntimeSocketFolders, AFolderAnotherUserMadeFirstIsNamedWithItsOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a second user";
  testing::FreshMachineRoot root;
  const std::filesystem::path shared = root.path() / "run";
  std::filesystem::create_directories(shared);
  chmod(root.path().c_str(), 0755);
  chmod(shared.c_str(), 01777);
  const std::filesystem::path squatted = shared / ("zr-pipes-" + std::to_string(geteuid()));
  ASSERT_TRUE(AsAnotherUser([&] { return mkdir(squatted.c_str(), 0777) == 0; }));
  testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", shared.string());

  DebugCapture capture;
  NamedPipe pipe;
  EXPECT_EQ(pipe.Create(u"\\\\.\\pipe\\squatted", 1, true), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(capture.Contains(squatted.string())) << "the line names the folder";
  EXPECT_TRUE(capture.Contains("nobody")) << "and the user who holds it";
  struct stat info {};
  ASSERT_EQ(lstat(squatted.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u) << "the other user's folder is left as it is";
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
    for (const uid_t victim : {geteuid(), uid_t{65533}}) {
      for (const char* prefix : {"/tmp/zr-sockets-", "/tmp/zr-windows-", "/tmp/zr-pipes-"}) {
        const std::string name = prefix + std::to_string(victim);
        if (!AsAnotherUser([&] { return mkdir(name.c_str(), 0777) == 0; }))
          _exit(11);
      }
    }
    // A long runtime folder: its sockets are bound and reached in the folder itself.
    const std::filesystem::path runtime = "/tmp/run/" + std::string(60, 'a') + "/" + std::string(60, 'b');
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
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
    unsetenv("XDG_RUNTIME_DIR");
    if (setgid(65533) != 0 || setuid(65533) != 0)
      _exit(15);
    for (const char* prefix : {"zr-usb", "zr-services"}) {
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

}  // namespace
}  // namespace zr
