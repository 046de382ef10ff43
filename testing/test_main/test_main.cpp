// The main of every test program. With ZR_TEST_TIME_LIMIT set to a number of seconds, each test
// is bounded by it on its own, whichever other tests its program runs beside it in the same start:
// one that runs longer is named on standard error and the program aborts.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Written before the timer is armed and read only by the handler.
char over_time_message[1024];
size_t over_time_length = 0;

void OnOverTime(int) {
  if (write(STDERR_FILENO, over_time_message, over_time_length) < 0) {
    // Nothing more can be said: the abort below still ends the run.
  }
  signal(SIGABRT, SIG_DFL);
  abort();
}

class TimeLimit : public ::testing::EmptyTestEventListener {
 public:
  explicit TimeLimit(unsigned seconds) : seconds_(seconds) {}

  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string message = std::string("\ntest ") + test.test_suite_name() + "." + test.name() +
                                " ran longer than its " + std::to_string(seconds_) + " s\n";
    over_time_length = std::min(message.size(), sizeof over_time_message);
    std::memcpy(over_time_message, message.data(), over_time_length);
    alarm(seconds_);
  }

  void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }

 private:
  unsigned seconds_;
};

// GoogleTest reads the premature-exit file's name (TEST_PREMATURE_EXIT_FILE, set by the entry's
// command, testing/test_main/test_entry.c) as it starts the tests, and removes the file when they are
// done. A program a test starts must not inherit the name: were it a test program too, it would
// remove the file while this one's tests still run.
class PrematureExitFileNotInherited : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override { unsetenv("TEST_PREMATURE_EXIT_FILE"); }
};

// The limit in whole seconds, or 0 for none (unset, empty, not a positive number).
unsigned TimeLimitSeconds() {
  const char* text = std::getenv("ZR_TEST_TIME_LIMIT");
  if (text == nullptr || *text == '\0')
    return 0;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text, &end, 10);
  if (*end != '\0' || seconds == 0 || seconds > 86400)
    return 0;
  return static_cast<unsigned>(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrematureExitFileNotInherited);
  if (const unsigned seconds = TimeLimitSeconds()) {
    struct sigaction action {};
    action.sa_handler = OnOverTime;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit(seconds));
  }
  return RUN_ALL_TESTS();
}
