/*
 * Checks the conversions between setting codes and their names, in both directions. One list holds
 * each table with its two converters and its expected size, and the first two tests run general
 * rules over that list: codes without gaps, names that read back, and 0 or an empty text for what
 * is unknown. The later tests pin down actual names and codes, so that a table which is consistent
 * in itself but has shifted entries still fails. Model is the exception to reading back, because
 * two of its codes share a name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "scanui/profiles/setting_code_tables.h"
#include "testing/rows/table_rows.h"

namespace zr::settings {
namespace {

// Widens each byte to one UTF-16 unit, which is right for ASCII only.
std::u16string U(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Bundles a table with both its converters, so that one loop can test them all. Size is also the
// highest valid code, since codes start at 1.
struct TableCase {
  const char* label;
  std::span<const CodeName> (*table)();
  std::u16string (*to_text)(int32_t);
  int32_t (*to_code)(std::u16string_view);
  int32_t size;
};

// A new table needs a row here to be covered by the general rules. When a table grows, its size
// has to be raised too.
const TableCase kTables[] = {
    {"OriginalSize", OriginalSizeTable, OriginalSizeToText, TextToOriginalSize, 32},
    {"Orientation", OrientationTable, OrientationToText, TextToOrientation, 4},
    {"Duplex", DuplexTable, DuplexToText, TextToDuplex, 6},
    {"Exposure", ExposureTable, ExposureToText, TextToExposure, 30},
    {"ImageQuality", ImageQualityTable, ImageQualityToText, TextToImageQuality, 6},
    {"Resolution", ResolutionTable, ResolutionToText, TextToResolution, 8},
    {"ColorMode", ColorModeTable, ColorModeToText, TextToColorMode, 6},
    {"OnOff", OnOffTable, OnOffToText, TextToOnOff, 2},
    {"SendingSize", SendingSizeTable, SendingSizeToText, TextToSendingSize, 32},
    {"Contrast", ContrastTable, ContrastToText, TextToContrast, 7},
    {"Rotation", RotationTable, RotationToText, TextToRotation, 4},
    {"Model", ModelTable, ModelToText, TextToModel, 17},
};

// Walks the codes from 1 to size, comparing the raw rows with what the converters return.
TEST(SettingCodeTables, EveryTableNumbersFromOneWithoutGapsAndEveryNameReadsBack) {
  for (const TableCase& t : zr::testing::Rows(kTables)) {
    const auto rows = t.table();
    // Stops the test on a wrong size, because the loop below indexes rows up to size - 1.
    ASSERT_EQ(static_cast<int32_t>(rows.size()), t.size) << t.label;
    for (int32_t code = 1; code <= t.size; ++code) {
      const std::u16string name = t.to_text(code);
      // The row for a code sits at index code - 1.
      EXPECT_EQ(rows[code - 1].code, code) << t.label;
      // Has to stop the test on an empty name, since name[0] is read further down.
      ASSERT_FALSE(name.empty()) << t.label << " " << code;
      // Model codes 1 and 2 both give MODEL_TORVIK3, and that text reads back as 2, so code 1 does
      // not survive a round trip.
      const int32_t expected = (t.to_text == ModelToText && code == 1) ? 2 : code;
      EXPECT_EQ(t.to_code(name), expected) << t.label << " " << code;
      for (char16_t c : name) {
        EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            << t.label << " " << code;
      }
      // Names that would begin with a digit carry a leading underscore, such as _8K or _11_X_15.
      EXPECT_FALSE(name[0] >= u'0' && name[0] <= u'9') << t.label << " " << code;
    }
  }
}

TEST(SettingCodeTables, CodesOutsideATableGiveTheEmptyTextAndUnknownTextsGiveZero) {
  for (const TableCase& t : zr::testing::Rows(kTables)) {
    // Covers both sides of the valid range, for example 0 and 33 for the 32 original sizes. The
    // extreme values would expose an index computed without a range check first.
    for (int32_t code : zr::testing::Rows({0, -1, t.size + 1, INT32_MIN, INT32_MAX})) {
      EXPECT_TRUE(t.to_text(code).empty()) << t.label << " " << code;
    }
    EXPECT_EQ(t.to_code(u""), 0) << t.label;
    // The text of code 1 is a known good name, so each variation below fails only because of the
    // change made to it.
    const std::u16string first = t.to_text(1);
    // Matching is exact: blanks are not trimmed, and a name cut short by one character is not
    // taken as a prefix.
    EXPECT_EQ(t.to_code(u" " + first), 0) << t.label;
    EXPECT_EQ(t.to_code(first + u" "), 0) << t.label;
    EXPECT_EQ(t.to_code(first.substr(0, first.size() - 1)), 0) << t.label;
  }
}

// The names stand in the order of the original size codes, so a name's place in the list gives its
// expected code.
TEST(SettingCodeTables, SizeTablesShareNamesWithShiftedCodesUntilTheEnvelopes) {
  const std::vector<std::string> names = {"AUTO",        "A3",
                                          "A4",          "A5",
                                          "A6",          "B4",
                                          "B5",          "B6",
                                          "LEDGER",      "LETTER",
                                          "LEGAL",       "STATEMENT",
                                          "_11_X_15",    "_8_5_X_13_5",
                                          "OFICIO_II",   "FOLIO",
                                          "_8K",         "_16K",
                                          "HAGAKI",      "OUFUKU_HAGAKI",
                                          "CUSTOM",      "ENVELOPE_MONARCH",
                                          "ENVELOPE_10", "ENVELOPE_9",
                                          "ENVELOPE_6",  "ENVELOPE_DL",
                                          "ENVELOPE_C5", "ISO_B5",
                                          "YOUKEI_2",    "YOUKEI_4",
                                          "_216X340",    "EXECUTIVE"};
  for (const auto& i_row : zr::testing::Rows(names)) {
    // Recovers the index from the element's address, which works only while Rows hands out
    // references into names and not copies.
    const size_t i = static_cast<size_t>(&i_row - names.data());
    const int32_t original = static_cast<int32_t>(i) + 1;
    EXPECT_EQ(TextToOriginalSize(U(names[i])), original) << names[i];
    // SAME_AS_ORIGINAL takes sending code 1 and pushes the first 20 names up by one, so
    // OUFUKU_HAGAKI goes from 20 to 21. CUSTOM, original code 21, has no sending code, which
    // cancels the shift: ENVELOPE_MONARCH is 22 in both tables.
    const int32_t sending = names[i] == "CUSTOM" ? 0 : (original <= 20 ? original + 1 : original);
    EXPECT_EQ(TextToSendingSize(U(names[i])), sending) << names[i];
  }
  EXPECT_EQ(TextToSendingSize(u"SAME_AS_ORIGINAL"), 1);
  EXPECT_EQ(TextToOriginalSize(u"SAME_AS_ORIGINAL"), 0);
  // The same text gives different codes in the two tables, so a code must not be carried from one
  // setting to the other.
  EXPECT_EQ(TextToOriginalSize(u"A4"), 3);
  EXPECT_EQ(TextToSendingSize(u"A4"), 4);
}

// Exposure names follow from the level: code = 16 + 2 * level, magnitude with "_5" for the half.
TEST(SettingCodeTables, ExposureAndContrastNamesFollowTheirLevels) {
  // AUTO lies outside the formula. The 29 half steps below fill codes 2 to 30.
  EXPECT_EQ(ExposureToText(1), u"AUTO");
  for (int half_steps = -14; half_steps <= 14; ++half_steps) {
    // For half_steps = -5 the magnitude is 5, 5 / 2 gives 2 and the odd remainder adds "_5", so
    // code 11 must be NEGATIVE_2_5.
    const int magnitude = std::abs(half_steps);
    std::string name = half_steps < 0 ? "NEGATIVE_" : (half_steps == 0 ? "NEUTRAL_" : "POSITIVE_");
    name += std::to_string(magnitude / 2);
    if (magnitude % 2 != 0) {
      name += "_5";
    }
    EXPECT_EQ(ExposureToText(16 + half_steps), U(name)) << half_steps;
  }
  // Contrast has whole levels only and no AUTO: -3 is code 1, 0 is code 4 and 3 is code 7.
  for (int level = -3; level <= 3; ++level) {
    const std::string name = level < 0    ? "NEGATIVE_" + std::to_string(-level)
                             : level == 0 ? std::string("NEUTRAL_0")
                                          : "POSITIVE_" + std::to_string(level);
    EXPECT_EQ(TextToContrast(U(name)), 4 + level) << name;
  }
  // Both tables contain this name: exposure gives 16 - 6 = 10, contrast 4 - 3 = 1.
  EXPECT_EQ(TextToExposure(u"NEGATIVE_3"), 10);
  EXPECT_EQ(TextToContrast(u"NEGATIVE_3"), 1);
}

// These names follow no formula, so each is written out with its code.
TEST(SettingCodeTables, SmallTablesHoldTheirNamesAtTheirCodes) {
  struct Row {
    int32_t (*to_code)(std::u16string_view);
    std::u16string_view name;
    int32_t code;
  };
  // The lower-case "on" expects 0 because letter case counts. AUTO appears under two settings with
  // different codes, 6 for duplex and 4 for colour mode.
  const Row rows[] = {
      {TextToOrientation, u"PORTRAIT_SHORT_EDGE_ALIGNED", 1},
      {TextToOrientation, u"PORTRAIT_LONG_EDGE_ALIGNED", 2},
      {TextToOrientation, u"LANDSCAPE_SHORT_EDGE_ALIGNED", 3},
      {TextToOrientation, u"LANDSCAPE_LONG_EDGE_ALIGNED", 4},
      {TextToDuplex, u"SIMPLEX", 1},
      {TextToDuplex, u"DUPLEX", 2},
      {TextToDuplex, u"BOOK", 3},
      {TextToDuplex, u"DUPLEX_TOP", 4},
      {TextToDuplex, u"DP", 5},
      {TextToDuplex, u"AUTO", 6},
      {TextToImageQuality, u"TEXT", 1},
      {TextToImageQuality, u"TEXT_AND_PHOTO", 2},
      {TextToImageQuality, u"PHOTO", 3},
      {TextToImageQuality, u"FOR_OCR", 4},
      {TextToImageQuality, u"MAP", 5},
      {TextToImageQuality, u"LIGHT_TEXT", 6},
      {TextToResolution, u"RESOLUTION_200X100", 1},
      {TextToResolution, u"RESOLUTION_200X200", 2},
      {TextToResolution, u"RESOLUTION_200X400", 3},
      {TextToResolution, u"RESOLUTION_300X300", 4},
      {TextToResolution, u"RESOLUTION_400X400", 5},
      {TextToResolution, u"RESOLUTION_600X600", 6},
      {TextToResolution, u"RESOLUTION_150X150", 7},
      {TextToResolution, u"RESOLUTION_1200X1200", 8},
      {TextToColorMode, u"FULL_COLOR", 1},
      {TextToColorMode, u"GRAYSCALE", 2},
      {TextToColorMode, u"BLACK_AND_WHITE", 3},
      {TextToColorMode, u"AUTO", 4},
      {TextToColorMode, u"AUTO_BLACK_AND_WHITE", 5},
      {TextToColorMode, u"AUTO_GRAYSCALE", 6},
      {TextToOnOff, u"OFF", 1},
      {TextToOnOff, u"ON", 2},
      {TextToOnOff, u"on", 0},
      {TextToRotation, u"_0", 1},
      {TextToRotation, u"_90_CLOCKWISE", 2},
      {TextToRotation, u"_180_CLOCKWISE", 3},
      {TextToRotation, u"_270_CLOCKWISE", 4},
      {TextToModel, u"MODEL_TORVIK3", 2},
      {TextToModel, u"MODEL_MIRRAN", 3},
      {TextToModel, u"MODEL_LYSAND", 4},
      {TextToModel, u"MODEL_TALVEN", 5},
      {TextToModel, u"MODEL_KESTRO", 6},
      {TextToModel, u"MODEL_VORLAN", 7},
      {TextToModel, u"MODEL_LYSAND_OPTAL", 8},
      {TextToModel, u"MODEL_MERIDO_30_35", 9},
      {TextToModel, u"MODEL_BRANNOK", 10},
      {TextToModel, u"MODEL_TALVEN_OPTAL", 11},
      {TextToModel, u"MODEL_KESTRO_OPTAL", 12},
      {TextToModel, u"MODEL_FENWIK2", 13},
      {TextToModel, u"MODEL_QUENDAL", 14},
      {TextToModel, u"MODEL_PALQUEN", 15},
      {TextToModel, u"MODEL_SOLVEY", 16},
      {TextToModel, u"MODEL_OSKEL", 17},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    EXPECT_EQ(row.to_code(row.name), row.code) << std::string(row.name.begin(), row.name.end());
  }
  // Code 1 can be checked only in this direction, since no text reads back as 1.
  EXPECT_EQ(ModelToText(1), u"MODEL_TORVIK3");
  EXPECT_EQ(ModelToText(2), u"MODEL_TORVIK3");
}

}  // namespace
}  // namespace zr::settings
