/*
 * Translates codes to texts and back by position in a list, a code being the table's base plus the
 * index. Two generic functions do the work, and the macros expand the table lists into constant
 * tables and thin named functions bound to them. Tables must be defined before the functions that
 * use them.
 */
#include "netscan/convert/value_tables.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zr::netscan {

// With base 1 and three texts, code 3 gives index 2, while 0 and 4 fall outside and give an empty
// string.
std::string CodeToText(const ValueTable& table, int32_t code) {
  // 64-bit arithmetic: INT32_MIN - base must not overflow.
  const int64_t index = int64_t{code} - table.base;
  if (index < 0 || index >= static_cast<int64_t>(table.texts.size())) {
    return {};
  }
  return std::string(table.texts[static_cast<size_t>(index)]);
}

// Compares whole texts exactly and returns the first match, so index 2 with base 1 gives 3.
int32_t TextToCode(const ValueTable& table, std::string_view text) {
  for (size_t i = 0; i < table.texts.size(); ++i) {
    if (table.texts[i] == text) {
      return static_cast<int32_t>(i) + table.base;
    }
  }
  return table.UnknownCode();
}

namespace {

using namespace value_texts;

// One-way tables below carry the direction in their names, so a converter can use different lists
// for sending and reading.
#define ZR_NETSCAN_TABLE(name, list, base) constexpr ValueTable k##name##Table{list, base};
ZR_NETSCAN_VALUE_TABLES(ZR_NETSCAN_TABLE)
#undef ZR_NETSCAN_TABLE
#define ZR_NETSCAN_TABLE(name, list, base) constexpr ValueTable k##name##ToTextTable{list, base};
ZR_NETSCAN_TO_TEXT_TABLES(ZR_NETSCAN_TABLE)
#undef ZR_NETSCAN_TABLE
#define ZR_NETSCAN_TABLE(name, list, base) constexpr ValueTable k##name##FromTextTable{list, base};
ZR_NETSCAN_FROM_TEXT_TABLES(ZR_NETSCAN_TABLE)
#undef ZR_NETSCAN_TABLE

}  // namespace

#define ZR_NETSCAN_DEFINE_PAIR(name, list, base)  \
  std::string name##ToText(int32_t code) {        \
    return CodeToText(k##name##Table, code);      \
  }                                               \
  int32_t name##FromText(std::string_view text) { \
    return TextToCode(k##name##Table, text);      \
  }
ZR_NETSCAN_VALUE_TABLES(ZR_NETSCAN_DEFINE_PAIR)
#undef ZR_NETSCAN_DEFINE_PAIR

#define ZR_NETSCAN_DEFINE_TO_TEXT(name, list, base) \
  std::string name##ToText(int32_t code) {          \
    return CodeToText(k##name##ToTextTable, code);  \
  }
ZR_NETSCAN_TO_TEXT_TABLES(ZR_NETSCAN_DEFINE_TO_TEXT)
#undef ZR_NETSCAN_DEFINE_TO_TEXT

#define ZR_NETSCAN_DEFINE_FROM_TEXT(name, list, base) \
  int32_t name##FromText(std::string_view text) {     \
    return TextToCode(k##name##FromTextTable, text);  \
  }
ZR_NETSCAN_FROM_TEXT_TABLES(ZR_NETSCAN_DEFINE_FROM_TEXT)
#undef ZR_NETSCAN_DEFINE_FROM_TEXT

}  // namespace zr::netscan
