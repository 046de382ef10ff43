// Hex texts to bytes and back for the SNMP tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/snmp/bytebuf.h"

namespace zr::discovery::test {

// "30 0E 2b" (blanks ignored) to bytes.
inline std::vector<uint8_t> Hex(std::string_view text) {
  // Digits are collected first and paired afterwards, so blanks may stand anywhere, even inside a
  // byte. A single digit left at the end is dropped: "30 0" gives one byte.
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
    }
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Lower case with one blank between bytes and none at the end. Norm brings expected texts to this
// form, so their own spacing and case do not matter.
inline std::string ToHex(const uint8_t* data, size_t length) {
  std::string out;
  char part[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(part, sizeof(part), i == 0 ? "%02x" : " %02x", data[i]);
    out += part;
  }
  return out;
}
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
inline std::string ToHex(const BYTEBUF& b) { return ToHex(b.data(), static_cast<size_t>(b.length())); }
// Normalises a hex text to the ToHex form.
inline std::string Norm(std::string_view text) { return ToHex(Hex(text)); }

inline BYTEBUF Buf(const std::vector<uint8_t>& v) { return BYTEBUF(v.data(), static_cast<int32_t>(v.size())); }
// Takes the characters as they are, without a terminating zero, so the length equals that of the
// text.
inline BYTEBUF Text(std::string_view s) {
  return BYTEBUF(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}

}  // namespace zr::discovery::test
