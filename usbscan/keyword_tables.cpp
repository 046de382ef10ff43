/*
 * Turns scan parameter numbers into the device's words by two kinds of lookup. LookUpKeyword
 * searches a table for a code and falls back to the last row, so there the row order decides the
 * default. KeywordAt takes the value as a position and falls back to the first row. The rows stay
 * private here and are published as spans; their texts are string literals, so a returned view
 * stays valid.
 */
#include "usbscan/keyword_tables.h"

namespace oramektwain {
namespace {

// A4 stands last, out of number order, to be the default: code 99 gives "A4". A new size goes
// above it.
constexpr KeywordRow kPaperSize[] = {
    {0, "AUTO"},          {1, "LETTER"},          {2, "LEGAL"},       {3, "STATEMENT"},  {5, "A5"},
    {6, "A6"},            {7, "B5"},              {8, "B6"},          {9, "FOLIO"},      {10, "OFICIOII"},
    {11, "EXECUTIVE"},    {12, "ENVELOPE#10"},    {13, "ENVELOPE#9"}, {14, "ENVELOPEMONARCH"},
    {15, "ENVELOPE#6"},   {16, "ENVELOPEC5"},     {17, "ENVELOPEDL"}, {18, "HAGAKI"},    {19, "OUFUKUHAGAKI"},
    {20, "YOUKEI2"},      {21, "YOUKEI4"},        {22, "CUSTOM"},     {23, "16K"},       {24, "ISOB5"},
    {4, "A4"},
};
constexpr KeywordRow kResolution[] = {{90, "90X90"}, {300, "300X300"}, {400, "400X400"}, {600, "600X600"},
                                      {200, "200X200"}};
constexpr KeywordRow kColorMode[] = {{2, "GRAY"}, {3, "COLOR"}, {1, "MONO"}};
constexpr KeywordRow kImageType[] = {{2, "PHOTO"}, {3, "TEXT+PHOTO"}, {4, "OCR"}, {1, "TEXT"}};
constexpr KeywordRow kBrightness[] = {{-3, "-3"}, {-2, "-2"}, {-1, "-1"}, {1, "1"}, {2, "2"}, {3, "3"}, {0, "0"}};
constexpr KeywordRow kAutoBrightness[] = {{0, "OFF"}, {1, "ON"}};
// Read by position, so each code must equal its row's index; 7 lies outside and gives "TIFF".
constexpr KeywordRow kFileFormat[] = {{0, "TIFF"}, {1, "JPEG"}, {2, "RGB"}};
// Code 3 has no row and ends at the last one, so it gives "M" just as 0 does.
constexpr KeywordRow kCompression[] = {{0, "M"}, {1, "L2"}, {2, "L1"}, {4, "H1"}, {5, "H2"}, {-1, "M"}};
constexpr KeywordRow kOriginalPosition[] = {{2, "DP"}, {3, "TABLE"}, {1, "AUTO"}};
constexpr KeywordRow kScanMode[] = {{2, "STEP"}, {1, "CNT"}};
constexpr KeywordRow kAreaSwitch[] = {{0, "OFF"}, {1, "ON"}};
constexpr KeywordRow kDuplex[] = {{0, "SIMPLEX"}, {1, "DUPLEX"}};
constexpr KeywordRow kBindingEdge[] = {{0, "LEFTRIGHT"}, {1, "TOP"}};

}  // namespace

const std::span<const KeywordRow> kPaperSizeTable{kPaperSize};
const std::span<const KeywordRow> kResolutionTable{kResolution};
const std::span<const KeywordRow> kColorModeTable{kColorMode};
const std::span<const KeywordRow> kImageTypeTable{kImageType};
const std::span<const KeywordRow> kBrightnessTable{kBrightness};
const std::span<const KeywordRow> kAutoBrightnessTable{kAutoBrightness};
const std::span<const KeywordRow> kFileFormatTable{kFileFormat};
const std::span<const KeywordRow> kCompressionTable{kCompression};
const std::span<const KeywordRow> kOriginalPositionTable{kOriginalPosition};
const std::span<const KeywordRow> kScanModeTable{kScanMode};
const std::span<const KeywordRow> kAreaSwitchTable{kAreaSwitch};
const std::span<const KeywordRow> kDuplexTable{kDuplex};
const std::span<const KeywordRow> kBindingEdgeTable{kBindingEdge};

std::string_view LookUpKeyword(std::span<const KeywordRow> table, int32_t value) {
  for (const KeywordRow& row : table)
    if (row.code == value)
      return row.text;
  // Rez 250, for example, matches no row and gets "200X200" here. back() needs a table with at
  // least one row.
  return table.back().text;
}

std::string_view KeywordAt(std::span<const KeywordRow> table, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size())
    return table.front().text;
  return table[static_cast<size_t>(index)].text;
}

}  // namespace oramektwain
