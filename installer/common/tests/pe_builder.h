// Builds small PE images with a version resource, for the version tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zr::installer::testing {

struct VersionFields {
  std::array<uint16_t, 4> file_version{1, 0, 0, 0};
  std::array<uint16_t, 4> product_version{1, 0, 0, 0};
  std::u16string table = u"040904E4";                 // the StringFileInfo table key
  std::map<std::u16string, std::u16string> strings;   // name -> value
  std::vector<uint32_t> translations = {0x04E40409};  // language | code page << 16
  bool pe32_plus = false;
};

std::vector<uint8_t> BuildVersionPe(const VersionFields& fields);

}  // namespace zr::installer::testing
