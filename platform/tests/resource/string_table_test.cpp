/*
 * Feeds ParseStringTable literal texts and checks both results, the map of strings and the count
 * of bad lines. One test covers what is accepted, the other puts a single bad line between two
 * good ones.
 */
#include <gtest/gtest.h>

#include "platform/resource/resource_bundle.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(StringTable, ReadsIdsTextsAndEscapes) {
  const StringTable table = ParseStringTable(
      "\xEF\xBB\xBF"
      "# comment\r\n"
      "1004\t< Back\r\n"
      "\n"
      "1005\tNext >\n"
      "2054\tAre you sure?\\nYes or no.\\tTab \\\\ and \\q\n"
      "7\t\n"
      "42\tFr\xC3\xBChst\xC3\xBC\xC3\xBC\x63k \xE2\x82\xAC \xF0\x9F\x98\x80\n"
      "1005\tNext again\n"
      "65535\tlast id");
  EXPECT_EQ(table.bad_lines, 0u);
  // The second 1005 line replaces the first, an unknown escape such as \q stays as written, and
  // the byte order mark, comment and empty line count neither as strings nor as bad.
  const std::map<uint32_t, std::u16string> expected = {
      {1004, u"< Back"},
      {1005, u"Next again"},
      {2054, u"Are you sure?\nYes or no.\tTab \\ and \\q"},
      {7, u""},
      {42, u"Fr\u00fchst\u00fc\u00fcck \u20ac \U0001F600"},
      {65535, u"last id"},
  };
  EXPECT_EQ(table.strings, expected);
}

TEST(StringTable, SkipsLinesItCannotRead) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"no tab", "1004 Back"},
      {"letters in the id", "10a4\tBack"},
      {"no id", "\tBack"},
      {"id above 65535", "65536\tBack"},
      {"id too long", "0000001\tBack"},
      {"overlong UTF-8", "5\t\xC0\xAF"},
      {"cut UTF-8", "5\tab\xE2\x82"},
      {"surrogate in UTF-8", "5\t\xED\xA0\x80"},
      {"stray continuation byte", "5\t\x80"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // The seven-digit id has the value 1, so accepting it would overwrite "before" and leave the
    // size at 2; the bad line count catches that.
    const StringTable table = ParseStringTable("1\tbefore\n" + c.line + "\n2\tafter\n");
    EXPECT_EQ(table.bad_lines, 1u);
    EXPECT_EQ(table.strings.size(), 2u) << "the lines around it are kept";
  }
}

}  // namespace
}  // namespace zr
