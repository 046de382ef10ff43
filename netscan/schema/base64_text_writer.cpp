#include "netscan/schema/base64_text_writer.h"

#include <algorithm>
#include <cstddef>

#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Input bytes per block: a multiple of three, so only the last block is padded.
constexpr size_t kBlockBytes = 3 * 4096;

// Encodes `size` bytes into `text` (room for 4 characters per started group of 3); returns the count.
size_t Encode(const unsigned char* data, size_t size, char* text) {
  char* out = text;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned bits = static_cast<unsigned>(data[i]) << 16 | static_cast<unsigned>(data[i + 1]) << 8 | data[i + 2];
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 63];
    out[2] = kAlphabet[bits >> 6 & 63];
    out[3] = kAlphabet[bits & 63];
    out += 4;
  }
  if (i < size) {
    const bool two = i + 2 == size;
    const unsigned bits = static_cast<unsigned>(data[i]) << 16 | (two ? static_cast<unsigned>(data[i + 1]) << 8 : 0u);
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 63];
    out[2] = two ? kAlphabet[bits >> 6 & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return static_cast<size_t>(out - text);
}

}  // namespace

int WriteBase64Text(struct soap* soap, const unsigned char* data, int size) {
  if (data == nullptr || size <= 0) {
    return SOAP_OK;
  }
  char text[kBlockBytes / 3 * 4];
  const size_t total = static_cast<size_t>(size);
  for (size_t at = 0; at < total; at += kBlockBytes) {
    const size_t count = Encode(data + at, std::min(kBlockBytes, total - at), text);
    if (soap_send_raw(soap, text, count) != SOAP_OK) {
      return soap->error;
    }
  }
  return SOAP_OK;
}

}  // namespace zr::schema
