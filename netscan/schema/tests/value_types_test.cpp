// Enumeration names both ways and the string value types, driven by the tables in data/ and reached
// through the type registry by XML type name, as the runtime reaches them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

// For an enumeration, a name's position in the list is its code, so the order within a table line
// matters.
struct TableLine {
  std::string type;
  std::vector<std::string> names;
};

// Splits each line at whitespace: "t A B" gives type "t" and names {"A", "B"}, so B has code 1.
// Empty lines and those starting with '#' are skipped. A file that cannot be opened gives an empty
// table, which the callers' size checks catch.
std::vector<TableLine> ReadTable(const std::string& file) {
  std::ifstream in(std::string(ZR_SCHEMA_DATA) + "/" + file);
  std::vector<TableLine> lines;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') {
      continue;
    }
    std::istringstream words(text);
    TableLine line;
    words >> line.type;
    for (std::string name; words >> name;) {
      line.names.push_back(name);
    }
    lines.push_back(line);
  }
  return lines;
}

// Looks up the part before the colon in the device namespace table, whose end is an entry with a
// null id. An unknown prefix gives an empty string, leaving the element without a declaration.
std::string NamespaceDeclaration(const std::string& type) {
  const std::string prefix = type.substr(0, type.find(':'));
  for (const Namespace* ns = DeviceNamespaces(); ns->id != nullptr; ++ns) {
    if (prefix == ns->id) {
      return " xmlns:" + prefix + "=\"" + ns->ns + "\"";
    }
  }
  return {};
}

// Reads <type>text</type> through the registry; returns the object and its type id.
void* ReadByTypeName(soap* soap, const std::string& type, const std::string& text, int* type_id) {
  // The text goes in unescaped, so a caller must pass it as valid XML content.
  const std::string xml = "<" + type + NamespaceDeclaration(type) + ">" + text + "</" + type + ">";
  std::istringstream in(xml);
  soap->is = &in;
  *type_id = 0;
  void* value = nullptr;
  if (soap_begin_recv(soap) == SOAP_OK) {
    // With no tag to go by, the element's name selects the type, and the id found is what
    // WriteByTypeId later needs. The object belongs to the context: use it before soap_destroy and
    // soap_end.
    value = soap_getelement(soap, nullptr, type_id);
    soap_end_recv(soap);
  }
  // The stream is local, so the context must not keep pointing at it.
  soap->is = nullptr;
  return value;
}

// Writes the object through the registry and returns the element's text content.
std::string WriteByTypeId(soap* soap, const void* value, int type_id) {
  std::ostringstream out;
  soap->os = &out;
  soap_begin_send(soap);
  soap_putelement(soap, value, "v", -1, type_id);
  soap_end_send(soap);
  soap->os = nullptr;
  const std::string xml = out.str();
  // Searching for '>' from "<v" skips an XML declaration and any attributes. In "<v>7</v>" the '>'
  // is at 2 and the end tag at 4, so one character from 3 is returned: "7". Output lacking either
  // tag comes back whole, so a failed comparison shows it.
  const auto open = xml.find('>', xml.find("<v"));
  const auto close = xml.rfind("</v>");
  return open == std::string::npos || close == std::string::npos ? xml
                                                                 : xml.substr(open + 1, close - open - 1);
}

TEST(ValueTypes, EveryEnumerationNameMapsToItsCodeAndBack) {
  const std::vector<TableLine> table = ReadTable("enumerations.txt");
  // Fixed totals here and at the end make a lost line or name fail, which the loop alone would
  // pass over.
  ASSERT_EQ(table.size(), 152u);
  std::size_t names = 0;
  TestContext ctx;
  for (const TableLine& line : table) {
    for (std::size_t code = 0; code < line.names.size(); ++code, ++names) {
      int type_id = 0;
      const auto* value =
          static_cast<const int*>(ReadByTypeName(ctx.get(), line.type, line.names[code], &type_id));
      ASSERT_NE(value, nullptr) << line.type << " " << line.names[code] << " error " << ctx->error;
      EXPECT_EQ(*value, static_cast<int>(code)) << line.type << " " << line.names[code];
      EXPECT_EQ(WriteByTypeId(ctx.get(), value, type_id), line.names[code]) << line.type << " code " << code;
    }
    // Frees the objects read for this table line; none of them is used after this point.
    soap_destroy(ctx.get());
    soap_end(ctx.get());
  }
  EXPECT_EQ(names, 1157u);
}

