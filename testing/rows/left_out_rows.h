// The rows of a table of cases that cannot run on this machine. A row that cannot run here is left
// out with the machine's limit in the words the test command's list of skips takes ("needs root,
// to ...", "network namespaces are not available"); once every other row has run, the test skips
// with those words, a line each, so that the rows left out are judged like any skip, and a failure
// among the rows that ran stays a failure. The table runs through zr::testing::Rows
// (testing/rows/table_rows.h), which fails a row that neither made a check nor was left out here.
//
//   testing::LeftOutRows left_out;
//   for (const Case& c : testing::Rows(cases)) {
//     SCOPED_TRACE(c.label);
//     if (c.needs_root && geteuid() != 0) {
//       left_out.Add(c.label, "needs root, to give a file to another user (CI runs as root)");
//       continue;
//     }
//     ...
//   }
//   ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/rows/table_rows.h"

namespace zr::testing {

class LeftOutRows {
 public:
  LeftOutRows() = default;
  LeftOutRows(const LeftOutRows&) = delete;
  LeftOutRows& operator=(const LeftOutRows&) = delete;
  // A test that left rows out and never reached its skip (it returned early) passes them unseen.
  ~LeftOutRows() {
    if (!rows_.empty() && !judged_ && !::testing::Test::HasFatalFailure())
      ADD_FAILURE() << rows_.size() << " row(s) left out without the test's skip: " << Reason();
  }

  // The row `label`, the one in progress of the innermost table this thread runs, cannot run here,
  // for `limit` of this machine.
  void Add(std::string_view label, std::string_view limit) {
    rows_.emplace_back(label, limit);
    if (rows_detail::TableRun* run = rows_detail::TableRun::innermost; run != nullptr && run->started())
      run->LeaveOutCurrentRow();
    else
      ADD_FAILURE() << "row " << label << " left out of a table that does not run through testing::Rows";
  }

  bool empty() const { return rows_.empty(); }

  // The limits of the rows left out, each once, a line each. Writes the rows to the test's output.
  std::string Judge() {
    judged_ = true;
    for (const auto& [label, limit] : rows_)
      std::printf("not run here: %s (%s)\n", label.c_str(), limit.c_str());
    return Reason();
  }

 private:
  std::string Reason() const {
    std::vector<std::string> limits;
    std::string reason;
    for (const auto& row : rows_) {
      if (std::find(limits.begin(), limits.end(), row.second) != limits.end())
        continue;
      limits.push_back(row.second);
      reason += (reason.empty() ? "" : "\n") + row.second;
    }
    return reason;
  }

  std::vector<std::pair<std::string, std::string>> rows_;
  bool judged_ = false;
};

}  // namespace zr::testing

// Skips the test, after the rows that ran, where any row was left out.
#define ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out) \
  if ((left_out).empty()) {                 \
  } else                                    \
    GTEST_SKIP() << (left_out).Judge()
