// A test program for the entries' command's own test (scripts/tests/test_entry_test.py): each test
// passes unless the environment asks it to end the process, fail, crash or wait, so that the
// command can be run on a program that does each. Not an entry of the suite itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Asked(const char* what) {
  const char* value = std::getenv("ZR_PROBE");
  return value != nullptr && std::string(value) == what;
}

// A program that ends before its tests start.
const bool ended_before_the_tests = [] {
  if (Asked("exit-before"))
    std::exit(0);
  return true;
}();

TEST(Probe, Passes) {
  EXPECT_TRUE(ended_before_the_tests);
}

TEST(Probe, EndsTheProcess) {
  if (Asked("exit"))
    std::exit(0);
  if (Asked("_exit"))
    _exit(0);
  EXPECT_TRUE(true);
}

TEST(Probe, FailsWhenAsked) {
  EXPECT_FALSE(Asked("exit") || Asked("_exit") || Asked("fail"));
}

TEST(Probe, CrashesWhenAsked) {
  if (Asked("crash"))
    raise(SIGKILL);
  EXPECT_TRUE(true);
}

// A program a test starts does not inherit the premature-exit file's name.
TEST(Probe, GivesNoChildTheExitFile) {
  EXPECT_EQ(std::getenv("TEST_PREMATURE_EXIT_FILE"), nullptr);
}

// Writes its process id where asked and waits to be killed.
TEST(Probe, WaitsWhenAsked) {
  const char* pid_file = std::getenv("ZR_PROBE_PID_FILE");
  if (Asked("wait") && pid_file != nullptr) {
    if (FILE* out = std::fopen(pid_file, "w")) {
      std::fprintf(out, "%d\n", static_cast<int>(getpid()));
      std::fclose(out);
    }
    for (;;)
      pause();
  }
  EXPECT_TRUE(true);
}

}  // namespace
