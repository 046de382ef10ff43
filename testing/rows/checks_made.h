// Every GoogleTest comparison and truth check a test program makes, counted: a row of a table
// (testing/rows/table_rows.h) ran when it made a check, and one that made none was passed over,
// however its source passed it over. Every EXPECT_/ASSERT_ comparison, EXPECT_THAT and
// EXPECT_TRUE/FALSE reduces to one of GoogleTest's two judging statements below; each is defined
// again as GoogleTest has it, counting before it judges. The checks that judge a statement (that it
// throws, does not, ends the process, makes no fatal failure) count before their statement runs. The
// header comes into every test program right after <gtest/gtest.h> (the tests' precompiled header),
// so every check a test source spells is counted, the ones in the helpers it includes too; a check in
// a library built without that header (the shared fixtures of testing/, the support libraries of a
// few test folders) is not, so a row whose only checks are made there needs one of its own.
#pragma once

#include <gtest/gtest.h>

// Outside zr::testing: declared in every test source, a zr::testing would hide GoogleTest's own
// ::testing from code in namespace zr that names it as testing::.
namespace zr_checks {

// A count rather than a flag: the rows of a table each compare it at their end with their start.
// Each thread counts its own checks, and a row's are those its loop's thread makes: a check made on
// another thread (a peer's handler, a second table's loop) counts for no row, whenever it comes.
inline thread_local unsigned long long made = 0;

inline void Count() {
  ++made;
}

}  // namespace zr_checks

#undef GTEST_ASSERT_
#define GTEST_ASSERT_(expression, on_failure)                                           \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                         \
  if (const ::testing::AssertionResult gtest_ar = (::zr_checks::Count(), (expression))) \
    ;                                                                                   \
  else                                                                                  \
    on_failure(gtest_ar.failure_message())

#undef GTEST_TEST_BOOLEAN_
#define GTEST_TEST_BOOLEAN_(expression, text, actual, expected, fail)     \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                           \
  if (const ::testing::AssertionResult gtest_ar_ =                        \
          (::zr_checks::Count(), ::testing::AssertionResult(expression))) \
    ;                                                                     \
  else                                                                    \
    fail(::testing::internal::GetBoolAssertionFailureMessage(gtest_ar_, text, #actual, #expected).c_str())

// A check that judges a statement: counted, then GoogleTest's own, one statement as GoogleTest's is.
#define ZR_COUNTED_CHECK_(check)       \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_        \
  if ((::zr_checks::Count(), false)) { \
  } else                               \
    check

#undef EXPECT_THROW
#define EXPECT_THROW(statement, expected_exception) \
  ZR_COUNTED_CHECK_(GTEST_TEST_THROW_(statement, expected_exception, GTEST_NONFATAL_FAILURE_))
#undef ASSERT_THROW
#define ASSERT_THROW(statement, expected_exception) \
  ZR_COUNTED_CHECK_(GTEST_TEST_THROW_(statement, expected_exception, GTEST_FATAL_FAILURE_))
#undef EXPECT_NO_THROW
#define EXPECT_NO_THROW(statement) ZR_COUNTED_CHECK_(GTEST_TEST_NO_THROW_(statement, GTEST_NONFATAL_FAILURE_))
#undef ASSERT_NO_THROW
#define ASSERT_NO_THROW(statement) ZR_COUNTED_CHECK_(GTEST_TEST_NO_THROW_(statement, GTEST_FATAL_FAILURE_))
#undef EXPECT_ANY_THROW
#define EXPECT_ANY_THROW(statement) \
  ZR_COUNTED_CHECK_(GTEST_TEST_ANY_THROW_(statement, GTEST_NONFATAL_FAILURE_))
#undef ASSERT_ANY_THROW
#define ASSERT_ANY_THROW(statement) ZR_COUNTED_CHECK_(GTEST_TEST_ANY_THROW_(statement, GTEST_FATAL_FAILURE_))
#undef EXPECT_NO_FATAL_FAILURE
#define EXPECT_NO_FATAL_FAILURE(statement) \
  ZR_COUNTED_CHECK_(GTEST_TEST_NO_FATAL_FAILURE_(statement, GTEST_NONFATAL_FAILURE_))
#undef ASSERT_NO_FATAL_FAILURE
#define ASSERT_NO_FATAL_FAILURE(statement) \
  ZR_COUNTED_CHECK_(GTEST_TEST_NO_FATAL_FAILURE_(statement, GTEST_FATAL_FAILURE_))
#ifdef GTEST_DEATH_TEST_
#undef EXPECT_EXIT
#define EXPECT_EXIT(statement, predicate, matcher) \
  ZR_COUNTED_CHECK_(GTEST_DEATH_TEST_(statement, predicate, matcher, GTEST_NONFATAL_FAILURE_))
#undef ASSERT_EXIT
#define ASSERT_EXIT(statement, predicate, matcher) \
  ZR_COUNTED_CHECK_(GTEST_DEATH_TEST_(statement, predicate, matcher, GTEST_FATAL_FAILURE_))
#endif
