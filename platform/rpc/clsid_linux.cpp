/*
 * Turns the braced text form of a class id into 16 bytes, two hexadecimal digits to a byte, and
 * writes to the caller only after the whole text has passed.
 */
#include "platform/rpc/clsid.h"

namespace zr {
namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

int32_t CLSIDFromString(std::u16string_view text, Uuid* out) {
  constexpr size_t kLength = 38;
  if (text.size() != kLength || text.front() != u'{' || text.back() != u'}') return kCoClassString;
  Uuid bytes{};
  size_t byte = 0;
  for (size_t i = 1; i + 1 < kLength;) {
    // The brace is index 0 and eight digits fill 1 to 8, so the first dash is at 9.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != u'-') return kCoClassString;
      ++i;
      continue;
    }
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return kCoClassString;
    bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  if (out != nullptr) *out = bytes;
  return kNoError;
}

}  // namespace zr
