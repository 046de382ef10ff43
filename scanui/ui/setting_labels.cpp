/*
 * Turns numeric setting codes into texts for display. The tables are fixed at compile time and
 * pair a code with a string number; LabelId searches one of them, LoadUiString fetches that string
 * from the resource library, and CodeText joins the two steps. The named label functions at the
 * end only choose the table. No state is kept between calls, so a text is loaded anew on each
 * request from the module passed in.
 */
#include "scanui/ui/setting_labels.h"

#include <array>

namespace oramektwain {
namespace {

// Sizes 1..18 (AUTO .. 16K) share the strings 182..199 with sending sizes 2..19.
constexpr std::array<CodeLabel, 32> kOriginalSize{{
    {1, 182},  {2, 183},  {3, 184},  {4, 185},  {5, 186},  {6, 187},  {7, 188},  {8, 189},
    {9, 190},  {10, 191}, {11, 192}, {12, 193}, {13, 194}, {14, 195}, {15, 196}, {16, 197},
    {17, 198}, {18, 199}, {19, 227}, {20, 228}, {21, 229}, {22, 230}, {23, 244}, {24, 245},
    {25, 246}, {26, 247}, {27, 248}, {28, 249}, {29, 250}, {30, 251}, {31, 243}, {32, 252},
}};

// Code 1 (same as the original) has no text, and no sending size is named by string 229.
constexpr std::array<CodeLabel, 31> kSendingSize{{
    {2, 182},  {3, 183},  {4, 184},  {5, 185},  {6, 186},  {7, 187},  {8, 188},  {9, 189},
    {10, 190}, {11, 191}, {12, 192}, {13, 193}, {14, 194}, {15, 195}, {16, 196}, {17, 197},
    {18, 198}, {19, 199}, {20, 227}, {21, 228}, {22, 230}, {23, 244}, {24, 245}, {25, 246},
    {26, 247}, {27, 248}, {28, 249}, {29, 250}, {30, 251}, {31, 243}, {32, 252},
}};

// Code 3 has no entry, so it gives string number 0 and an empty text. Codes are matched, not used
// as an index, so gaps are allowed.
constexpr std::array<CodeLabel, 5> kDuplex{{{1, 224}, {2, 200}, {4, 217}, {5, 225}, {6, 182}}};
constexpr std::array<CodeLabel, 4> kOrientation{{{1, 231}, {2, 232}, {3, 233}, {4, 234}}};
constexpr std::array<CodeLabel, 5> kResolution{{{2, 211}, {4, 210}, {5, 209}, {6, 208}, {8, 289}}};
constexpr std::array<CodeLabel, 5> kImageQuality{{{1, 212}, {2, 213}, {3, 214}, {4, 215}, {6, 132}}};
// Apart from 1 the codes are even, 10 to 22; an odd one such as 11 finds no text.
constexpr std::array<CodeLabel, 8> kExposure{
    {{1, 182}, {10, 122}, {12, 123}, {14, 124}, {16, 125}, {18, 126}, {20, 140}, {22, 153}}};
constexpr std::array<CodeLabel, 7> kContrast{{{1, 156}, {2, 157}, {3, 158}, {4, 160}, {5, 162}, {6, 165}, {7, 166}}};
constexpr std::array<CodeLabel, 2> kOption{{{1, 205}, {2, 206}}};
constexpr std::array<CodeLabel, 3> kColorMode{{{1, 202}, {2, 203}, {3, 204}}};
// Codes start at 1, so a plain 0 or 1 flag does not fit: 0 would give an empty text.
constexpr std::array<CodeLabel, 2> kOnOff{{{1, 201}, {2, 136}}};

// These pair dialog controls with strings, so LabelId, which looks up setting codes, does not
// apply.
constexpr std::array<ControlLabel, 20> kProfileDialogLabels{{
    {1096, 270}, {1101, 271}, {1097, 177}, {1098, 281}, {1025, 268}, {1014, 127}, {1116, 130},
    {1117, 168}, {1118, 102}, {1119, 173}, {1120, 131}, {1011, 128}, {1122, 134}, {1123, 135},
    {1124, 139}, {1125, 171}, {1126, 133}, {1024, 129}, {1129, 172}, {1131, 219},
}};

constexpr size_t kMaxLabelLength = 255;

}  // namespace

// The spans view static arrays, so callers may keep them without a copy.
std::span<const CodeLabel> OriginalSizeLabels() { return kOriginalSize; }
std::span<const CodeLabel> SendingSizeLabels() { return kSendingSize; }
std::span<const CodeLabel> DuplexLabels() { return kDuplex; }
std::span<const CodeLabel> OrientationLabels() { return kOrientation; }
std::span<const CodeLabel> ResolutionLabels() { return kResolution; }
std::span<const CodeLabel> ImageQualityLabels() { return kImageQuality; }
std::span<const CodeLabel> ExposureLabels() { return kExposure; }
std::span<const CodeLabel> ContrastLabels() { return kContrast; }
std::span<const CodeLabel> OptionLabels() { return kOption; }
std::span<const CodeLabel> ColorModeLabels() { return kColorMode; }
std::span<const CodeLabel> OnOffLabels() { return kOnOff; }
std::span<const ControlLabel> ProfileDialogLabels() { return kProfileDialogLabels; }

// Linear search in which the first match wins, so a duplicate code further down would go unseen.
// The table matters: code 20 gives 227 from kSendingSize but 228 from kOriginalSize.
uint32_t LabelId(std::span<const CodeLabel> table, int32_t code) {
  for (const CodeLabel& entry : table) {
    if (entry.code == code) {
      return entry.string_id;
    }
  }
  return 0;
}

std::u16string LoadUiString(zr::ResourceModule module, uint32_t string_id) {
  // 0 means no label, so the resource library is not asked.
  if (string_id == 0) {
    return {};
  }
  // A missing string becomes empty text, which callers cannot tell from a code without a label.
  std::u16string text = zr::LoadResourceString(module, string_id).value_or(u"");
  // Counted in UTF-16 units: a text of 300 keeps its first 255.
  if (text.size() > kMaxLabelLength) {
    text.resize(kMaxLabelLength);
  }
  return text;
}

std::u16string CodeText(zr::ResourceModule module, std::span<const CodeLabel> table, int32_t code) {
  return LoadUiString(module, LabelId(table, code));
}

std::u16string OriginalSizeLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kOriginalSize, code); }
std::u16string SendingSizeLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kSendingSize, code); }
std::u16string DuplexLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kDuplex, code); }
std::u16string OrientationLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kOrientation, code); }
std::u16string ResolutionLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kResolution, code); }
std::u16string ImageQualityLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kImageQuality, code); }
std::u16string ExposureLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kExposure, code); }
std::u16string ContrastLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kContrast, code); }
std::u16string OptionLabel(zr::ResourceModule module, int32_t code) { return CodeText(module, kOption, code); }

}  // namespace oramektwain
