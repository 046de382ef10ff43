/*
 * Checks how a typed target folder becomes the folder used and how language names map to numbers,
 * with no package run.
 */
#include <gtest/gtest.h>

#include "installer/sfx/languages.h"
#include "installer/sfx/pages.h"
#include "testing/rows/table_rows.h"

namespace zr::sfx {
namespace {

TEST(SelfExtractPages, TypedFoldersAreTrimmedAndStamped) {
  struct Case {
    std::u16string typed;
    bool stamp;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"  C:\\Ziel\\Gr\u00fc\u00dfe\\  ", true, u"C:\\Ziel\\Gr\u00fc\u00dfe\\20261213001500"},
      {u"C:\\Ziel", true, u"C:\\Ziel\\20261213001500"},
      {u" C:\\Ziel\\ ", false, u"C:\\Ziel\\"},
      {u"   ", false, u""},
  };
  // With a stamp the trailing backslash goes before the stamp is appended; without one only the
  // blanks are trimmed.
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(TargetFromTyped(c.typed, c.stamp, u"20261213001500"), c.expected);
  EXPECT_EQ(TimestampFolder().size(), 14u);
}

TEST(SelfExtractPages, LanguageNamesGiveTheirNumbers) {
  EXPECT_EQ(LanguageByName(u"PORTUGAL"), 2070u);
  EXPECT_EQ(LanguageByName(u"chinesesimp"), 0xC0u);
  // RunStub takes 0 as no language chosen and uses the default.
  EXPECT_EQ(LanguageByName(u"Klingon"), 0u);
  EXPECT_EQ(std::size(kTableLanguages), 28u);
}

}  // namespace
}  // namespace zr::sfx
