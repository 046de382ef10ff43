// The string-table reader of resource bundles on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/resource/resource_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zr::StringTable table = zr::ParseStringTable(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [id, text] : table.strings)
    if (id > 65535 || text.size() > size) __builtin_trap();
  return 0;
}
