// Two programs that open the key container at the same moment on a machine where it does not
// exist yet (two packages started together on a fresh machine): both must get it. Each run starts
// two processes released at once; the container is made by one of them while the other, which
// found none a moment before, asks to make it too.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "installer/common/crypt_api.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::installer {
namespace {

// A child that waits for the release (the end of the pipe), decrypts once and exits 0 when that
// worked.
pid_t StartDecrypter(const int (&release)[2]) {
  const pid_t child = fork();
  if (child == 0) {
    close(release[1]);
    char byte = 0;
    if (read(release[0], &byte, 1) != 0)
      _exit(3);
    uint8_t buffer[32] = {1, 2, 3};
    uint32_t length = 20;
    CryptAPI crypt("pass phrase of the test");
    _exit(crypt.Decrypt(buffer, &length) ? 0 : 1);
  }
  return child;
}

TEST(KeyContainer, TwoProgramsOpeningItAtOnceOnAFreshMachineBothGetIt) {
  // Unfixed, about a third of the runs had one program fail; fifty runs leave no room for luck.
  for (int run = 0; run < 50; ++run) {
    testing::FreshMachineRoot root;
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t children[] = {StartDecrypter(release), StartDecrypter(release)};
    close(release[0]);
    close(release[1]);  // both read the end of the pipe at once
    for (const pid_t child : children) {
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": a program got no container";
    }
  }
}

}  // namespace
}  // namespace zr::installer
