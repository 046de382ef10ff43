// A row helper in a .hpp file, which the row runner judges as any other.
#pragma once

#include <cstdio>
#include <span>

#include <gtest/gtest.h>

#include "testing/rows/table_rows.h"
#include "testing/rows/tests/row_case.h"

namespace zr::testing::rows_test {

inline void CheckRowsInAnHppFile(std::span<const RowCase> cases) {
  for (const RowCase& c : Rows(cases)) {
    if (c.needs_root) {
      std::fputs("not run\n", stdout);
      continue;
    }
    EXPECT_EQ(c.value * 2, c.twice);
  }
}

}  // namespace zr::testing::rows_test
