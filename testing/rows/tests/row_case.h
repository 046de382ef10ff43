// The row of the tables the row runner's tests pass over in every way a test can.
#pragma once

namespace zr::testing::rows_test {

struct RowCase {
  const char* label;
  int value;
  int twice;
  bool needs_root;  // the row a loop passes over
};

}  // namespace zr::testing::rows_test
