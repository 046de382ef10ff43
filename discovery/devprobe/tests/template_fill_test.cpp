/*
 * Checks how a JSON template is filled: each member name under GET is put as a question, and the
 * answer becomes that member's value in the printed result. The questions go to a table instead of
 * a device, so the tests need no network. They also pin the size limits and the reading of the
 * discovery OID.
 */
#include "discovery/devprobe/template_fill.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zr::discovery {
namespace {

// Answers from a table; an OID not in it is unanswered.
TemplateQuestion Answers(std::map<std::string, std::string> table, std::vector<std::string>* asked = nullptr) {
  // The table is copied into the closure, but `asked` stays a plain pointer and must outlive it. A
  // question is recorded before the lookup, so unanswered ones are listed too.
  return [table, asked](const std::string& oid, std::string* answer) {
    if (asked != nullptr)
      asked->push_back(oid);
    const auto found = table.find(oid);
    if (found == table.end())
      return false;
    *answer = found->second;
    return true;
  };
}

TEST(TemplateFill, FillsGetMembersAndKeepsEverythingElse) {
  // The expected texts follow cJSON's formatted print, with tabs and line breaks, so whitespace
  // counts. The rows also show quotes in an answer being escaped and the number 7 giving way to a
  // string.
  const struct {
    const char* name;
    const char* json;
    const char* expected;
  } cases[] = {
      {"upper case GET", R"({"DiscoverOID":"1.3.6.1.4","GET":{"1.3.6.1.2.1.1.5.0":"","1.3.6.1.2.1.1.1.0":""}})",
       "{\n\t\"DiscoverOID\":\t\"1.3.6.1.4\",\n\t\"GET\":\t{\n\t\t\"1.3.6.1.2.1.1.5.0\":\t\"printer-one\",\n"
       "\t\t\"1.3.6.1.2.1.1.1.0\":\t\"desc \\\"quoted\\\"\"\n\t}\n}"},
      {"lower case get, other members", R"({"x":[1,2],"get":{"1.3.6.1.2.1.1.5.0":7}})",
       "{\n\t\"x\":\t[1, 2],\n\t\"get\":\t{\n\t\t\"1.3.6.1.2.1.1.5.0\":\t\"printer-one\"\n\t}\n}"},
      {"unanswered keeps its value", R"({"GET":{"1.3.6.1.9":"old"}})",
       "{\n\t\"GET\":\t{\n\t\t\"1.3.6.1.9\":\t\"old\"\n\t}\n}"},
      {"no GET", R"({"a":"b"})", "{\n\t\"a\":\t\"b\"\n}"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::string out;
    EXPECT_EQ(FillTemplate(c.json,
                           Answers({{"1.3.6.1.2.1.1.5.0", "printer-one"}, {"1.3.6.1.2.1.1.1.0", "desc \"quoted\""}}),
                           &out),
              FillResult::kFilled)
        << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(TemplateFill, NotJsonIsNotReportedAndOversizeFallsBack) {
  std::string out;
  EXPECT_EQ(FillTemplate("not json", Answers({}), &out), FillResult::kNotJson);
  EXPECT_EQ(FillTemplate(nullptr, Answers({}), &out), FillResult::kNotJson);
  // A filled text over the 4096-byte value field is not reported filled.
  std::string big = R"({"pad":")" + std::string(4000, 'p') + R"(","GET":{"1.3.6.1.1":""}})";
  // The template is 4033 bytes and fits by itself; the answer pushes it over 4096, even when cut
  // to the 259 characters the next test expects.
  EXPECT_EQ(FillTemplate(big.c_str(), Answers({{"1.3.6.1.1", std::string(300, 'a')}}), &out), FillResult::kUnprinted);
}

TEST(TemplateFill, LongNamesAndAnswersAreCut) {
  std::vector<std::string> asked;
  const std::string long_name(1500, '1');
  const std::string json = R"({"GET":{")" + long_name + R"(":""}})";
  std::string out;
  // The table knows only the name of 259 digits, so an answer arrives only if the 1500-digit name
  // was cut before it was asked.
  ASSERT_EQ(FillTemplate(json.c_str(), Answers({{std::string(259, '1'), std::string(500, 'v')}}, &asked), &out),
            FillResult::kFilled);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].size(), 259u);
  // The quotes on both sides make this an exact length: 259 of the 500 characters are kept.
  EXPECT_NE(out.find("\"" + std::string(259, 'v') + "\""), std::string::npos);
  EXPECT_EQ(out.find(std::string(260, 'v')), std::string::npos);
}

TEST(TemplateFill, DiscoveryOidComesFromTheTemplate) {
  EXPECT_EQ(TemplateDiscoveryOid(R"({"discoverOID":".1.3.6.1.2.1.1.5.0"})"), ".1.3.6.1.2.1.1.5.0");
  // A missing member, text that does not parse and a value that is not a string all give the empty
  // string.
  EXPECT_EQ(TemplateDiscoveryOid(R"({"GET":{}})"), "");
  EXPECT_EQ(TemplateDiscoveryOid("[not"), "");
  EXPECT_EQ(TemplateDiscoveryOid(R"({"DiscoverOID":5})"), "");
}

}  // namespace
}  // namespace zr::discovery
