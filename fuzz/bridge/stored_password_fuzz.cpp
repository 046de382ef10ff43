// The host's stored passwords through the Base64 codec and the decryption: no crash, no read or
// write outside the buffers, a result that always fits, and Base64 that reads back what it wrote.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/password/base64.h"
#include "bridge/password/stored_password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = setenv("ZR_ACQBRIDGE_CONFIG", ZR_ACQBRIDGE_INI, 1) == 0;
  (void)configured;
  const std::string text(reinterpret_cast<const char*>(data), size);

  oramektwain::CBase64 codec;
  codec.Decode(text.data(), static_cast<uint32_t>(text.size()));
  codec.Encode(data, static_cast<uint32_t>(size));
  oramektwain::CBase64 back;
  back.Decode(codec.Text());
  uint8_t* decoded = nullptr;
  if (back.GetBinary(&decoded) < size || (size != 0 && std::memcmp(decoded, data, size) != 0)) {
    std::abort();
  }

  uint8_t result[140];
  uint32_t length = 0;
  if (oramektwain::DecryptPassword(text.c_str(), static_cast<uint32_t>(text.size()), result, sizeof(result),
                                   &length) &&
      length >= sizeof(result)) {
    std::abort();
  }
  std::u16string wide(text.begin(), text.end());
  (void)oramektwain::DecryptPasswordW(wide);
  return 0;
}
