// The version resource of a program file, read from arbitrary bytes: the PE headers, the resource
// directory and the version blocks. Whatever the file claims, the reader stays inside it, and what
// it hands back can be looked up as callers do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "installer/common/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past them is caught.
  const std::vector<uint8_t> image(data, data + size);
  zr::installer::VersionResource resource;
  if (!zr::installer::ParseVersionResource(image, &resource))
    return 0;
  for (const auto& [table, values] : resource.strings) {
    for (const auto& entry : values)
      resource.String(table, entry.first);
  }
  return 0;
}
