// Files made by the Windows "compress" tool (SZDD), as the LZ functions expand them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// True when the bytes start with the SZDD signature.
ZR_VISIBLE bool IsSzdd(std::string_view bytes);

// Expands SZDD bytes into `out`. The output never grows past the length the header announces,
// and memory grows only as output is really produced. False for a damaged file (short header,
// data that ends before the announced length).
ZR_VISIBLE bool ExpandSzdd(std::string_view bytes, std::vector<uint8_t>* out);

// The same from the SZDD file open as `in` (read from its start) to `out` (written from its
// position on), a piece at a time: nothing of either is held whole, and the input is read only
// until the announced length is written. ERROR_SUCCESS, ERROR_INVALID_DATA for a damaged file, or
// the write's Windows error.
ZR_VISIBLE uint32_t ExpandSzddFile(int in, int out);

}  // namespace zr
