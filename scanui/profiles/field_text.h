// Texts in the records' fixed UTF-16 fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace oramektwain {

// Fills a field of `size` units with `text`, cut to leave room for a NUL and never between the two
// halves of a surrogate pair; the rest of the field is zero.
inline void CutToField(std::u16string_view text, char16_t* field, size_t size) {
  size_t length = std::min(text.size(), size - 1);
  if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
    --length;
  }
  std::fill_n(field, size, u'\0');
  std::copy_n(text.begin(), length, field);
}

// A field's text up to its first NUL, or the whole field when it has none.
inline std::u16string_view FieldText(const char16_t* field, size_t size) {
  return std::u16string_view(field, static_cast<size_t>(std::find(field, field + size, u'\0') - field));
}

}  // namespace oramektwain
