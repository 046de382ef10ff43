// Small helpers of the answer readers: an absent optional element leaves its record field as it
// was; a present one is converted (texts) or copied (numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::netscan {

using FromTextConverter = int32_t (*)(std::string_view);

inline void ReadCode(int32_t& field, const std::string* text, FromTextConverter from_text) {
  if (text != nullptr) {
    field = from_text(*text);
  }
}

inline void ReadNumber(int32_t& field, const int* value) {
  if (value != nullptr) {
    field = *value;
  }
}

}  // namespace zr::netscan
