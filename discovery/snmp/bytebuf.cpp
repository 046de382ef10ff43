/*
 * Holds bytes in one block of exactly the current length and replaces that block on each change of
 * size. Assign and Rebuild fill the new block before Clear wipes and frees the old one, so the
 * source may lie inside the buffer itself, and a failed allocation leaves the old content in
 * place. An empty buffer has a null pointer and length 0.
 */
#include "discovery/snmp/bytebuf.h"

#include <cstring>
#include <utility>

#include "platform/crypto/secure_memory.h"

namespace zr::discovery {

BYTEBUF::~BYTEBUF() { Clear(); }

BYTEBUF::BYTEBUF(const BYTEBUF& other) { Assign(other.data_, other.length_); }

BYTEBUF& BYTEBUF::operator=(const BYTEBUF& other) {
  if (this != &other) {
    Assign(other.data_, other.length_);
  }
  return *this;
}

// Takes over the block, so no second copy of the bytes arises, and leaves the source empty.
BYTEBUF::BYTEBUF(BYTEBUF&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

BYTEBUF& BYTEBUF::operator=(BYTEBUF&& other) noexcept {
  // Without this test a self-move would wipe the content before taking it over.
  if (this != &other) {
    Clear();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

void BYTEBUF::Clear() {
  zr::crypto::SecureWipe(data_, static_cast<size_t>(length_));
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
}

void BYTEBUF::SetByte(uint8_t b) { Assign(&b, 1); }

void BYTEBUF::Assign(const uint8_t* data, int32_t n) {
  if (data == nullptr || n <= 0) {
    Clear();
    return;
  }
  uint8_t* block = new uint8_t[static_cast<size_t>(n)];
  std::memcpy(block, data, static_cast<size_t>(n));
  Clear();
  data_ = block;
  length_ = n;
}

void BYTEBUF::Rebuild(const uint8_t* head, int32_t head_length, const uint8_t* tail, int32_t tail_length) {
  // The callers pass a head or a tail of at least one byte, so the new block is never empty.
  const int32_t total = head_length + length_ + tail_length;
  uint8_t* block = new uint8_t[static_cast<size_t>(total)];
  if (head_length > 0) {
    std::memcpy(block, head, static_cast<size_t>(head_length));
  }
  if (length_ > 0) {
    std::memcpy(block + head_length, data_, static_cast<size_t>(length_));
  }
  if (tail_length > 0) {
    std::memcpy(block + head_length + length_, tail, static_cast<size_t>(tail_length));
  }
  Clear();
  data_ = block;
  length_ = total;
}

void BYTEBUF::Append(const uint8_t* data, int32_t n) {
  if (data != nullptr && n > 0) {
    Rebuild(nullptr, 0, data, n);
  }
}

void BYTEBUF::AppendByte(uint8_t b) { Rebuild(nullptr, 0, &b, 1); }

void BYTEBUF::PrependByte(uint8_t b) { Rebuild(&b, 1, nullptr, 0); }

void BYTEBUF::Prepend(const uint8_t* data, int32_t n) {
  if (data != nullptr && n > 0) {
    Rebuild(data, n, nullptr, 0);
  }
}

bool BYTEBUF::operator==(const BYTEBUF& other) const {
  // The length test keeps memcmp away from the null pointers of two empty buffers.
  return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}

}  // namespace zr::discovery
