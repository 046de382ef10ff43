// Expansion of files made by the Windows "compress" tool (SZDD, LZSS with a 4096-byte window), as
// LZOpenFile/LZCopy do it: a file without the SZDD header is copied as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace zr::installer {

// Expands `in` into `out`; false for a damaged SZDD file (header or length). The output never
// exceeds the length the header announces.
bool ExpandLz(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

}  // namespace zr::installer
