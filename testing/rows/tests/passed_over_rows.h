// Row loops kept in headers, as a test's shared row helper is: the row runner judges them where they
// run, whatever file they are written in and whether or not it holds a test.
#pragma once

#include <cstdio>
#include <span>

#include <gtest/gtest.h>

#include "testing/rows/table_rows.h"
#include "testing/rows/tests/row_case.h"

namespace zr::testing::rows_test {

// Leaves out the rows that need root with a message and `continue`.
inline void CheckRowsInAHeader(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      std::printf("not run: %s\n", c.label);
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

}  // namespace zr::testing::rows_test
