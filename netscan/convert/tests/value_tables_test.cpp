/*
 * Checks the conversion between integer codes and schema texts. The library's table lists are
 * expanded into a map of converter functions by name, and code_tables_expected.inc into the texts
 * each one should know; the first tests join the two by name and try valid codes, codes out of
 * range and unknown texts. The later tests pin single spellings and codes that are easy to get
 * wrong, and the text form of stamp font sizes.
 */
#include "netscan/convert/value_tables.h"

#include <cctype>
#include <climits>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using ToTextFunction = std::string (*)(int32_t);
using FromTextFunction = int32_t (*)(std::string_view);

// A null pointer means that the library has no conversion in that direction, and the tests compare
// this with the expected flags.
struct Converters {
  ToTextFunction to_text = nullptr;
  FromTextFunction from_text = nullptr;
};

// Every named converter the library offers, by name.
std::map<std::string, Converters> LibraryConverters() {
  // The macros build both the key and the function names from one table name. The one-way macros
  // set a single member through operator[], so a name found in both one-way lists ends up with
  // both pointers.
  std::map<std::string, Converters> converters;
#define ZR_PAIR(name, list, base) converters[#name] = {&name##ToText, &name##FromText};
#define ZR_TO(name, list, base) converters[#name].to_text = &name##ToText;
#define ZR_FROM(name, list, base) converters[#name].from_text = &name##FromText;
  ZR_NETSCAN_VALUE_TABLES(ZR_PAIR)
  ZR_NETSCAN_TO_TEXT_TABLES(ZR_TO)
  ZR_NETSCAN_FROM_TEXT_TABLES(ZR_FROM)
#undef ZR_PAIR
#undef ZR_TO
#undef ZR_FROM
  return converters;
}

// Position gives the code: texts[i] belongs to base + i, so the order of the texts matters as much
// as their spelling.
struct ExpectedTable {
  std::string name;
  int32_t base;
  bool has_to_text;
  bool has_from_text;
  std::vector<std::string> texts;
};

// The included file is expanded inside the initializer, one row per macro call. Both macros build
// the same row, and the extra job_table argument is dropped because it plays no part here.
std::vector<ExpectedTable> Expectations() {
  return {
#define ZR_VALUE_TABLE(name, base, to, from, ...) {#name, base, to, from, {__VA_ARGS__}},
#define ZR_JOB_TABLE(name, base, to, from, job_table, ...) {#name, base, to, from, {__VA_ARGS__}},
#include "code_tables_expected.inc"
#undef ZR_VALUE_TABLE
#undef ZR_JOB_TABLE
  };
}

TEST(ValueTables, EveryTableMapsEachCodeToItsTextAndBack) {
  const auto converters = LibraryConverters();
  for (const ExpectedTable& expected : zr::testing::Rows(Expectations())) {
    SCOPED_TRACE(expected.name);
    const auto found = converters.find(expected.name);
    // Has to be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(found, converters.end()) << "no converter named " << expected.name;
    const Converters& table = found->second;
    EXPECT_EQ(table.to_text != nullptr, expected.has_to_text);
    EXPECT_EQ(table.from_text != nullptr, expected.has_from_text);
    for (size_t i = 0; i < expected.texts.size(); ++i) {
      // With base 1 the third text, i = 2, has code 3. A text listed twice would fail on the way
      // back at its second place, since the lookup returns the first match.
      const int32_t code = expected.base + static_cast<int32_t>(i);
      if (table.to_text) {
        EXPECT_EQ(table.to_text(code), expected.texts[i]) << "code " << code;
      }
      if (table.from_text) {
        EXPECT_EQ(table.from_text(expected.texts[i]), code) << expected.texts[i];
      }
    }
  }
}

