// The keyword tables that turn the numeric scan parameters into the words the device expects.
// Each table ends with its default row: a value no row names takes the last row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace oramektwain {

struct KeywordRow {
  int32_t code;
  const char* text;
};

extern const std::span<const KeywordRow> kPaperSizeTable;
extern const std::span<const KeywordRow> kResolutionTable;
extern const std::span<const KeywordRow> kColorModeTable;
extern const std::span<const KeywordRow> kImageTypeTable;
extern const std::span<const KeywordRow> kBrightnessTable;
extern const std::span<const KeywordRow> kAutoBrightnessTable;
extern const std::span<const KeywordRow> kFileFormatTable;   // indexed by the value
extern const std::span<const KeywordRow> kCompressionTable;  // five rows and the default "M"
extern const std::span<const KeywordRow> kOriginalPositionTable;
extern const std::span<const KeywordRow> kScanModeTable;
extern const std::span<const KeywordRow> kAreaSwitchTable;  // indexed: 1 when an area is set
extern const std::span<const KeywordRow> kDuplexTable;
extern const std::span<const KeywordRow> kBindingEdgeTable;

// The text of the first row whose code equals `value`; the last row's text when none does.
std::string_view LookUpKeyword(std::span<const KeywordRow> table, int32_t value);
// The text of the row at `index`; the first row's text outside the table.
std::string_view KeywordAt(std::span<const KeywordRow> table, int32_t index);

}  // namespace oramektwain
