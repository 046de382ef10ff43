/*
 * Translates between the setting codes held in memory and the names used in XML. The constant
 * tables are the only data; the accessors expose them as spans, so that other code can choose a
 * table at run time, and the named converters bind one table each. Both ways end in a linear scan:
 * CodeToText walks forward by code, and TextToCode walks backward by name. Nothing here changes
 * state or reports an error; an unknown code gives an empty text and an unknown name gives 0.
 */
#include "scanui/profiles/setting_code_tables.h"

#include <array>

namespace zr::settings {
namespace {

// These codes are not interchangeable with those of kSendingSize below ENVELOPE_MONARCH: A4 is 3
// here and 4 there. Carrying a size from one setting to the other has to go through the name.
constexpr CodeName kOriginalSize[] = {
    {1, "AUTO"},         {2, "A3"},
    {3, "A4"},           {4, "A5"},
    {5, "A6"},           {6, "B4"},
    {7, "B5"},           {8, "B6"},
    {9, "LEDGER"},       {10, "LETTER"},
    {11, "LEGAL"},       {12, "STATEMENT"},
    {13, "_11_X_15"},    {14, "_8_5_X_13_5"},
    {15, "OFICIO_II"},   {16, "FOLIO"},
    {17, "_8K"},         {18, "_16K"},
    {19, "HAGAKI"},      {20, "OUFUKU_HAGAKI"},
    {21, "CUSTOM"},      {22, "ENVELOPE_MONARCH"},
    {23, "ENVELOPE_10"}, {24, "ENVELOPE_9"},
    {25, "ENVELOPE_6"},  {26, "ENVELOPE_DL"},
    {27, "ENVELOPE_C5"}, {28, "ISO_B5"},
    {29, "YOUKEI_2"},    {30, "YOUKEI_4"},
    {31, "_216X340"},    {32, "EXECUTIVE"},
};

// Shares the original size's names except CUSTOM, and adds SAME_AS_ORIGINAL; the codes agree
// from ENVELOPE_MONARCH on.
constexpr CodeName kSendingSize[] = {
    {1, "SAME_AS_ORIGINAL"},
    {2, "AUTO"},
    {3, "A3"},
    {4, "A4"},
    {5, "A5"},
    {6, "A6"},
    {7, "B4"},
    {8, "B5"},
    {9, "B6"},
    {10, "LEDGER"},
    {11, "LETTER"},
    {12, "LEGAL"},
    {13, "STATEMENT"},
    {14, "_11_X_15"},
    {15, "_8_5_X_13_5"},
    {16, "OFICIO_II"},
    {17, "FOLIO"},
    {18, "_8K"},
    {19, "_16K"},
    {20, "HAGAKI"},
    {21, "OUFUKU_HAGAKI"},
    {22, "ENVELOPE_MONARCH"},
    {23, "ENVELOPE_10"},
    {24, "ENVELOPE_9"},
    {25, "ENVELOPE_6"},
    {26, "ENVELOPE_DL"},
    {27, "ENVELOPE_C5"},
    {28, "ISO_B5"},
    {29, "YOUKEI_2"},
    {30, "YOUKEI_4"},
    {31, "_216X340"},
    {32, "EXECUTIVE"},
};

constexpr CodeName kOrientation[] = {
    {1, "PORTRAIT_SHORT_EDGE_ALIGNED"},
    {2, "PORTRAIT_LONG_EDGE_ALIGNED"},
    {3, "LANDSCAPE_SHORT_EDGE_ALIGNED"},
    {4, "LANDSCAPE_LONG_EDGE_ALIGNED"},
};

// AUTO has no common code across the tables: it is 6 here, 1 for original size and exposure, 2 for
// sending size and 4 for color mode. A code means nothing without its table.
constexpr CodeName kDuplex[] = {
    {1, "SIMPLEX"}, {2, "DUPLEX"}, {3, "BOOK"}, {4, "DUPLEX_TOP"}, {5, "DP"}, {6, "AUTO"},
};

// Levels -7 .. +7 in half steps: code = 16 + 2 * level.
constexpr CodeName kExposure[] = {
    {1, "AUTO"},          {2, "NEGATIVE_7"},  {3, "NEGATIVE_6_5"},  {4, "NEGATIVE_6"},
    {5, "NEGATIVE_5_5"},  {6, "NEGATIVE_5"},  {7, "NEGATIVE_4_5"},  {8, "NEGATIVE_4"},
    {9, "NEGATIVE_3_5"},  {10, "NEGATIVE_3"}, {11, "NEGATIVE_2_5"}, {12, "NEGATIVE_2"},
    {13, "NEGATIVE_1_5"}, {14, "NEGATIVE_1"}, {15, "NEGATIVE_0_5"}, {16, "NEUTRAL_0"},
    {17, "POSITIVE_0_5"}, {18, "POSITIVE_1"}, {19, "POSITIVE_1_5"}, {20, "POSITIVE_2"},
    {21, "POSITIVE_2_5"}, {22, "POSITIVE_3"}, {23, "POSITIVE_3_5"}, {24, "POSITIVE_4"},
    {25, "POSITIVE_4_5"}, {26, "POSITIVE_5"}, {27, "POSITIVE_5_5"}, {28, "POSITIVE_6"},
    {29, "POSITIVE_6_5"}, {30, "POSITIVE_7"},
};

// One table serves two element names: original_image in a profile list and image_quality in a
// capability list.
constexpr CodeName kImageQuality[] = {
    {1, "TEXT"}, {2, "TEXT_AND_PHOTO"}, {3, "PHOTO"}, {4, "FOR_OCR"}, {5, "MAP"}, {6, "LIGHT_TEXT"},
};

// Not in the order of the resolutions: 150x150 and 1200x1200 came last.
constexpr CodeName kResolution[] = {
    {1, "RESOLUTION_200X100"}, {2, "RESOLUTION_200X200"},   {3, "RESOLUTION_200X400"},
    {4, "RESOLUTION_300X300"}, {5, "RESOLUTION_400X400"},   {6, "RESOLUTION_600X600"},
    {7, "RESOLUTION_150X150"}, {8, "RESOLUTION_1200X1200"},
};

constexpr CodeName kColorMode[] = {
    {1, "FULL_COLOR"},           {2, "GRAYSCALE"},      {3, "BLACK_AND_WHITE"}, {4, "AUTO"},
    {5, "AUTO_BLACK_AND_WHITE"}, {6, "AUTO_GRAYSCALE"},
};

// OFF is 1 rather than 0, so a setting switched off stays distinct from one that is unset. Testing
// such a field for non-zero therefore does not tell whether it is on.
constexpr CodeName kOnOff[] = {{1, "OFF"}, {2, "ON"}};

// code = 4 + level for the levels -3 .. +3.
constexpr CodeName kContrast[] = {
    {1, "NEGATIVE_3"}, {2, "NEGATIVE_2"}, {3, "NEGATIVE_1"}, {4, "NEUTRAL_0"},
    {5, "POSITIVE_1"}, {6, "POSITIVE_2"}, {7, "POSITIVE_3"},
};

// The code is 1 + degrees / 90, so 270 degrees is 4. No rotation is code 1, while 0 means that the
// rotation is unset.
constexpr CodeName kRotation[] = {
    {1, "_0"},
    {2, "_90_CLOCKWISE"},
    {3, "_180_CLOCKWISE"},
    {4, "_270_CLOCKWISE"},
};

// Codes 1 and 2 share one name, which reads back as 2.
constexpr CodeName kModel[] = {
    {1, "MODEL_TORVIK3"},      {2, "MODEL_TORVIK3"},  {3, "MODEL_MIRRAN"},        {4, "MODEL_LYSAND"},
    {5, "MODEL_TALVEN"},       {6, "MODEL_KESTRO"},   {7, "MODEL_VORLAN"},        {8, "MODEL_LYSAND_OPTAL"},
    {9, "MODEL_MERIDO_30_35"}, {10, "MODEL_BRANNOK"}, {11, "MODEL_TALVEN_OPTAL"}, {12, "MODEL_KESTRO_OPTAL"},
    {13, "MODEL_FENWIK2"},     {14, "MODEL_QUENDAL"}, {15, "MODEL_PALQUEN"},      {16, "MODEL_SOLVEY"},
    {17, "MODEL_OSKEL"},
};

// Compares an ASCII name with UTF-16 text unit by unit, without building a converted string. The
// length check comes first, so a mere prefix never matches and the loop stays within both texts.
bool NameEquals(std::string_view name, std::u16string_view text) {
  if (name.size() != text.size()) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    // Going through unsigned char prevents sign extension: where char is signed, a byte such as
    // 0xE9 would otherwise widen to 0xFFE9.
    if (text[i] != static_cast<char16_t>(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The accessors return views of static arrays, so the spans stay valid for the whole run and cost
// no copy. They take no arguments because kProfileSettings and kCapabilitySettings store them as
// CodeTable function pointers; a changed signature would break both lists.
std::span<const CodeName> OriginalSizeTable() {
  return kOriginalSize;
}
std::span<const CodeName> OrientationTable() {
  return kOrientation;
}
std::span<const CodeName> DuplexTable() {
  return kDuplex;
}
std::span<const CodeName> ExposureTable() {
  return kExposure;
}
std::span<const CodeName> ImageQualityTable() {
  return kImageQuality;
}
std::span<const CodeName> ResolutionTable() {
  return kResolution;
}
std::span<const CodeName> ColorModeTable() {
  return kColorMode;
}
std::span<const CodeName> OnOffTable() {
  return kOnOff;
}
std::span<const CodeName> SendingSizeTable() {
  return kSendingSize;
}
std::span<const CodeName> ContrastTable() {
  return kContrast;
}
std::span<const CodeName> RotationTable() {
  return kRotation;
}
std::span<const CodeName> ModelTable() {
  return kModel;
}

// Builds UTF-16 by widening each char, which is correct only while the names are ASCII. Code 0 has
// no row, so an unset setting gives the empty text.
std::u16string CodeToText(std::span<const CodeName> table, int32_t code) {
  for (const CodeName& row : table) {
    if (row.code == code) {
      return std::u16string(row.name.begin(), row.name.end());
    }
  }
  return {};
}

// Tried from the last row, so that a name standing for two codes gives the higher one.
int32_t TextToCode(std::span<const CodeName> table, std::u16string_view text) {
  // For MODEL_TORVIK3 the scan meets row 2 before row 1 and returns 2. A forward scan would return
  // 1 and change what existing files read back as.
  for (auto row = table.rbegin(); row != table.rend(); ++row) {
    if (NameEquals(row->name, text)) {
      return row->code;
    }
  }
  return 0;
}

// Keeps the same backward order as the UTF-16 overload, so both give the same code for a shared
// name.
int32_t TextToCode(std::span<const CodeName> table, std::string_view utf8) {
  // The names are ASCII, so comparing UTF-8 bytes compares characters.
  for (auto row = table.rbegin(); row != table.rend(); ++row) {
    if (row->name == utf8) {
      return row->code;
    }
  }
  return 0;
}

std::u16string OriginalSizeToText(int32_t code) {
  return CodeToText(kOriginalSize, code);
}
std::u16string OrientationToText(int32_t code) {
  return CodeToText(kOrientation, code);
}
std::u16string DuplexToText(int32_t code) {
  return CodeToText(kDuplex, code);
}
// Example: code 15 gives NEGATIVE_0_5, since 16 + 2 * -0.5 = 15.
std::u16string ExposureToText(int32_t code) {
  return CodeToText(kExposure, code);
}
std::u16string ImageQualityToText(int32_t code) {
  return CodeToText(kImageQuality, code);
}
std::u16string ResolutionToText(int32_t code) {
  return CodeToText(kResolution, code);
}
std::u16string ColorModeToText(int32_t code) {
  return CodeToText(kColorMode, code);
}
std::u16string OnOffToText(int32_t code) {
  return CodeToText(kOnOff, code);
}
// Code 3 gives "A3" here, whereas OriginalSizeToText(3) gives "A4".
std::u16string SendingSizeToText(int32_t code) {
  return CodeToText(kSendingSize, code);
}
std::u16string ContrastToText(int32_t code) {
  return CodeToText(kContrast, code);
}
std::u16string RotationToText(int32_t code) {
  return CodeToText(kRotation, code);
}
std::u16string ModelToText(int32_t code) {
  return CodeToText(kModel, code);
}

// A result of 0 covers both an empty text and an unknown name; a caller that must tell them apart
// has to look at the text itself.
int32_t TextToOriginalSize(std::u16string_view text) {
  return TextToCode(kOriginalSize, text);
}
int32_t TextToOrientation(std::u16string_view text) {
  return TextToCode(kOrientation, text);
}
int32_t TextToDuplex(std::u16string_view text) {
  return TextToCode(kDuplex, text);
}
int32_t TextToExposure(std::u16string_view text) {
  return TextToCode(kExposure, text);
}
int32_t TextToImageQuality(std::u16string_view text) {
  return TextToCode(kImageQuality, text);
}
int32_t TextToResolution(std::u16string_view text) {
  return TextToCode(kResolution, text);
}
int32_t TextToColorMode(std::u16string_view text) {
  return TextToCode(kColorMode, text);
}
// "ON" gives 2 and "OFF" gives 1; "on" or "true" gives 0, which means unset and not off.
int32_t TextToOnOff(std::u16string_view text) {
  return TextToCode(kOnOff, text);
}
int32_t TextToSendingSize(std::u16string_view text) {
  return TextToCode(kSendingSize, text);
}
int32_t TextToContrast(std::u16string_view text) {
  return TextToCode(kContrast, text);
}
int32_t TextToRotation(std::u16string_view text) {
  return TextToCode(kRotation, text);
}
// Never returns 1, because the name of code 1 is found at row 2 first.
int32_t TextToModel(std::u16string_view text) {
  return TextToCode(kModel, text);
}

}  // namespace zr::settings
