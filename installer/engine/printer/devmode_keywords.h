// The printer settings keywords of SETDEVMODE and the DEVMODE constants their values name, with
// the values of the public DEVMODE documentation.
#pragma once

#include <cstdint>

#include "platform/spooler/devmode.h"

namespace zr::installer::engine {

// One name a SETDEVMODE value may use and the number it stands for. The arrays of these have no
// end marker, so a reader needs the count kept beside the pointer in DevModeKeyword.
struct DevModeConstant {
  const char16_t* name;
  int32_t value;
};

// Tells how a keyword's value is to be read: kConstant rows name an entry of their own constants
// array, while kNumber and kText rows have no array.
enum class DevModeValueKind { kConstant, kNumber, kText };

struct DevModeKeyword {
  const char16_t* keyword;
  // The DM_ flag that marks the matching DEVMODE member as set in dmFields; a driver may ignore a
  // member whose flag is missing.
  uint32_t field_bit;
  DevModeValueKind kind;
  // Null, with a constant_count of 0, for keywords that are not of kind kConstant.
  const DevModeConstant* constants;
  int constant_count;
};

inline constexpr DevModeConstant kOrientations[] = {{u"DMORIENT_PORTRAIT", 1}, {u"DMORIENT_LANDSCAPE", 2}};
inline constexpr DevModeConstant kPaperSizes[] = {
    {u"DMPAPER_LETTER", 1},      {u"DMPAPER_LEGAL", 5},      {u"DMPAPER_LEDGER", 4},
    {u"DMPAPER_A3", 8},          {u"DMPAPER_A4", 9},         {u"DMPAPER_A5", 11},
    {u"DMPAPER_A6", 70},         {u"DMPAPER_B4", 12},        {u"DMPAPER_B5", 13},
    {u"DMPAPER_B6_JIS", 88},     {u"DMPAPER_ENV_9", 19},     {u"DMPAPER_ENV_10", 20},
    {u"DMPAPER_ENV_C5", 28},     {u"DMPAPER_ENV_C4", 30},    {u"DMPAPER_ENV_MONARCH", 37},
    {u"DMPAPER_EXECUTIVE", 7},   {u"DMPAPER_FOLIO", 14},     {u"DMPAPER_P16K", 93},
    {u"DMPAPER_STATEMENT", 6},
};
// Names are unique here but values are not: DMBIN_FIRST, DMBIN_ONLYONE and DMBIN_UPPER are all 1,
// and DMBIN_FORMSOURCE and DMBIN_LAST are both 15. A value therefore cannot be turned back into
// one certain name.
inline constexpr DevModeConstant kSources[] = {
    {u"DMBIN_AUTO", 7},      {u"DMBIN_CASSETTE", 14},      {u"DMBIN_ENVELOPE", 5}, {u"DMBIN_ENVMANUAL", 6},
    {u"DMBIN_FIRST", 1},     {u"DMBIN_FORMSOURCE", 15},    {u"DMBIN_LARGECAPACITY", 11},
    {u"DMBIN_LARGEFMT", 10}, {u"DMBIN_LAST", 15},          {u"DMBIN_LOWER", 2},    {u"DMBIN_MANUAL", 4},
    {u"DMBIN_MIDDLE", 3},    {u"DMBIN_ONLYONE", 1},        {u"DMBIN_TRACTOR", 8},  {u"DMBIN_SMALLFMT", 9},
    {u"DMBIN_UPPER", 1},
};
// These are negative because DEVMODE takes a positive print quality as dots per inch, so the value
// must stay signed on its way.
inline constexpr DevModeConstant kQualities[] = {
    {u"DMRES_HIGH", -4}, {u"DMRES_MEDIUM", -3}, {u"DMRES_LOW", -2}, {u"DMRES_DRAFT", -1}};
inline constexpr DevModeConstant kColors[] = {{u"DMCOLOR_COLOR", 2}, {u"DMCOLOR_MONOCHROME", 1}};
inline constexpr DevModeConstant kDuplexes[] = {
    {u"DMDUP_SIMPLEX", 1}, {u"DMDUP_HORIZONTAL", 3}, {u"DMDUP_VERTICAL", 2}};
inline constexpr DevModeConstant kTrueTypeOptions[] = {
    {u"DMTT_BITMAP", 1}, {u"DMTT_DOWNLOAD", 2}, {u"DMTT_DOWNLOAD_OUTLINE", 4}, {u"DMTT_SUBDEV", 3}};
// DMCOLLATE_FALSE is a real value of 0, so 0 cannot double as the sign of an unknown name.
inline constexpr DevModeConstant kCollates[] = {{u"DMCOLLATE_TRUE", 1}, {u"DMCOLLATE_FALSE", 0}};
inline constexpr DevModeConstant kMediaTypes[] = {
    {u"DMMEDIA_STANDARD", 1}, {u"DMMEDIA_GLOSSY", 3}, {u"DMMEDIA_TRANSPARENCY", 2}};

// Takes the array by reference so that N is deduced: kOrientations gives 2. A row added to an
// array is counted without further change, and a bare pointer does not compile.
template <size_t N>
constexpr int Count(const DevModeConstant (&)[N]) {
  return static_cast<int>(N);
}

// Each kConstant row names its array twice, as pointer and inside Count; both must be the same
// array, or a search would stop early or run past the end.
inline constexpr DevModeKeyword kDevModeKeywords[] = {
    {u"ORIENTATION", DM_ORIENTATION, DevModeValueKind::kConstant, kOrientations, Count(kOrientations)},
    {u"PAPERSIZE", DM_PAPERSIZE, DevModeValueKind::kConstant, kPaperSizes, Count(kPaperSizes)},
    {u"COPIES", DM_COPIES, DevModeValueKind::kNumber, nullptr, 0},
    {u"DEFAULTSOURCE", DM_DEFAULTSOURCE, DevModeValueKind::kConstant, kSources, Count(kSources)},
    {u"PRINTQUALITY", DM_PRINTQUALITY, DevModeValueKind::kConstant, kQualities, Count(kQualities)},
    {u"COLOR", DM_COLOR, DevModeValueKind::kConstant, kColors, Count(kColors)},
    {u"DUPLEX", DM_DUPLEX, DevModeValueKind::kConstant, kDuplexes, Count(kDuplexes)},
    {u"YRESOLUTION", DM_YRESOLUTION, DevModeValueKind::kNumber, nullptr, 0},
    {u"TTOPTION", DM_TTOPTION, DevModeValueKind::kConstant, kTrueTypeOptions, Count(kTrueTypeOptions)},
    {u"COLLATE", DM_COLLATE, DevModeValueKind::kConstant, kCollates, Count(kCollates)},
    {u"FORMNAME", DM_FORMNAME, DevModeValueKind::kText, nullptr, 0},
    {u"MEDIATYPE", DM_MEDIATYPE, DevModeValueKind::kConstant, kMediaTypes, Count(kMediaTypes)},
};

}  // namespace zr::installer::engine
