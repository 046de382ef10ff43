/*
 * Checks that the ERROR_ constants carry the Windows numbers, that WinErrorName turns those
 * numbers back into the same spellings, and that the last error is kept per thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/win_error.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(WinError, NumbersAreWindowsOwn) {
  struct Case {
    uint32_t value;
    uint32_t expected;
    const char* name;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, "ERROR_FILE_NOT_FOUND"}, {ERROR_ACCESS_DENIED, 5, "ERROR_ACCESS_DENIED"},
      {ERROR_BAD_NETPATH, 53, "ERROR_BAD_NETPATH"},      {ERROR_MOD_NOT_FOUND, 126, "ERROR_MOD_NOT_FOUND"},
      {ERROR_PROC_NOT_FOUND, 127, "ERROR_PROC_NOT_FOUND"}, {ERROR_MORE_DATA, 234, "ERROR_MORE_DATA"},
      {ERROR_NO_MORE_ITEMS, 259, "ERROR_NO_MORE_ITEMS"}, {ERROR_SERVICE_DOES_NOT_EXIST, 1060, "ERROR_SERVICE_DOES_NOT_EXIST"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(c.value, c.expected) << c.name;
    // The lookup takes the literal number, so a wrong constant fails only the check above.
    EXPECT_STREQ(WinErrorName(c.expected), c.name);
  }
  EXPECT_EQ(WinErrorName(4242424), nullptr);
}

TEST(WinError, LastErrorBelongsToEachThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // 99 is neither code used here, so a lambda that stored nothing would show.
  uint32_t seen_in_other = 99;
  std::thread other([&] {
    seen_in_other = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  // The join orders the other thread's write to the plain variable before the read below.
  other.join();
  EXPECT_EQ(seen_in_other, ERROR_SUCCESS) << "a new thread starts with no error";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "another thread's error must not leak here";
}

}  // namespace
}  // namespace zr
