// Compressed (SZDD) files for the tests, made without a compressor.
#pragma once

#include <cstdint>
#include <vector>

namespace zr::installer {

// An SZDD file of literals only: every control byte says "eight literal bytes follow".
inline std::vector<uint8_t> CompressLiterals(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'l'};
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
  for (size_t at = 0; at < data.size(); at += 8) {
    out.push_back(0xFF);
    for (size_t i = at; i < at + 8 && i < data.size(); ++i)
      out.push_back(data[i]);
  }
  return out;
}

}  // namespace zr::installer
