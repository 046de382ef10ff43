/*
 * Converts between bytes and Base64 text in two buffers that the codec owns and uses again for
 * later calls. Encode and Decode each keep a copy of their input in one buffer and build the
 * result in the other, so after either call both sides can be read. Reserve clears a buffer before
 * it is filled, hence the input must not point into the codec's own buffers. The pointers handed
 * out stay usable until a later call fills or replaces the buffer.
 */
#include "bridge/password/base64.h"

#include <array>
#include <cstring>

namespace oramektwain {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 254;
constexpr uint8_t kPadding = 255;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) {
    value = kNotInAlphabet;
  }
  for (uint8_t i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
  table['='] = kPadding;
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

void Wipe(uint8_t* buffer, uint32_t capacity) {
  if (buffer != nullptr) {
    explicit_bzero(buffer, capacity);
  }
}

}  // namespace

CBase64::~CBase64() {
  Wipe(binary_.get(), binary_capacity_);
  Wipe(text_.get(), text_capacity_);
}

// Grows in whole 4 KiB blocks, always at least one byte more than asked, so the used part is
// followed by a zero byte.
void CBase64::Reserve(std::unique_ptr<uint8_t[]>& buffer, uint32_t& capacity, uint32_t& length, uint32_t n) {
  if (capacity < n || buffer == nullptr) {
    // Growing does not carry the old contents over; they are wiped before the memory is freed.
    Wipe(buffer.get(), capacity);
    capacity = (n / 4096 + 1) * 4096;
    buffer = std::make_unique<uint8_t[]>(capacity);
  }
  std::memset(buffer.get(), 0, capacity);
  length = 0;
}

void CBase64::Encode(const char* text) {
  if (text != nullptr) {
    Encode(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  }
}

void CBase64::Encode(const uint8_t* data, uint32_t length) {
  Reserve(binary_, binary_capacity_, binary_length_, length);
  if (length != 0) {
    std::memcpy(binary_.get(), data, length);
  }
  binary_length_ = length;
  // A started group of three bytes needs four characters, so twice the length is enough from two
  // bytes on: 4 bytes need 8. A single byte needs 4, not 2, which the smallest block covers.
  Reserve(text_, text_capacity_, text_length_, 2 * length);
  uint32_t i = 0;
  for (; i + 3 <= length; i += 3) {
    EncodeGroup(binary_.get() + i, text_.get() + text_length_);
    text_length_ += 4;
  }
  const uint32_t rest = length - i;
  if (rest != 0) {
    // The missing bytes are zero for the arithmetic, and the characters they produce are
    // overwritten with '='. One byte 0x41 gives "QQ==".
    const uint8_t group[3] = {binary_[i], rest == 2 ? binary_[i + 1] : uint8_t{0}, 0};
    uint8_t* out = text_.get() + text_length_;
    EncodeGroup(group, out);
    out[3] = '=';
    if (rest == 1) {
      out[2] = '=';
    }
    text_length_ += 4;
  }
}

void CBase64::Decode(const char* text) {
  if (text != nullptr) {
    Decode(text, static_cast<uint32_t>(std::strlen(text)));
  }
}

void CBase64::Decode(const char* text, uint32_t length) {
  CopyText(text, length);
  Reserve(binary_, binary_capacity_, binary_length_, length);
  uint32_t i = 0;
  for (; i + 4 <= text_length_; i += 4) {
    uint8_t values[4];
    for (int k = 0; k < 4; ++k) {
      values[k] = kDecodeTable[text_[i + k]];
    }
    // Only the last two places are treated this way; '=' in the first two keeps its table value.
    for (int k = 2; k < 4; ++k) {
      if (values[k] == kPadding) {
        values[k] = 0;
      }
    }
    DecodeGroup(values, binary_.get() + binary_length_);
    binary_length_ += 3;
  }
  const uint32_t rest = text_length_ - i;
  if (rest != 0) {
    uint8_t values[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < rest; ++k) {
      const uint8_t value = kDecodeTable[text_[i + k]];
      values[k] = value == kPadding ? 0 : value;
    }
    // Three bytes are written but only `rest` are counted: "Q" writes 0x40, 0, 0 and adds one.
    DecodeGroup(values, binary_.get() + binary_length_);
    binary_length_ += rest;
  }
}

uint32_t CBase64::GetBinary(uint8_t** data) const {
  if (data != nullptr) {
    *data = binary_.get();
  }
  return binary_length_;
}

void CBase64::CopyText(const char* text, uint32_t length) {
  Reserve(text_, text_capacity_, text_length_, length);
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (!IsWhiteSpace(c)) {
      text_[text_length_++] = c;
    }
  }
}

void CBase64::EncodeGroup(const uint8_t* in, uint8_t* out) const {
  // "ABC" is 0x414243, cut into the values 16, 20, 9 and 3, which is "QUJD".
  const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  for (int k = 0; k < 4; ++k) {
    out[k] = static_cast<uint8_t>(kAlphabet[(bits >> (18 - 6 * k)) & 63]);
  }
}

void CBase64::DecodeGroup(const uint8_t* v, uint8_t* out) const {
  // The values 16, 20, 9, 3 give 65, 66, 67. The casts drop the bits that belong to the byte
  // before.
  out[0] = static_cast<uint8_t>((v[0] << 2) | ((v[1] >> 4) & 3));
  out[1] = static_cast<uint8_t>((v[1] << 4) | ((v[2] >> 2) & 15));
  out[2] = static_cast<uint8_t>((v[2] << 6) | (v[3] & 63));
}

}  // namespace oramektwain
