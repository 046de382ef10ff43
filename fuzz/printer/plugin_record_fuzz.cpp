// Plug-in records a printer driver left in the registry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/engine/printer/plugin_record.h"

// Whatever the bytes, both names read from them must stay within their size limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto record = zr::installer::engine::ReadPlugInRecord(data, size);
  if (record.core_file.size() > 32 || record.core_class.size() > 224) __builtin_trap();
  // A std::string can hold a NUL, which would cut the name short wherever c_str() is used.
  if (record.core_file.find('\0') != std::string::npos || record.core_class.find('\0') != std::string::npos)
    __builtin_trap();
  return 0;
}
