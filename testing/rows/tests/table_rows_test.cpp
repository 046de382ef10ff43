// The row runner (testing/rows/table_rows.h) fails a row passed over in every way a test's source
// can pass one over, and lets pass a table whose rows each made a check or were left out in words
// the test command judges. Each loop runs under a reporter that takes its failures, so that the
// failures it makes are this test's to check.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/rows/tests/passed_over_rows.h"
#include "testing/rows/tests/passed_over_rows.hpp"
#include "testing/rows/tests/row_case.h"

namespace zr::testing::rows_test {
namespace {

const RowCase kCases[] = {
    {"one", 1, 2, false},
    {"the row that needs root", 2, 4, true},
    {"three", 3, 6, false},
};

// The failures `loop` reports, as their messages.
std::vector<std::string> FailuresOf(const std::function<void()>& loop) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    loop();
  }
  std::vector<std::string> failures;
  for (int i = 0; i < results.size(); ++i) {
    if (results.GetTestPartResult(i).failed())
      failures.push_back(results.GetTestPartResult(i).message());
  }
  return failures;
}

void Say(const char* what) {
  std::printf("%s\n", what);
}

// The ways a loop over a table passes a row over that a reading of its source misses.
void MessageInANestedBlock(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      { std::printf("not run: %s\n", c.label); }
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void MessageThroughAHelper(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      Say(c.label);
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void MessageThroughALambda(std::span<const RowCase> cases) {
  const auto say = [](const char* label) { std::fprintf(stderr, "not run: %s\n", label); };
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      say(c.label);
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void MessageByFwrite(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      std::fwrite("not run\n", 1, 8, stdout);
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void SilentContinue(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root)
      continue;
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void MessageAndReturn(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      std::printf("not run: %s\n", c.label);
      return;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

void MessageAndBreak(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      std::printf("not run: %s\n", c.label);
      break;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

// The row checks, then the loop is left: the rows after it never ran.
void CheckThenReturn(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    EXPECT_EQ(c.value * 2, c.twice);
    if (c.needs_root)
      return;
  }
}

// Checks only where the row asks for it: the row that needs root makes none, with no early leave.
void ChecksInABranchOnly(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (!c.needs_root) {
      EXPECT_EQ(c.value * 2, c.twice);
    }
  }
}

struct PassedOver {
  const char* label;
  void (*loop)(std::span<const RowCase>);
  const char* names;  // what the failure says
};

TEST(TableRows, ARowPassedOverFailsHoweverTheLoopPassesItOver) {
  const PassedOver forms[] = {
      {"a message in a nested block, then continue", MessageInANestedBlock,
       "row 2 of 3 (the row that needs root)"},
      {"a message through a helper, then continue", MessageThroughAHelper,
       "row 2 of 3 (the row that needs root)"},
      {"a message through a lambda, then continue", MessageThroughALambda,
       "row 2 of 3 (the row that needs root)"},
      {"a message by fwrite, then continue", MessageByFwrite, "row 2 of 3 (the row that needs root)"},
      {"a silent continue", SilentContinue, "row 2 of 3 (the row that needs root)"},
      {"a message, then return", MessageAndReturn, "left in its row 2 of 3, which made no check"},
      {"a message, then break", MessageAndBreak, "left in its row 2 of 3, which made no check"},
      {"a row helper in a header that holds no test", CheckRowsInAHeader,
       "row 2 of 3 (the row that needs root)"},
      {"a row helper in a .hpp file", CheckRowsInAnHppFile, "row 2 of 3 (the row that needs root)"},
      {"checks in a branch the row does not take", ChecksInABranchOnly,
       "row 2 of 3 (the row that needs root)"},
      {"a check, then return", CheckThenReturn, "left in its row 2 of 3; 1 row(s) after it never ran"},
  };
  for (const PassedOver& form : Rows(forms)) {
    SCOPED_TRACE(form.label);
    const std::vector<std::string> failures =
        FailuresOf([&] { form.loop(std::span<const RowCase>(kCases)); });
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_THAT(failures[0], ::testing::HasSubstr(form.names));
    EXPECT_THAT(failures[0], ::testing::HasSubstr("testing::LeftOutRows"));
  }
}

// A return that leaves the rows after it unrun says how many.
TEST(TableRows, ALoopLeftEarlyCountsTheRowsThatNeverRan) {
  const RowCase first_passed_over[] = {{"zero", 0, 0, true}, {"one", 1, 2, false}, {"two", 2, 4, false}};
  const std::vector<std::string> failures = FailuresOf([&] { MessageAndReturn(first_passed_over); });
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
  EXPECT_THAT(failures[0],
              ::testing::HasSubstr("row 1 of 3, which made no check and was not left out; 2 row(s) "
                                   "after it never ran"));
}

// A braced list written in the loop runs row by row as it was written, and a row of it passed over
// fails as one of a named table does.
TEST(TableRows, AListWrittenInTheLoopIsATableOfItsOwn) {
  std::vector<std::string> seen;
  EXPECT_THAT(FailuresOf([&] {
                for (const std::string& word : Rows({std::string("eins"), std::string("zw\xC3\xB6lf")})) {
                  seen.push_back(word);
                  EXPECT_FALSE(word.empty());
                }
              }),
              ::testing::IsEmpty());
  EXPECT_THAT(seen, ::testing::ElementsAre("eins", "zw\xC3\xB6lf"));

  const std::vector<std::string> failures = FailuresOf([] {
    for (int value : Rows({1, 0, 2})) {
      if (value == 0)
        continue;
      EXPECT_GT(value, 0);
    }
  });
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
  EXPECT_THAT(failures[0], ::testing::HasSubstr("row 2 of 3 made no check"));
}

// Every row checked, by any of GoogleTest's checks, or left out through LeftOutRows: nothing fails,
// nested tables included.
TEST(TableRows, RowsThatEachCheckOrAreLeftOutPass) {
  const struct Sound {
    const char* label;
    std::function<void()> loop;
  } sound[] = {
      {"EXPECT_EQ in every row",
       [] {
         for (const RowCase& c : Rows(kCases))
           EXPECT_EQ(c.value * 2, c.twice);
       }},
      {"EXPECT_TRUE and ASSERT_FALSE",
       [] {
         for (const RowCase& c : Rows(kCases)) {
           ASSERT_FALSE(c.label == nullptr);
           EXPECT_TRUE(c.value > 0);
         }
       }},
      {"the checks that judge a statement alone",
       [] {
         for (const RowCase& c : Rows(kCases)) {
           if (c.needs_root)
             EXPECT_THROW(throw c.value, int);
           else
             EXPECT_NO_THROW(static_cast<void>(c.value));
         }
       }},
      {"EXPECT_THAT alone",
       [] {
         for (const RowCase& c : Rows(kCases))
           EXPECT_THAT(c.twice, ::testing::Eq(c.value * 2));
       }},
      {"the row that needs root left out through LeftOutRows",
       [] {
         LeftOutRows left_out;
         for (const RowCase& c : Rows(kCases)) {
           if (c.needs_root) {
             left_out.Add(c.label, "needs root, to show a row left out");
             continue;
           }
           EXPECT_EQ(c.value * 2, c.twice);
         }
         EXPECT_EQ(left_out.Judge(), "needs root, to show a row left out");
       }},
      {"a table in each row of a table",
       [] {
         for (const RowCase& outer : Rows(kCases)) {
           const std::vector<int> inner{outer.value, outer.twice};
           for (int value : Rows(inner))
             EXPECT_GT(value, 0);
         }
       }},
      {"every inner row of an outer row left out",
       [] {
         LeftOutRows left_out;
         for (const RowCase& outer : Rows(kCases)) {
           for (int value : Rows({outer.value, outer.twice})) {
             if (outer.needs_root) {
               left_out.Add(outer.label, "needs root, to show a row left out");
               continue;
             }
             EXPECT_GT(value, 0);
           }
         }
         EXPECT_EQ(left_out.Judge(), "needs root, to show a row left out");
       }},
      {"a table the loop keeps for itself",
       [] {
         for (int value : Rows(std::vector<int>{1, 2, 3}))
           EXPECT_GT(value, 0);
       }},
      {"an empty table",
       [] {
         for (const RowCase& c : Rows(std::span<const RowCase>()))
           EXPECT_EQ(c.value, 0);
       }},
  };
  for (const Sound& s : Rows(sound)) {
    SCOPED_TRACE(s.label);
    EXPECT_THAT(FailuresOf(s.loop), ::testing::IsEmpty());
  }
}

// A row's checks are those of its loop's thread: another thread's check made while the row runs (a
// peer's handler, a second table's loop) does not count for it, and an exception the test catches
// ends the loop as a break does.
TEST(TableRows, OnlyTheLoopsOwnThreadChecksForItsRowAndACaughtExceptionEndsTheLoop) {
  const struct Form {
    const char* label;
    std::function<void()> loop;
    const char* names;
  } forms[] = {
      {"another thread checks while the row passes over",
       [] {
         std::promise<void> go, done;
         std::thread other([&] {
           go.get_future().wait();
           EXPECT_TRUE(true);
           done.set_value();
         });
         for (const RowCase& c : Rows(kCases)) {
           if (c.needs_root) {
             go.set_value();
             done.get_future().wait();
             continue;
           }
           EXPECT_EQ(c.value * 2, c.twice);
         }
         other.join();
       },
       "row 2 of 3 (the row that needs root) made no check"},
      {"a second table checks on another thread throughout",
       [] {
         std::atomic<bool> stop{false};
         std::thread checker([&] {
           while (!stop.load())
             for (int value : Rows({1}))
               EXPECT_GT(value, 0);
         });
         for (const RowCase& c : Rows(kCases)) {
           if (c.needs_root) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             continue;
           }
           EXPECT_EQ(c.value * 2, c.twice);
         }
         stop = true;
         checker.join();
       },
       "row 2 of 3 (the row that needs root) made no check"},
      {"an exception the test catches",
       [] {
         try {
           for (const RowCase& c : Rows(kCases)) {
             if (c.needs_root)
               throw std::runtime_error("cannot");
             EXPECT_EQ(c.value * 2, c.twice);
           }
         } catch (const std::exception&) {
         }
       },
       "left by an exception in its row 2 of 3, which made no check and was not left out; 1 row(s) after it "
       "never ran"},
  };
  for (const Form& form : Rows(forms)) {
    SCOPED_TRACE(form.label);
    const std::vector<std::string> failures = FailuresOf(form.loop);
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_THAT(failures[0], ::testing::HasSubstr(form.names));
  }
}

// A table looped in a process the test forked cannot fail the test: the process ends with 86 after
// the runner's words, for the test to see in its status.
TEST(TableRows, ARowPassedOverInAForkedProcessEndsIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SilentContinue(kCases);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
}

// A row left out of a loop that does not run through Rows fails: the runner cannot tell its other
// rows ran.
TEST(TableRows, ARowLeftOutOfALoopWithoutTheRunnerFails) {
  const std::vector<std::string> failures = FailuresOf([] {
    LeftOutRows left_out;
    for (const RowCase& c : kCases) {
      if (c.needs_root)
        left_out.Add(c.label, "needs root, to show a row left out");
    }
    left_out.Judge();
  });
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
  EXPECT_THAT(failures[0], ::testing::HasSubstr("does not run through testing::Rows"));
}

}  // namespace
}  // namespace zr::testing::rows_test
