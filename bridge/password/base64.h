// CBase64: the Base64 codec of the stored passwords (RFC 4648 alphabet, no line breaks).
//
// Decoding is lenient in the way the host's stored texts rely on: white space (bytes 7..13 and
// 32) is skipped, '=' in the third or fourth place of a group counts as zero bits, a short final
// group still yields three bytes of which as many count as it had characters, and characters
// outside the alphabet go into the arithmetic with their table value (254; 255 for '=') instead
// of being reported. Both buffers are wiped when the codec is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace oramektwain {

class CBase64 {
 public:
  CBase64() = default;
  virtual ~CBase64();
  CBase64(const CBase64&) = delete;
  CBase64& operator=(const CBase64&) = delete;

  // Encodes a zero-terminated byte string (nothing for null) or a buffer of `length` bytes.
  virtual void Encode(const char* text);
  virtual void Encode(const uint8_t* data, uint32_t length);
  // Decodes a zero-terminated text (nothing for null) or `length` text bytes.
  virtual void Decode(const char* text);
  virtual void Decode(const char* text, uint32_t length);

  // The binary buffer (through `data`) and its used length.
  virtual uint32_t GetBinary(uint8_t** data) const;
  virtual uint8_t* Binary() const { return binary_.get(); }
  // The text buffer: always followed by zero bytes, so it reads as a zero-terminated string.
  virtual const char* Text() const { return reinterpret_cast<const char*>(text_.get()); }
  uint32_t text_length() const { return text_length_; }

 private:
  static void Reserve(std::unique_ptr<uint8_t[]>& buffer, uint32_t& capacity, uint32_t& length, uint32_t n);
  void CopyText(const char* text, uint32_t length);
  void EncodeGroup(const uint8_t* in, uint8_t* out) const;
  void DecodeGroup(const uint8_t* values, uint8_t* out) const;
  static bool IsWhiteSpace(uint8_t c) { return (c >= 7 && c <= 13) || c == 32; }

  std::unique_ptr<uint8_t[]> binary_;
  std::unique_ptr<uint8_t[]> text_;
  uint32_t binary_capacity_ = 0;
  uint32_t text_capacity_ = 0;
  uint32_t binary_length_ = 0;
  uint32_t text_length_ = 0;
};

}  // namespace oramektwain
