// BYTEBUF: the growable byte buffer every BER encoding of the SNMPv3 path is done on. Each change
// allocates a block of exactly the new size (messages are a few hundred bytes). The bytes are
// wiped before a block is freed, since keys and passwords live in such buffers too.
#pragma once

#include <cstdint>

namespace zr::discovery {

class BYTEBUF {
 public:
  BYTEBUF() = default;
  BYTEBUF(const uint8_t* data, int32_t n) { Assign(data, n); }
  ~BYTEBUF();
  BYTEBUF(const BYTEBUF& other);
  BYTEBUF& operator=(const BYTEBUF& other);
  BYTEBUF(BYTEBUF&& other) noexcept;
  BYTEBUF& operator=(BYTEBUF&& other) noexcept;

  void Clear();
  void SetByte(uint8_t b);
  // Null data or n <= 0 leaves the buffer empty (Assign) or unchanged (Append, Prepend).
  void Assign(const uint8_t* data, int32_t n);
  void Append(const uint8_t* data, int32_t n);
  void AppendByte(uint8_t b);
  void PrependByte(uint8_t b);
  void Prepend(const uint8_t* data, int32_t n);
  void Append(const BYTEBUF& other) { Append(other.data(), other.length()); }

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  int32_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  bool operator==(const BYTEBUF& other) const;

 private:
  // Replaces the block with one of `length` bytes made of `head`, the old bytes and `tail`.
  void Rebuild(const uint8_t* head, int32_t head_length, const uint8_t* tail, int32_t tail_length);
  uint8_t* data_ = nullptr;
  int32_t length_ = 0;
};

}  // namespace zr::discovery
