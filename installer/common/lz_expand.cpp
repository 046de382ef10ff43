#include "installer/common/lz_expand.h"

#include <cstring>

namespace zr::installer {
namespace {

constexpr uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kHeaderSize = 14;
constexpr size_t kWindowSize = 4096;
constexpr size_t kMaxOutput = 256u << 20;

}  // namespace

bool ExpandLz(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  out->clear();
  if (in.size() < sizeof(kMagic) || std::memcmp(in.data(), kMagic, sizeof(kMagic)) != 0) {
    *out = in;  // not compressed: copied as it is
    return true;
  }
  if (in.size() < kHeaderSize || in[8] != 'A')
    return false;
  const size_t length = in[10] | (in[11] << 8) | (in[12] << 16) | (static_cast<size_t>(in[13]) << 24);
  if (length > kMaxOutput)
    return false;
  out->reserve(length);
  uint8_t window[kWindowSize];
  std::memset(window, ' ', sizeof(window));
  size_t position = kWindowSize - 16;
  size_t at = kHeaderSize;
  while (at < in.size() && out->size() < length) {
    const uint8_t control = in[at++];
    for (int bit = 0; bit < 8 && at < in.size() && out->size() < length; ++bit) {
      if (control & (1 << bit)) {
        const uint8_t byte = in[at++];
        out->push_back(byte);
        window[position] = byte;
        position = (position + 1) % kWindowSize;
        continue;
      }
      if (at + 1 >= in.size())
        return false;
      size_t source = in[at] | ((in[at + 1] & 0xF0) << 4);
      const size_t count = (in[at + 1] & 0x0F) + 3;
      at += 2;
      for (size_t i = 0; i < count && out->size() < length; ++i) {
        const uint8_t byte = window[source];
        source = (source + 1) % kWindowSize;
        out->push_back(byte);
        window[position] = byte;
        position = (position + 1) % kWindowSize;
      }
    }
  }
  return out->size() == length;
}

}  // namespace zr::installer
