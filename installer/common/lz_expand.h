// Expansion of files made by the Windows "compress" tool (SZDD, LZSS with a 4096-byte window), as
// LZOpenFile/LZCopy do it: a file without the SZDD header is copied as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace zr::installer {

// Expands `in` into `out`; false for a damaged SZDD file (header or length). The output never
// exceeds the length the header announces.
bool ExpandLz(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

// The same from the open file `in` (read from its start) to `out`, streamed: ERROR_SUCCESS,
// ERROR_INVALID_DATA for a damaged SZDD file, ERROR_FILE_TOO_LARGE for a file without the header
// past kMaxPackageFileBytes (refused before a byte is copied), or the write's Windows error.
uint32_t ExpandLzFile(int in, int out);

}  // namespace zr::installer
