#include "installer/common/lz_expand.h"

#include <string_view>

#include "platform/setupapi/lz_expand.h"

namespace zr::installer {

bool ExpandLz(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
  if (!IsSzdd(bytes)) {
    *out = in;  // not compressed: copied as it is
    return true;
  }
  return ExpandSzdd(bytes, out);
}

}  // namespace zr::installer
