// The record a printer driver keeps per plug-in, as the binary value "FeatureSet<n>" or "PDL<n>"
// under the printer's "PrinterDriverData" key: bytes 4 to 35 hold the plug-in's core file name,
// bytes from 36 on its core class name, both NUL-terminated ANSI texts. Only the first 260 bytes
// of a value are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::installer::engine {

inline constexpr size_t kPlugInRecordBytes = 260;

struct PlugInRecord {
  std::string core_file;   // ANSI, at most 32 bytes
  std::string core_class;  // ANSI, at most 224 bytes
};

// Reads the names from a value's bytes. A value shorter than a field gives the part it holds; a
// name without its NUL ends at its field's end, never beyond.
PlugInRecord ReadPlugInRecord(const uint8_t* data, size_t size);

}  // namespace zr::installer::engine
