// Driver version texts from INF files and driver records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/engine/printer/driver_version.h"

// Parses the input as a version and traps unless one rebuilt from its high and low words compares
// equal to it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  // Low byte first, so 0x31 0x00 gives u'1'; an odd last byte is dropped.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  auto v = zr::installer::engine::ParseDriverVersion(text);
  auto back = zr::installer::engine::DriverVersion::FromWords(v.high(), v.low());
  if (zr::installer::engine::CompareDriverVersions(v, back) != 0) __builtin_trap();
  return 0;
}