// The expected tables whose converter the library offers the way `way` names.
template <typename Function>
std::vector<ExpectedTable> TablesConverted(const std::map<std::string, Converters>& converters,
                                           Function Converters::*way) {
  // The member pointer picks the direction to filter on. An expected name that the library lacks
  // makes at() throw, so it can't drop out of the result unnoticed.
  std::vector<ExpectedTable> converted;
  for (const ExpectedTable& expected : zr::testing::Steps(Expectations())) {
    if (converters.at(expected.name).*way)
      converted.push_back(expected);
  }
  return converted;
}

TEST(ValueTables, CodesOutsideATableGiveNoText) {
  const auto converters = LibraryConverters();
  const std::vector<ExpectedTable> converted = TablesConverted(converters, &Converters::to_text);
  // Without this check an empty selection would let the loop below pass without testing anything.
  ASSERT_FALSE(converted.empty());
  for (const ExpectedTable& expected : zr::testing::Rows(converted)) {
    SCOPED_TRACE(expected.name);
    const Converters& table = converters.at(expected.name);
    // The first code after the table: with base 1 and three texts it is 4, so the codes tried
    // around the table are 0, 4 and 5. INT_MIN and INT_MAX also check that subtracting the base
    // doesn't overflow.
    const int32_t past_end = expected.base + static_cast<int32_t>(expected.texts.size());
    for (int32_t code :
         zr::testing::Rows({expected.base - 1, -1, past_end, past_end + 1, INT_MIN, INT_MAX})) {
      EXPECT_EQ(table.to_text(code), "") << "code " << code;
    }
  }
}

TEST(ValueTables, UnknownTextsGiveTheFamilysNotSetCode) {
  const auto converters = LibraryConverters();
  const std::vector<ExpectedTable> converted = TablesConverted(converters, &Converters::from_text);
  ASSERT_FALSE(converted.empty());
  for (const ExpectedTable& expected : zr::testing::Rows(converted)) {
    SCOPED_TRACE(expected.name);
    const Converters& table = converters.at(expected.name);
    // In a table starting at 0 that code is a real value, so unknown texts give -1; the other
    // tables use 0.
    const int32_t not_set = expected.base == 0 ? -1 : 0;
    const std::string first = expected.texts.front();
    // The match is exact, so a change of case or one added space must make a known text unknown.
    // This needs a first text that contains a letter, or the lower-case copy would still match.
    std::string lower = first;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& text :
         zr::testing::Rows({std::string(), first + " ", " " + first, lower, std::string("NO_SUCH_VALUE")})) {
      EXPECT_EQ(table.from_text(text), not_set) << "'" << text << "'";
    }
  }
}

// The spellings are part of the protocol, so correcting one breaks the match: SPAINISH gives 5 but
// SPANISH gives 0, the unknown code. The same paper size is also spelled differently by table,
// _11X_15 in one and _11_X_15 in others.
TEST(ValueTables, MisspeltWireNamesAreKeptVerbatim) {
  EXPECT_EQ(OcrLanguageFromText("SPAINISH"), 5);
  EXPECT_EQ(OcrLanguageFromText("SPANISH"), 0);
  EXPECT_EQ(OcrLanguageToText(14), "ROMANIA");
  EXPECT_EQ(OcrLanguageToText(29), "CATALONIA");
  EXPECT_EQ(PaperSizeToText(36), "_11X_15");
  EXPECT_EQ(ScanOriginalSizeToText(18), "_11_X_15");
  EXPECT_EQ(ScanSendingSizeToText(12), "_11_X_15");
  EXPECT_EQ(MediaTypeToText(17), "_2ND_SIDE");
  EXPECT_EQ(EncryptionLevelToText(0), "_40BIT");
  EXPECT_EQ(OneTouchQualityAdjustmentToText(10), "GREEN_FOREST");
  EXPECT_EQ(value_texts::zrscn::kResultCode[22], "OVERLAPED_DOCUMENT_ERROR");
  EXPECT_EQ(std::size(value_texts::zrscn::kOneToughQualityDetail), 3u);
}

