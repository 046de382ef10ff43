// A compressed (SZDD) file over any bytes, expanded as the installer's copies and version reads
// expand it: a file without the signature comes back as it is; a compressed one either fails or
// gives exactly the length its header announces, never more.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "installer/common/lz_expand.h"
#include "platform/setupapi/lz_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> out = {1, 2, 3};
  const bool ok = zr::installer::ExpandLz(in, &out);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!zr::IsSzdd(bytes)) {
    if (!ok || out != in) std::abort();
    return 0;
  }
  if (!ok) {
    if (!out.empty()) std::abort();  // a damaged file leaves nothing half expanded
    return 0;
  }
  // The announced length sits after the signature, the mode byte and the missing character.
  uint32_t announced = 0;
  if (size >= 14)
    for (int i = 0; i < 4; ++i) announced |= static_cast<uint32_t>(data[10 + i]) << (8 * i);
  if (size < 14 || out.size() != announced) std::abort();
  return 0;
}
