/*
 * Converts version texts and pairs of 32-bit words into four 16-bit parts and compares them as
 * numbers, so 2.0.10 ranks above 2.0.9.
 */
#include "installer/engine/printer/driver_version.h"

namespace zr::installer::engine {

DriverVersion DriverVersion::FromWords(uint32_t high, uint32_t low) {
  DriverVersion v;
  v.part[0] = static_cast<uint16_t>(high >> 16);
  v.part[1] = static_cast<uint16_t>(high);
  v.part[2] = static_cast<uint16_t>(low >> 16);
  v.part[3] = static_cast<uint16_t>(low);
  return v;
}

DriverVersion ParseDriverVersion(std::u16string_view text) {
  DriverVersion v;
  size_t index = 0;
  size_t pos = 0;
  // pos may equal the size: after the dot of "6." one empty piece remains and reads as 0.
  while (index < 4 && pos <= text.size()) {
    size_t dot = text.find(u'.', pos);
    std::u16string_view piece = text.substr(pos, dot == std::u16string_view::npos ? text.npos : dot - pos);
    size_t i = 0;
    while (i < piece.size() && (piece[i] == u' ' || piece[i] == u'\t')) ++i;
    uint32_t number = 0;
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i) {
      // The 24-bit mask keeps the next multiplication by 10 within 32 bits without touching the
      // low 16 bits that are stored: 65537 becomes 1.
      number = (number * 10 + static_cast<uint32_t>(piece[i] - u'0')) & 0xFFFFFF;
    }
    v.part[index++] = static_cast<uint16_t>(number);
    if (dot == std::u16string_view::npos) break;
    pos = dot + 1;
  }
  return v;
}

int CompareDriverVersions(const DriverVersion& a, const DriverVersion& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace zr::installer::engine
