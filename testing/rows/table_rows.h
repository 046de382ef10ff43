// The rows of a table of cases, run so that none is passed over unseen. A test loops over its table
// through Rows:
//
//   for (const Case& c : zr::testing::Rows(cases)) { ... }
//
// Each row must make a check (an EXPECT_/ASSERT_, counted by testing/rows/checks_made.h) or be left
// out through testing::LeftOutRows, in words the test command's list of skips judges; and the loop
// must reach the table's end. A row that does neither, however its source passes it over (a
// `continue` with or without a message, a `break`, a `return`, in a test source or a row helper in a
// header), fails the test, naming the table and the row. A loop left by a fatal failure or a skip of
// the whole test adds nothing: that end is reported already; one an exception leaves says which rows
// the exception cost, whoever catches it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/rows/checks_made.h"

namespace zr::testing {

namespace rows_detail {

// What a run of one table knows of its rows, apart from the table's type.
class TableRun {
 public:
  TableRun(std::size_t count, const char* file, int line)
      : count_(count), file_(file), line_(line), exceptions_(std::uncaught_exceptions()), outer_(innermost) {
    innermost = this;
  }
  TableRun(const TableRun&) = delete;
  TableRun& operator=(const TableRun&) = delete;

  ~TableRun() { innermost = outer_; }

  // The loop over the table was left (the table's end, Rows, calls it): fails the test where it was
  // left before the table's end, or its row made no check, unless a fatal failure or a skip of the
  // test left it.
  void Leave() {
    if (finished_)
      return;
    // An exception the test catches itself ends the loop as a break does; one that leaves the test
    // is reported by GoogleTest too, and a second failure then says which rows it cost.
    const bool thrown = std::uncaught_exceptions() > exceptions_;
    const std::size_t current = index_;
    const bool passed_over = EndPassedOver();
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
      return;
    const std::size_t never_ran = count_ - index_;
    if (!passed_over && never_ran == 0)
      return;
    ::testing::Message message;
    message << "the loop over this table was left" << (thrown ? " by an exception" : "") << " in its row "
            << current + 1 << " of " << count_;
    if (passed_over)
      message << ", which made no check and was not left out";
    if (never_ran > 0)
      message << "; " << never_ran << " row(s) after it never ran"
              << (thrown ? "" : " (a break or a return?)");
    message << ": " << kHow;
    Fail(message.GetString());
  }

  // The row at `index` (from 0) starts, unless it started already.
  void Start(std::size_t index) {
    if (started_ && index == index_)
      return;
    started_ = true;
    index_ = index;
    left_out_ = false;
    checks_ = ::zr_checks::made;
    parts_ = PartCount();
  }

  // Whether the row in progress ends without a check and without being left out. `index()` is
  // then the next row's.
  bool EndPassedOver() {
    if (!started_)
      return false;
    started_ = false;
    ++index_;
    return !left_out_ && ::zr_checks::made == checks_ && PartCount() == parts_;
  }

  void ReportPassedOver(std::size_t index, std::string_view label) const {
    ::testing::Message message;
    message << "row " << index + 1 << " of " << count_ << (label.empty() ? "" : " (") << label
            << (label.empty() ? "" : ")") << " made no check and was not left out: " << kHow;
    Fail(message.GetString());
  }

  void Finish() { finished_ = true; }
  // The row in progress of this table, and of each table it runs in: an outer row with an inner row
  // left out was left out too (its other inner rows' checks are its own as well).
  void LeaveOutCurrentRow() {
    for (TableRun* run = this; run != nullptr && run->started_; run = run->outer_)
      run->left_out_ = true;
  }
  bool started() const { return started_; }
  std::size_t index() const { return index_; }

  static constexpr const char* kHow =
      "a row that cannot run here is left out through testing::LeftOutRows, with the machine's "
      "limit in words the test command's list of skips judges";

  // A failure of the test; in a process the test forked, whose failures never reach the test, the
  // process ends with status 86 after the words, for the test to judge as it judges the process.
  void Fail(const std::string& text) const {
    if (getpid() != kTestsProcess) {
      std::fprintf(stderr, "%s:%d: %s\n", file_, line_, text.c_str());
      std::fflush(stderr);
      _exit(86);
    }
    ADD_FAILURE_AT(file_, line_) << text;
  }

  // The process the tests run in, as it started.
  static inline const pid_t kTestsProcess = getpid();

  // The run of the innermost table this thread is looping over, or null.
  static inline thread_local TableRun* innermost = nullptr;

