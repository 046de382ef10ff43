// A window's record names its process by id and start time; the start time is read from the
// process's stat line, whose name field may hold anything.
#include "platform/window/process_stat.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace zr::window_records {
namespace {

// Fields 4 to 21 of a stat line, then the start time and what follows it.
const std::string kMiddle = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";

TEST(ProcessStat, TheStartTimeIsField22CountedFromTheLastParenthesis) {
  const struct {
    const char* what;
    std::string line;
    std::optional<uint64_t> start;
  } cases[] = {
      {"a plain name", "42 (sh) S" + kMiddle + "987654 0 0\n", 987654},
      {"a name with parentheses and spaces", "42 (a) (b c) ) R" + kMiddle + "5 1 2\n", 5},
      {"a name that looks like fields", "42 (x) S 1 2 3) S" + kMiddle + "77 0\n", 77},
      {"a name with a line break", "42 (a\n) R" + kMiddle + "9 0\n", 9},
      {"the last field of a short line", "42 (sh) S" + kMiddle + "123", 123},
      {"the largest start time", "42 (sh) S" + kMiddle + "18446744073709551615 0", UINT64_MAX},
      {"a zombie", "42 (sh) Z" + kMiddle + "987654 0 0\n", std::nullopt},
      {"a dead process", "42 (sh) X" + kMiddle + "987654 0 0\n", std::nullopt},
      {"no name", "42 sh S" + kMiddle + "987654 0 0\n", std::nullopt},
      {"a line cut before the start time", "42 (sh) S 1 2 3", std::nullopt},
      {"a line cut after the name", "42 (sh)", std::nullopt},
      {"two spaces between fields", "42 (sh) S " + kMiddle + "987654 0\n", std::nullopt},
      {"a start time that is not a number", "42 (sh) S" + kMiddle + "12x4 0\n", std::nullopt},
      {"a signed start time", "42 (sh) S" + kMiddle + "+12 0\n", std::nullopt},
      {"a start time past 64 bits", "42 (sh) S" + kMiddle + "18446744073709551616 0", std::nullopt},
      {"a state of two letters", "42 (sh) SS" + kMiddle + "987654 0\n", std::nullopt},
      {"an empty line", "", std::nullopt},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(StartTimeFromStat(c.line), c.start) << c.what;
  }
}

std::string StatLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Field 22 as a reader that splits the line into words after the last parenthesis takes it.
uint64_t WordsStartTime(const std::string& line) {
  std::istringstream words(line.substr(line.rfind(')') + 1));
  std::string word;
  for (int number = 3; number < 22; ++number)
    words >> word;
  uint64_t start = 0;
  words >> start;
  return start;
}

// A child that names itself and waits to be killed; killed and waited for whatever way the test ends.
class NamedChild {
 public:
  explicit NamedChild(const char* name) {
    int ready[2];
    if (pipe(ready) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name);
      char byte = 1;
      (void)!write(ready[1], &byte, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ready_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~NamedChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // Kills the child and waits until it has ended, leaving it a zombie whose id still answers.
  bool KillAndLeaveZombie() const {
    kill(pid_, SIGKILL);
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(ProcessStat, LiveProcessesOfAnyNameAreKnownAndAnEndedOneIsNot) {
  for (const char* name : zr::testing::Rows({"plain", "a) (b", ") ) )", "x 1 2 3 4 5", "a\n) (b"})) {
    NamedChild child(name);
    ASSERT_TRUE(child.ready()) << name;
    const std::string line = StatLine(child.pid());
    ASSERT_NE(line.find(std::string("(") + name + ")"), std::string::npos) << line;
    EXPECT_EQ(StartTimeFromStat(line), WordsStartTime(line)) << name;
    ASSERT_TRUE(child.KillAndLeaveZombie()) << name;
    EXPECT_EQ(StartTimeFromStat(StatLine(child.pid())), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace zr::window_records
