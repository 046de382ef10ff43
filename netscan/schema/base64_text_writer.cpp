#include "netscan/schema/base64_text_writer.h"

#include <algorithm>
#include <cstddef>

#include "netscan/schema/base64_encoder.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

// Input bytes per block: a multiple of three, so only the last block is padded.
constexpr size_t kBlockBytes = 3 * 4096;

}  // namespace

int WriteBase64Text(struct soap* soap, const unsigned char* data, int size) {
  if (data == nullptr || size <= 0) {
    return SOAP_OK;
  }
  char text[Base64TextSize(kBlockBytes)];
  const size_t total = static_cast<size_t>(size);
  for (size_t at = 0; at < total; at += kBlockBytes) {
    const size_t count = EncodeBase64(data + at, std::min(kBlockBytes, total - at), text);
    if (soap_send_raw(soap, text, count) != SOAP_OK) {
      return soap->error;
    }
  }
  return SOAP_OK;
}

}  // namespace zr::schema