 private:
  // Failures, skips and SUCCEED()s the current test reported: a row that fails with FAIL() or
  // ADD_FAILURE() alone made a check too. These are the test's, from any thread: a failure on
  // another thread while a row runs counts for that row (the test fails all the same).
  static int PartCount() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? 0 : test->result()->total_part_count();
  }

  std::size_t count_;
  // Where the loop names its table (the call of Rows).
  const char* file_;
  int line_;
  int exceptions_;
  TableRun* outer_;
  std::size_t index_ = 0;
  bool started_ = false;
  bool left_out_ = false;
  bool finished_ = false;
  unsigned long long checks_ = 0;
  int parts_ = 0;
};

// A row's label for a failure: its `label` or `name` member where it has one.
template <typename Row>
std::string LabelOf(const Row& row) {
  auto text = [](const auto& value) -> std::string {
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_pointer_v<Value>) {
      if (value == nullptr)
        return {};
    }
    if constexpr (std::is_convertible_v<const decltype(value)&, std::string_view>) {
      return std::string(std::string_view(value));
    } else {
      return {};
    }
  };
  if constexpr (requires { row.label; }) {
    return text(row.label);
  } else if constexpr (requires { row.name; }) {
    return text(row.name);
  } else {
    return {};
  }
}

}  // namespace rows_detail

// A table (an array, any sized range or a braced list; a temporary is kept for the loop) run row by row.
template <typename Table>
class Rows {
  using Base = std::remove_reference_t<Table>;
  using Inner = decltype(std::begin(std::declval<Base&>()));

 public:
  // The loop's place comes from the compiler's builtins: clang 14 with this standard library has no
  // std::source_location.
  template <typename Given>
  explicit Rows(Given&& table, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : table_(std::forward<Given>(table)),
        run_(static_cast<std::size_t>(std::distance(std::begin(table_), std::end(table_))), file, line) {}

  // A table written in the loop itself (`Rows({1, 2, 3})`): its rows are copied, as the list's own
  // array ends with the statement that names it, before the loop runs.
  template <typename Row>
  requires std::is_same_v<Table, std::vector<Row>>
  explicit Rows(std::initializer_list<Row> table, const char* file = __builtin_FILE(),
                int line = __builtin_LINE())
      : table_(table.begin(), table.end()), run_(table_.size(), file, line) {}

  class Sentinel {};

  class Iterator {
   public:
    Iterator(rows_detail::TableRun* run, Inner at, Inner end) : run_(run), at_(at), end_(end) {}
    decltype(auto) operator*() const { return *at_; }
    Iterator& operator++() {
      if (run_->EndPassedOver())
        run_->ReportPassedOver(index_, rows_detail::LabelOf(*at_));
      ++at_;
      ++index_;
      return *this;
    }
    // Asked before each row and once at the end: a row starts here, and the end is reached here.
    bool operator!=(Sentinel) const {
      if (at_ == end_) {
        run_->Finish();
        return false;
      }
      run_->Start(index_);
      return true;
    }

   private:
    rows_detail::TableRun* run_;
    Inner at_;
    Inner end_;
    std::size_t index_ = 0;
  };

  Iterator begin() { return Iterator(&run_, std::begin(table_), std::end(table_)); }
  Sentinel end() { return {}; }

  ~Rows() { run_.Leave(); }

 private:
  Table table_;
  rows_detail::TableRun run_;
};

template <typename Given>
Rows(Given&&, const char* = __builtin_FILE(), int = __builtin_LINE()) -> Rows<Given>;
template <typename Row>
Rows(std::initializer_list<Row>, const char* = __builtin_FILE(), int = __builtin_LINE())
    -> Rows<std::vector<Row>>;

// The items of a test's own work, not cases to judge: the files it writes, the peers it starts or
// ends, the pieces it builds an input from. A loop over them makes no check and none is asked of it;
// written so, the loop says it is no table (the test command's check of the sources,
// scripts/dropped_rows.py, names every loop that reads as a table and runs through neither this nor
// Rows). A loop in a process the test forks, which judges nothing there, goes through Steps too.
//
//   for (const char16_t* file : zr::testing::Steps({u"C:\\Pkg\\a.dll", u"C:\\Pkg\\b.dll"}))
//     root.WriteFile(file, "x");
template <typename Range>
Range Steps(Range&& items) {
  return std::forward<Range>(items);
}

template <typename Item>
std::vector<Item> Steps(std::initializer_list<Item> items) {
  return items;
}

}  // namespace zr::testing