// A text has no code outside its table: AUTO is 11 for the feeder but 1 for auto/manual, and ON is
// 1 or 2 depending on whether the list starts at 0 or 1.
TEST(ValueTables, SameTextHasTheCodeOfEachTablesOwnList) {
  EXPECT_EQ(FeederFromText("AUTO"), 11);
  EXPECT_EQ(AutoManualFromText("AUTO"), 1);
  EXPECT_EQ(OnOffZeroBasedFromText("ON"), 1);
  EXPECT_EQ(OnOffOneBasedFromText("ON"), 2);
  EXPECT_EQ(OnOffOneBasedToText(1), "OFF");
  EXPECT_EQ(OnOffOneBasedToText(0), "");
  EXPECT_EQ(ExposureLevelToText(0), "AUTO");
  EXPECT_EQ(AdjustLevelToText(16), "NEUTRAL_0");
  EXPECT_EQ(ImageRepeatModeFromText("ZOOM"), 2);
  EXPECT_EQ(PosterModeFromText("ZOOM"), 3);
  EXPECT_EQ(OoxmlImageModeToText(1), "IMAGE_PRIORITY");
}

TEST(ValueTables, SchemaValuesMissingFromAListAreUnknown) {
  EXPECT_EQ(FeederFromText("CASSETTE_8"), 0);
  EXPECT_EQ(PaperSizeFromText("_13_X_19"), 0);
  EXPECT_EQ(MediaTypeFromText("THIN_PAPER"), 0);
  EXPECT_EQ(OutputBinFromText("RIGHT_TRAY"), 0);
}

// The reading list has a third entry, OFF, which gives code 2, while sending code 2 gives no text.
// The two directions are therefore not inverses and can't share one table.
TEST(ValueTables, AuthModeIsSentFromOneListAndReadFromAnother) {
  EXPECT_EQ(AuthModeToText(0), "LOCAL_AUTHENTICATION");
  EXPECT_EQ(AuthModeToText(1), "NETWORK_AUTHENTICATION");
  EXPECT_EQ(AuthModeToText(2), "");
  EXPECT_EQ(AuthModeToText(-1), "");
  EXPECT_EQ(AuthModeFromText("LOCAL_AUTHENTICATION"), 0);
  EXPECT_EQ(AuthModeFromText("NETWORK_AUTHENTICATION"), 1);
  EXPECT_EQ(AuthModeFromText("OFF"), 2);
  EXPECT_EQ(AuthModeFromText("SERVICE_AUTHENTICATION"), -1);
}

// A size of 10.5 becomes _105. A positive size too small for a tenth, 0.04, still gives _0, but
// zero, negative, huge, infinite and NaN sizes give an empty text.
TEST(StampFontSize, FormatsTenthsOfAPointBehindAnUnderscore) {
  struct Case {
    double size;
    const char* text;
  };
  for (const Case& c :
       zr::testing::Rows({Case{10.5, "_105"}, Case{8, "_80"}, Case{0.04, "_0"}, Case{72, "_720"}, Case{0, ""},
                          Case{-3, ""}, Case{1e300, ""}, Case{std::numeric_limits<double>::infinity(), ""},
                          Case{std::numeric_limits<double>::quiet_NaN(), ""}})) {
    EXPECT_EQ(StampFontSizeToText(c.size), c.text) << c.size;
  }
}

// The last digit is the tenth, so _105 reads as 10.5 and _5 as 0.5, and texts without digits give
// 0. The row _12a4 expects 12.0 and not 1.2, so stopping at the letter and dividing by ten would
// not be equivalent.
TEST(StampFontSize, ReadsTheDigitsAsTenthsWhateverTheFirstCharacter) {
  struct Case {
    const char* text;
    double size;
  };
  for (const Case& c :
       zr::testing::Rows({Case{"_105", 10.5}, Case{"x105", 10.5}, Case{"_80", 8.0}, Case{"_5", 0.5},
                          Case{"_", 0}, Case{"", 0}, Case{"_x", 0}, Case{"_12a4", 12.0}})) {
    EXPECT_DOUBLE_EQ(StampFontSizeFromText(c.text), c.size) << c.text;
  }
}

}  // namespace
}  // namespace zr::netscan
