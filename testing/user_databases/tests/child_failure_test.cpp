// What fails in a child that sees a test's own lists reaches the test: the exception the child's
// body threw with its text, and the assertions that failed in it with theirs. Either way the child
// gives no answer. Needs root (a mount namespace of the child's own).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr::testing {
namespace {

TEST(PrivateUserDatabases, AFailingChildSaysWhatFailedInIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root (a mount namespace of the child's own; CI runs as root)";
  const struct {
    const char* name;
    std::function<std::string()> body;
    std::vector<std::string> said;  // each found in the failure, in this order
  } rows[] = {
      {"an exception",
       []() -> std::string { throw std::runtime_error("the store is gone"); },
       {"the child's body threw: the store is gone"}},
      {"something thrown that is no exception",
       []() -> std::string { throw 7; },
       {"the child's body threw something other than an exception"}},
      {"a failed assertion",
       [] {
         EXPECT_EQ(2 + 2, 5) << "the sum the child checked";
         return std::string("an answer all the same");
       },
       {"an assertion failed in the child's body:", __FILE__, "the sum the child checked"}},
      {"a failed assertion, then an exception",
       []() -> std::string {
         ADD_FAILURE() << "the step before";
         throw std::runtime_error("the step after");
       },
       {"the child's body threw: the step after", "an assertion failed in it:", "the step before"}},
  };
  const UserDatabases users{"root:x:0:0:root:/root:/bin/sh\n", "root:x:0:\n"};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    PrivateUserDatabases lists(users);
    const std::optional<std::string> answer = lists.Run(row.body);
    EXPECT_EQ(answer, std::nullopt);
    size_t at = 0;
    for (const std::string& words : row.said) {
      at = lists.failure().find(words, at);
      EXPECT_NE(at, std::string::npos) << "'" << words << "' in: " << lists.failure();
    }
  }
  // A body that fails in nothing answers.
  PrivateUserDatabases lists(users);
  EXPECT_EQ(lists.Run([] {
    EXPECT_EQ(2 + 2, 4);
    return std::string("four");
  }),
            "four");
}

}  // namespace
}  // namespace zr::testing
