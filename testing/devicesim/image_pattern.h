#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::devicesim {

// The bytes of the scanned image, computed from their offset so that no image is held in memory whole.
struct ImagePattern {
  enum class Kind {
    kCounter,  // byte i is i mod 251: a prime period, so a lost, doubled or shifted chunk shows
    kZero,     // all zero bytes
    kText,     // `text` repeated
    kRandom,   // a xorshift stream from `seed`
  };
  Kind kind = Kind::kCounter;
  std::string text;
  std::uint64_t seed = 1;

  // Writes bytes [offset, offset + size) of the image into `out`.
  void Fill(std::uint64_t offset, std::size_t size, unsigned char* out) const;
  // The whole image of `size` bytes, for tests that compare what arrived.
  std::string Bytes(std::uint64_t offset, std::size_t size) const;
};

// "counter", "zero", "text:<text>", "random:<seed>".
bool ImagePatternFromText(const std::string& text, ImagePattern* pattern);

}  // namespace zr::devicesim
