// Takes a fuzz input apart front to back: numbers, byte runs and UTF-16 texts. Once the input is
// used up every take gives zeros or nothing, so a target never reads past it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zr::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  size_t left() const { return left_; }

  template <typename T>
  T Take() {
    T value{};
    const size_t count = std::min(sizeof(T), left_);
    if (count > 0)
      std::memcpy(&value, data_, count);
    Skip(count);
    return value;
  }

  // Up to `count` bytes.
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, left_);
    if (count == 0)
      return {};
    std::vector<uint8_t> bytes(data_, data_ + count);
    Skip(count);
    return bytes;
  }

  // A run whose length (up to `limit`) comes first as two bytes.
  std::vector<uint8_t> Run(size_t limit) { return Bytes(std::min<size_t>(Take<uint16_t>(), limit)); }

  // A UTF-16 text of up to `limit` units taken from a run, any unit allowed.
  std::u16string Text(size_t limit) {
    const std::vector<uint8_t> bytes = Run(limit * 2);
    std::u16string text(bytes.size() / 2, u'\0');
    if (!text.empty())
      std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
  }

  // The rest.
  std::vector<uint8_t> Rest() { return Bytes(left_); }

 private:
  void Skip(size_t count) {
    data_ += count;
    left_ -= count;
  }

  const uint8_t* data_;
  size_t left_;
};

}  // namespace zr::fuzz