TEST(ValueTypes, EnumerationRejectsUnknownNameAndWritesUnknownCodeAsNumber) {
  TestContext ctx;
  int type_id = 0;
  EXPECT_EQ(ReadByTypeName(ctx.get(), "zrscn:ON_OFF_BASE_TYPE", "on", &type_id), nullptr);
  EXPECT_EQ(ctx->error, SOAP_TYPE);
  // A code beyond the type's names has no name to write, so its decimal form is expected.
  const int value = 7;
  const std::string written =
      WriteByTypeId(ctx.get(), &value, SOAP_TYPE_zrscn__ON_USCOREOFF_USCOREBASE_USCORETYPE);
  EXPECT_EQ(written, "7");
}

// Outside strict mode any whole decimal number is taken as the code, even 5 or -1, which no name
// has. Strict mode takes a number only if a name has that code: "1" passes for the on/off type but
// fails for the type with one name. For the zoom type, "_100" is a name with code 1, whereas "100"
// is the number 100 and fails in strict mode.
TEST(ValueTypes, NumbersStandForCodesOutsideStrictModeAndEmptyContentIsATypeError) {
  constexpr char kOnOff[] = "zrscn:ON_OFF_BASE_TYPE";
  constexpr char kCover[] = "zrdevinf:SCANNER_COVER_BASE_TYPE";  // one name
  constexpr char kZoom[] = "zrscn:ZOOM_BASE_TYPE";
  const struct {
    const char* type;
    const char* text;
    bool strict;
    int code;   // when read
    int error;  // else
  } cases[] = {
      {kOnOff, "ON", false, 1, SOAP_OK},     {kOnOff, " ON ", true, 1, SOAP_OK},
      {kOnOff, "on", false, 0, SOAP_TYPE},   {kOnOff, "1", false, 1, SOAP_OK},
      {kOnOff, "1", true, 1, SOAP_OK},       {kOnOff, "5", false, 5, SOAP_OK},
      {kOnOff, "5", true, 0, SOAP_TYPE},     {kOnOff, "-1", false, -1, SOAP_OK},
      {kOnOff, "-1", true, 0, SOAP_TYPE},    {kOnOff, "+1", false, 1, SOAP_OK},
      {kOnOff, "1x", false, 0, SOAP_TYPE},   {kOnOff, "0x1", false, 0, SOAP_TYPE},
      {kOnOff, "", false, 0, SOAP_TYPE},     {kOnOff, "", true, 0, SOAP_TYPE},
      {kCover, "00", true, 0, SOAP_OK},      {kCover, "+0", true, 0, SOAP_OK},
      {kCover, "1", true, 0, SOAP_TYPE},     {kZoom, "_100", true, 1, SOAP_OK},
      {kZoom, "100", false, 100, SOAP_OK},   {kZoom, "100", true, 0, SOAP_TYPE},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // A new context for each row keeps strict mode and an earlier error from reaching the next.
    TestContext ctx;
    if (c.strict) {
      soap_set_mode(ctx.get(), SOAP_XML_STRICT);
    }
    int type_id = 0;
    const auto* value = static_cast<const int*>(ReadByTypeName(ctx.get(), c.type, c.text, &type_id));
    const std::string label = std::string(c.type) + " \"" + c.text + "\"" + (c.strict ? " strict" : "");
    if (c.error == SOAP_OK) {
      ASSERT_NE(value, nullptr) << label << " error " << ctx->error;
      EXPECT_EQ(*value, c.code) << label;
    } else {
      EXPECT_EQ(value, nullptr) << label;
      EXPECT_EQ(ctx->error, c.error) << label;
    }
  }
}

TEST(ValueTypes, StringValueTypesPassAnyTextUnchanged) {
  const std::vector<TableLine> table = ReadTable("string_value_types.txt");
  ASSERT_EQ(table.size(), 153u);
  TestContext ctx;
  // The outer spaces would expose trimming, and the two-byte UTF-8 character a change of encoding.
  const std::string text = " not a known value \xC3\xA4 ";
  for (const TableLine& line : table) {
    int type_id = 0;
    const auto* value = static_cast<const std::string*>(ReadByTypeName(ctx.get(), line.type, text, &type_id));
    ASSERT_NE(value, nullptr) << line.type << " error " << ctx->error;
    EXPECT_EQ(*value, text) << line.type;
    soap_destroy(ctx.get());
    soap_end(ctx.get());
  }
}

}  // namespace
}  // namespace zr::schema::testing
