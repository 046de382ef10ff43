// The read cache answers from an earlier read only once the file's times must move with any change.
// Stamps are made up here, so that the rule shows on any kernel and file system.
#include "platform/profile/settled_times.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

constexpr long kMillisecond = 1000000;

timespec At(time_t seconds, long nanoseconds) {
  return timespec{seconds, nanoseconds};
}

TEST(SettledTimes, OnlyTimesAWholeClockStepBeforeTheReadAreSettled) {
  const struct {
    const char* what;
    timespec modified, changed, started;
    bool settled;
  } cases[] = {
      // Whole milliseconds: a change within the same millisecond keeps the stamp.
      {"whole milliseconds, read within the step", At(100, 7 * kMillisecond), At(100, 7 * kMillisecond),
       At(100, 7 * kMillisecond + 999999), false},
      {"whole milliseconds, read one step later", At(100, 7 * kMillisecond), At(100, 7 * kMillisecond),
       At(100, 8 * kMillisecond), true},
      // Whole seconds count as two: some file systems keep only every other one.
      {"whole seconds, read a second later", At(100, 0), At(100, 0), At(101, 500 * kMillisecond), false},
      {"whole seconds, read just short of two seconds later", At(100, 0), At(100, 0), At(101, 999999999),
       false},
      {"whole seconds, read two seconds later", At(100, 0), At(100, 0), At(102, 0), true},
      {"a time in the future", At(200, 123456789), At(200, 123456789), At(100, 0), false},
      {"a change time equal to the read's", At(100, 123456789), At(100, 123456789), At(100, 123456789),
       false},
      {"a modification time equal to the read's", At(100, 123456789), At(99, 123456789), At(100, 123456789),
       false},
      {"an old modification with a change within the step", At(50, 123456789), At(100, 123456789),
       At(100, 123456789), false},
      {"nanoseconds, read later", At(100, 123456789), At(100, 123456789), At(100, 123456790), true},
      // A whole-millisecond time beside a finer one is a coincidence of a finer clock.
      {"a whole millisecond beside a finer time, read later", At(100, 5 * kMillisecond),
       At(100, 5 * kMillisecond + 1), At(100, 5 * kMillisecond + 2), true},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(TimesSettled(c.modified, c.changed, c.started), c.settled) << c.what;
}

}  // namespace
}  // namespace zr
