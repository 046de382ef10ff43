#include "platform/pipe/named_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// The pipe's socket folder is its first guard; with that folder opened up here, the server's own
// check of its client's user is the only one left: a client of another user that reaches the
// socket is dropped, a client of this user is served.
TEST(NamedPipes, AClientOfAnotherUserIsDroppedByTheServer) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  testing::FreshMachineRoot root;
  const fs::path runtime = root.path() / "runtime";
  fs::create_directory(runtime);
  chmod(runtime.c_str(), 0700);  // a runtime folder is taken only when it is the user's own alone
  const std::optional<std::string> previous = zr::EnvironmentValue("XDG_RUNTIME_DIR");
  zr::SetEnvironmentValue("XDG_RUNTIME_DIR", runtime.c_str());
  NamedPipe server;
  const uint32_t created = server.Create(u"PeerCheck", 1, true);
  zr::SetEnvironmentValue("XDG_RUNTIME_DIR", previous);
  ASSERT_EQ(created, ERROR_SUCCESS);
  fs::path socket_path;
  chmod(root.path().c_str(), 0755);
  chmod(runtime.c_str(), 0755);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(runtime)) {
    chmod(entry.path().c_str(), entry.is_socket() ? 0777 : 0755);
    if (entry.is_socket())
      socket_path = entry.path();
  }
  ASSERT_FALSE(socket_path.empty());

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t other = fork();
  if (other == 0) {
    close(report[0]);
    char reached = 'x';
    if (testing::BecomeUser(65534, 65534)) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 'y' : 'n';
      (void)!write(report[1], &reached, 1);
      char byte;
      (void)!read(fd, &byte, 1);  // until the server drops it
    } else {
      (void)!write(report[1], &reached, 1);
    }
    _exit(0);
  }
  close(report[1]);
  char reached = 0;
  ASSERT_EQ(read(report[0], &reached, 1), 1);
  close(report[0]);
  ASSERT_EQ(reached, 'y') << "the other user's client must reach the socket for the check to matter";
  const uint32_t served = server.Connect();
  server.Disconnect();  // lets the other user's client end, whatever happened
  EXPECT_EQ(served, ERROR_ACCESS_DENIED);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, 0), other);

  // The folder made owner-only again, as a client of this user requires.
  chmod(runtime.c_str(), 0700);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(runtime))
    if (entry.is_directory()) chmod(entry.path().c_str(), 0700);
  NamedPipe client;
  zr::SetEnvironmentValue("XDG_RUNTIME_DIR", runtime.c_str());
  const uint32_t opened = client.Open(u"PeerCheck");
  zr::SetEnvironmentValue("XDG_RUNTIME_DIR", previous);
  ASSERT_EQ(opened, ERROR_SUCCESS);
  EXPECT_EQ(server.Connect(), ERROR_SUCCESS) << "a client of this user is served";
}

}  // namespace
}  // namespace zr
