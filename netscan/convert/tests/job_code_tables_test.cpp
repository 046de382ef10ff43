// The code tables of the copy, next-scan, box and send settings, checked against the value tables
// the builders and readers convert with. The expectations are transcribed from the job settings'
// own tables, so a code that the two disagree on (an order, a base, a spelling) fails here.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "netscan/convert/value_tables.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

// Converters that a job setting reads back, by name; the send-only tables have none.
int32_t (*FromTextOf(std::string_view name))(std::string_view) {
#define ZR_FROM(converter, list, base) \
  if (name == #converter)              \
    return &converter##FromText;
  ZR_NETSCAN_VALUE_TABLES(ZR_FROM)
  ZR_NETSCAN_FROM_TEXT_TABLES(ZR_FROM)
#undef ZR_FROM
  return nullptr;
}

struct JobCodeTable {
  std::string converter;
  std::string table;
  int32_t first_code;
  std::string (*to_text)(int32_t);
  std::vector<std::string> texts;
};

std::vector<JobCodeTable> JobCodeTables() {
  return {
#define ZR_VALUE_TABLE(...)
#define ZR_JOB_TABLE(converter, first, to, from, table, ...) \
  {#converter, table, first, &converter##ToText, {__VA_ARGS__}},
#include "code_tables_expected.inc"
#undef ZR_VALUE_TABLE
#undef ZR_JOB_TABLE
  };
}

TEST(JobCodeTables, EveryCodeSendsItsTextAndReadsBack) {
  for (const JobCodeTable& table : zr::testing::Rows(JobCodeTables())) {
    SCOPED_TRACE(table.table + " (" + table.converter + ")");
    const auto from_text = FromTextOf(table.converter);
    for (size_t i = 0; i < table.texts.size(); ++i) {
      const int32_t code = table.first_code + static_cast<int32_t>(i);
      EXPECT_EQ(table.to_text(code), table.texts[i]) << "code " << code;
      if (from_text != nullptr) {
        EXPECT_EQ(from_text(table.texts[i]), code) << table.texts[i];
      }
    }
  }
}

TEST(JobCodeTables, CodesOutsideATableLeaveTheElementOut) {
  for (const JobCodeTable& table : zr::testing::Rows(JobCodeTables())) {
    SCOPED_TRACE(table.table);
    const int32_t past_end = table.first_code + static_cast<int32_t>(table.texts.size());
    for (int32_t code : zr::testing::Rows({table.first_code - 1, past_end, -1, INT32_MIN, INT32_MAX})) {
      if (code >= table.first_code && code < past_end)
        continue;
      EXPECT_EQ(table.to_text(code), "") << "code " << code;
    }
  }
}

TEST(JobCodeTables, UnknownTextsReadAsTheUnsetCodeOfTheirTable) {
  // The tables that read texts back.
  std::vector<JobCodeTable> read_back;
  for (const JobCodeTable& table : zr::testing::Steps(JobCodeTables())) {
    if (FromTextOf(table.converter) != nullptr)
      read_back.push_back(table);
  }
  ASSERT_FALSE(read_back.empty());
  for (const JobCodeTable& table : zr::testing::Rows(read_back)) {
    SCOPED_TRACE(table.table);
    const auto from_text = FromTextOf(table.converter);
    const int32_t unset = table.first_code - 1;  // -1 for tables from 0, 0 for tables from 1
    for (const char* text : zr::testing::Rows({"", "UNKNOWN_VALUE", "on", " OFF", "OFF "})) {
      EXPECT_EQ(from_text(text), unset) << '"' << text << '"';
    }
  }
}

TEST(JobCodeTables, LookAlikeTextsStayDistinct) {
  // Two neighbouring tables spell one size differently; each keeps its own spelling.
  EXPECT_EQ(PaperSizeToText(36), "_11X_15");
  EXPECT_EQ(ScanOriginalSizeToText(18), "_11_X_15");
  EXPECT_EQ(PaperSizeFromText("_11_X_15"), 0);
  // The same thirty texts, one code apart.
  EXPECT_EQ(AdjustLevelToText(16), "NEUTRAL_0");
  EXPECT_EQ(ExposureLevelToText(15), "NEUTRAL_0");
  // Code 0 has a text only in the table that starts at 0.
  EXPECT_EQ(OnOffOneBasedToText(0), "");
  EXPECT_EQ(OnOffZeroBasedToText(0), "OFF");
  // The result report lists ON before OFF.
  EXPECT_EQ(SendingReportToText(1), "ON");
  EXPECT_EQ(SendingReportToText(2), "OFF");
  // Box type 15 is the last one the device knows.
  EXPECT_EQ(BoxTypeToText(15), "FILE_BOX");
  EXPECT_EQ(BoxTypeToText(16), "");
}

}  // namespace
}  // namespace zr::netscan
