// Small helpers of the request builders: fill a container slot and point an optional member of a
// schema entry at it.
#pragma once

#include <string>

namespace zr::netscan {

// Moves `text` into `slot`; the member points at the slot only when the text is not empty, so a
// code without a value name leaves its element out.
inline void SetOptionalText(std::string*& member, std::string& slot, std::string text) {
  slot = std::move(text);
  if (!slot.empty()) {
    member = &slot;
  }
}

// Copies a caller's text as given (an empty one included); a NULL text leaves the element out.
inline void SetGivenText(std::string*& member, std::string& slot, const char* text) {
  if (text != nullptr) {
    slot = text;
    member = &slot;
  }
}

// Sends `value` whatever it is.
inline void SetNumber(int*& member, int& slot, int value) {
  slot = value;
  member = &slot;
}

// A caller's text for a required member: NULL counts as the empty text.
inline std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace zr::netscan
