/*
 * Checks JSONDOC by parsing UTF-16 text, reading and replacing members of the resulting tree, and
 * printing it back as UTF-8. Lookups ignore case, while printing keeps the names as they were
 * written. Text that fails to parse leaves no root, and later calls on that document must report
 * failure.
 */
#include "discovery/devprobe/jsondoc.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

namespace zr::discovery {
namespace {

TEST(Jsondoc, ReadsMembersWithoutRegardToCaseAndKeepsTextBeyondAscii) {
  JSONDOC doc;
  doc.Parse(u"{\"discoveroid\": \"1.3.6\", \"Get\": {\"1.3.6.1.2.1.1.5.0\": \"Caf\u00e9 \u2116\", \"n\": 5}}");
  ASSERT_NE(doc.Root(), nullptr);
  std::u16string oid;
  EXPECT_TRUE(doc.GetString(u"DiscoverOID", &oid));
  EXPECT_EQ(oid, u"1.3.6");
  cJSON* get = JSONDOC::GetItem(doc.Root(), "GET");
  ASSERT_EQ(JSONDOC::Count(get), 2);
  std::u16string key, value = u"untouched";
  EXPECT_TRUE(JSONDOC::KeyAt(get, 0, &key));
  EXPECT_EQ(key, u"1.3.6.1.2.1.1.5.0");
  EXPECT_TRUE(JSONDOC::ValueAt(get, 0, &value));
  EXPECT_EQ(value, u"Caf\u00e9 \u2116");
  value = u"untouched";
  EXPECT_FALSE(JSONDOC::ValueAt(get, 1, &value));  // a number is not a string
  EXPECT_EQ(value, u"untouched");
  // The name is given as "N" but the member is "n"; the print below shows that only the value
  // changes, from a number to a string.
  EXPECT_TRUE(JSONDOC::Replace(get, u"N", JSONDOC::NewString(u"x\u00e9")));
  std::string printed;
  ASSERT_TRUE(doc.Print(&printed));
  EXPECT_NE(printed.find("\"n\":\t\"x\xc3\xa9\""), std::string::npos) << printed;  // keeps its own name
}

TEST(Jsondoc, TextThatIsNotJsonHasNoRootAndPrintsNothing) {
  for (const char16_t* text : zr::testing::Rows({u"", u"{", u"not json", u"{\"a\":}"})) {
    JSONDOC doc;
    EXPECT_EQ(doc.Parse(text), 0);
    EXPECT_EQ(doc.Root(), nullptr);
    std::string printed;
    EXPECT_FALSE(doc.Print(&printed));
    std::u16string oid;
    EXPECT_FALSE(doc.GetString(u"DiscoverOID", &oid));
  }
}

}  // namespace
}  // namespace zr::discovery
