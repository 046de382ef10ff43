/*
 * Looks up a language's ANSI code page and font, and a nation's language, in three fixed tables
 * searched from the top. The results chain: nation 45 gives 0xC0, which is 192, and that leads to
 * code page 936 and Simsun at 10 points. The two language lookups fall back to defaults, while an
 * unlisted nation gives 0, which the caller has to handle.
 */
#include "installer/wizard/language_tables.h"

#include <iterator>

namespace zr::wizard {
namespace {

struct CodePageRow {
  uint8_t language;
  uint32_t code_page;
};

// Chinese is keyed by 192 and 193, not by the low byte 4 of the Windows language ids, so 0x804
// finds no row and gets 1252.
constexpr CodePageRow kCodePages[] = {
    {8, 1253},    // Greek
    {17, 932},    // Japanese
    {18, 949},    // Korean
    {25, 1251},   // Russian
    {39, 1257},   // Lithuanian
    {192, 936},   // Chinese (Simplified)
    {193, 950},   // Chinese (Traditional)
};

struct FontRow {
  uint8_t language;
  LanguageFont font;
};

// Faces are string literals, so the pointer handed out stays valid and must not be freed; code
// that uses a row has to test it for null first.
constexpr FontRow kFonts[] = {
    {8, {8, 161, nullptr}},           // Greek
    {17, {9, 128, u"Ms UI Gothic"}},  // Japanese
    {18, {9, 129, u"Gulim"}},         // Korean
    {25, {8, 204, nullptr}},          // Russian
    {30, {8, 222, nullptr}},          // Thai
    {39, {8, 186, nullptr}},          // Lithuanian
    {42, {8, 163, nullptr}},          // Vietnamese
    {192, {10, 134, u"Simsun"}},      // Chinese (Simplified)
    {193, {9, 136, u"PMingliu"}},     // Chinese (Traditional)
};

// Unlike the rows above, the language is a full 32-bit value: 0x416 and 0x816 do not fit in a
// byte.
struct NationRow {
  uint32_t nation;
  uint32_t language;
};

constexpr NationRow kNations[] = {
    {11, 10},  {26, 10},  {46, 10},  {51, 10},  {54, 10},   {65, 10},   {66, 10},  {72, 10},   {99, 10},
    {106, 10}, {166, 10}, {182, 10}, {185, 10}, {187, 10},  {192, 10},  {202, 10}, {217, 10},  {246, 10},
    {249, 10},                                                                                  // Spanish
    {14, 7},   {94, 7},   {145, 7},  {147, 7},                                                  // German
    {21, 19},  {176, 19},                                                                       // Dutch
    {32, 0x416},                                                                                // Portuguese (Brazil)
    {45, 0xC0},                                                                                 // Chinese (Simplified)
    {61, 6},                                                                                    // Danish
    {75, 5},                                                                                    // Czech
    {77, 11},                                                                                   // Finnish
    {84, 12},  {317, 12}, {318, 12}, {319, 12},                                                 // French
    {98, 8},                                                                                    // Greek
    {104, 0xC1}, {215, 0xC1}, {237, 0xC1},                                                      // Chinese (Traditional)
    {109, 14},                                                                                  // Hungarian
    {118, 16},                                                                                  // Italian
    {122, 17},                                                                                  // Japanese
    {131, 18}, {134, 18},                                                                       // Korean
    {141, 39},                                                                                  // Lithuanian
    {177, 20},                                                                                  // Norwegian
    {191, 21},                                                                                  // Polish
    {193, 0x816},                                                                               // Portuguese (Portugal)
    {203, 25},                                                                                  // Russian
    {221, 29},                                                                                  // Swedish
    {235, 31},                                                                                  // Turkish
    {242, 9},  {244, 9},                                                                        // English
};

}  // namespace

// Both Portuguese ids, 0x416 and 0x816, are cut to 0x16, that is 22, which has no row, so both end
// at 1252.
uint32_t CodePageOfLanguage(uint32_t language) {
  const uint8_t low = static_cast<uint8_t>(language & 0xFF);
  for (const CodePageRow& row : kCodePages) {
    if (row.language == low)
      return row.code_page;
  }
  return 1252;
}

// Matches as CodePageOfLanguage does. A language without a row, such as 7, gets 8 points, the
// default character set and a null face.
LanguageFont FontOfLanguage(uint32_t language) {
  const uint8_t low = static_cast<uint8_t>(language & 0xFF);
  for (const FontRow& row : kFonts) {
    if (row.language == low)
      return row.font;
  }
  return {8, kDefaultCharset, nullptr};
}

// Compares the whole number, so 317 is not confused with 61, its low byte. No row holds language
// 0, which leaves 0 free to mean an unlisted nation.
uint32_t LanguageOfNation(uint32_t nation) {
  for (const NationRow& row : kNations) {
    if (row.nation == nation)
      return row.language;
  }
  return 0;
}

}  // namespace zr::wizard
