// Two programs that open the key container at the same moment on a machine where it does not
// exist yet (two packages started together on a fresh machine): both must get it. The first is held
// at the exact step where it has found no container and is about to make one; the second runs whole
// meanwhile and makes it; the first, let go, finds it made and must open it rather than fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "installer/common/crypt_api.h"
#include "platform/file/guard_steps.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

// A child that decrypts once and exits 0 when that worked. With the pipes, it first stops where it
// enters the container folder to make the container: it writes a byte to `reached` and waits for
// the end of `release`.
pid_t StartDecrypter(const int* reached, const int* release) {
  const pid_t child = fork();
  if (child == 0) {
    if (reached != nullptr) {
      close(reached[0]);
      close(release[1]);
      SetGuardStepHook([&](std::string_view step, std::string_view path) {
        static bool held = false;
        if (held || step != kStepEntered || path.size() < 11 ||
            path.substr(path.size() - 11) != "/Crypto/RSA")
          return;
        held = true;
        if (write(reached[1], "r", 1) != 1)
          _exit(4);
        char byte = 0;
        while (read(release[0], &byte, 1) > 0) {
        }
      });
    }
    uint8_t buffer[32] = {1, 2, 3};
    uint32_t length = 20;
    CryptAPI crypt("pass phrase of the test");
    _exit(crypt.Decrypt(buffer, &length) ? 0 : 1);
  }
  return child;
}

bool EndedWell(pid_t child) {
  int status = 0;
  bool ended = false;
  testing::WaitUntil([&] { return ended = waitpid(child, &status, WNOHANG) == child; },
                     testing::kDefaultWait * 3);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(KeyContainer, TwoProgramsOpeningItAtOnceOnAFreshMachineBothGetIt) {
  testing::FreshMachineRoot root;
  int reached[2], release[2];
  ASSERT_EQ(pipe2(reached, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t first = StartDecrypter(reached, release);
  ASSERT_GT(first, 0);
  close(reached[1]);
  close(release[0]);
  fcntl(reached[0], F_SETFL, O_NONBLOCK);
  char byte = 0;
  const bool held =
      testing::WaitUntil([&] { return read(reached[0], &byte, 1) == 1; }, testing::kDefaultWait * 3);
  close(reached[0]);
  EXPECT_TRUE(held) << "the first program never came to make the container";
  const pid_t second = StartDecrypter(nullptr, nullptr);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(EndedWell(second)) << "the program that made the container got none";
  close(release[1]);  // the first goes on and finds the container made
  EXPECT_TRUE(EndedWell(first)) << "the program that found the container made meanwhile got none";
}

}  // namespace
}  // namespace zr::installer
