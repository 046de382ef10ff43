// Encodes bytes as padded base64 text. Runs of 24 bytes are encoded 32 characters at a time with
// vector instructions where the processor has them; the text is the same either way.
#pragma once

#include <cstddef>

namespace zr::schema {

// Characters the text of `size` bytes takes: 4 for every started group of 3.
constexpr size_t Base64TextSize(size_t size) {
  return (size + 2) / 3 * 4;
}

// Writes the padded base64 text of `data[0, size)` to `text`, which has room for
// Base64TextSize(size) characters; returns their count.
size_t EncodeBase64(const unsigned char* data, size_t size, char* text);

// The same without vector instructions: the reference the fast path is checked against.
size_t EncodeBase64Plainly(const unsigned char* data, size_t size, char* text);

}  // namespace zr::schema
