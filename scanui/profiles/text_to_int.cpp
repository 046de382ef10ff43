/*
 * Narrows UTF-16 text to bytes and leaves parsing and its exceptions to std::stoi, so "12é" gives
 * 12.
 */
#include "scanui/profiles/text_to_int.h"

#include <string>

namespace oramektwain {

int32_t TextToInt(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t unit : text) {
    narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : static_cast<char>(0xFF));
  }
  return std::stoi(narrow, nullptr, 10);
}

}  // namespace oramektwain
