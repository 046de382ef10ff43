// Driver version texts ("6.1", "2.0.10.3", the part of a DriverVer line after the date) as four
// 16-bit parts, read left to right: missing parts are 0, so "6.1" is 6.1.0.0.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::installer::engine {

struct DriverVersion {
  uint16_t part[4] = {0, 0, 0, 0};

  uint32_t high() const { return (uint32_t{part[0]} << 16) | part[1]; }
  uint32_t low() const { return (uint32_t{part[2]} << 16) | part[3]; }
  bool zero() const { return high() == 0 && low() == 0; }
  static DriverVersion FromWords(uint32_t high, uint32_t low);
};

// Each part is the decimal number at the start of its "."-separated piece (blanks around it
// ignored, anything after the digits ignored, values above 65535 cut to their low 16 bits as the
// parts travel in 16 bits); pieces past the fourth are ignored.
DriverVersion ParseDriverVersion(std::u16string_view text);

// -1, 0 or 1 comparing part by part from the first.
int CompareDriverVersions(const DriverVersion& a, const DriverVersion& b);

}  // namespace zr::installer::engine
