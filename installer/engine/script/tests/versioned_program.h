// Program files for the version checks: a small PE image whose file and product versions are
// a.b.0.0, with the version texts "a.b (zr)".
#pragma once

#include <string>
#include <vector>

#include "installer/common/tests/pe_builder.h"
#include "platform/text/text.h"

namespace zr::installer::engine::testing {

inline std::string VersionedProgram(uint16_t a, uint16_t b) {
  installer::testing::VersionFields fields;
  fields.file_version = {a, b, 0, 0};
  fields.product_version = {a, b, 0, 0};
  const std::u16string text = Utf8ToUtf16(std::to_string(a) + "." + std::to_string(b) + " (zr)");
  fields.strings = {{u"FileVersion", text}, {u"ProductVersion", text}};
  const std::vector<uint8_t> pe = installer::testing::BuildVersionPe(fields);
  return std::string(pe.begin(), pe.end());
}

}  // namespace zr::installer::engine::testing
