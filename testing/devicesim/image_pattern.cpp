/*
 * Computes the bytes of a test image from their offset alone, so a transfer can be produced or
 * checked in chunks of any size and order. A pattern is parsed from its text form, then filled
 * into the caller's buffer; nothing is kept between calls, and the same pattern and offset give
 * the same bytes.
 */
#include "testing/devicesim/image_pattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace zr::devicesim {
namespace {

// splitmix64: random access by offset, so any chunk can be made without the ones before it.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void ImagePattern::Fill(std::uint64_t offset, std::size_t size, unsigned char* out) const {
  switch (kind) {
    case Kind::kZero:
      std::memset(out, 0, size);
      return;
    case Kind::kCounter: {
      // Whole periods are copied from one table: the image path must not be what limits a transfer.
      static const auto period = [] {
        // Two periods long, so a copy of 251 bytes fits from any start: the largest, 250, ends at
        // index 500.
        std::array<unsigned char, 2 * 251> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
          bytes[i] = static_cast<unsigned char>(i % 251);
        return bytes;
      }();
      std::size_t at = static_cast<std::size_t>(offset % 251);
      while (size > 0) {
        // A full copy spans one whole period, so `at` stays right for the next round; only the
        // last copy is shorter.
        std::size_t n = std::min<std::size_t>(size, 251);
        std::memcpy(out, period.data() + at, n);
        out += n;
        size -= n;
      }
      return;
    }
    case Kind::kText: {
      // Without this, the modulo below would divide by zero.
      if (text.empty()) {
        std::memset(out, 0, size);
        return;
      }
      std::size_t at = static_cast<std::size_t>(offset % text.size());
      for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<unsigned char>(text[at]);
        if (++at == text.size())
          at = 0;
      }
      return;
    }
    case Kind::kRandom: {
      for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t position = offset + i;
        // Eight neighbouring positions share one word, lowest byte first: position 10 takes byte 2
        // of word 1, wherever the chunk starts.
        std::uint64_t word = Mix(seed ^ (position / 8));
        out[i] = static_cast<unsigned char>(word >> (8 * (position % 8)));
      }
      return;
    }
  }
}

std::string ImagePattern::Bytes(std::uint64_t offset, std::size_t size) const {
  std::string bytes(size, '\0');
  Fill(offset, size, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

bool ImagePatternFromText(const std::string& text, ImagePattern* pattern) {
  if (text == "counter") {
    pattern->kind = ImagePattern::Kind::kCounter;
  } else if (text == "zero") {
    pattern->kind = ImagePattern::Kind::kZero;
  } else if (text.rfind("text:", 0) == 0 && text.size() > 5) {
    pattern->kind = ImagePattern::Kind::kText;
    pattern->text = text.substr(5);
  } else if (text.rfind("random:", 0) == 0) {
    pattern->kind = ImagePattern::Kind::kRandom;
    const char* first = text.data() + 7;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, pattern->seed);
    // Rejects a missing seed, one too large for 64 bits and trailing characters. "random:12x" has
    // by then set the kind and seed 12, so the pattern counts only when true is returned.
    if (ec != std::errc() || end != last)
      return false;
  } else {
    return false;
  }
  return true;
}

}  // namespace zr::devicesim
