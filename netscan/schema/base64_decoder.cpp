#include "netscan/schema/base64_decoder.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zr::schema {
namespace {

constexpr uint8_t kInvalid = 0xff;
constexpr uint8_t kBlank = 0xfe;
constexpr uint8_t kPad = 0xfd;
constexpr uint8_t kTagStart = 0xfc;

// Characters per vector block, and the bytes they give.
constexpr size_t kBlockText = 32;
constexpr size_t kBlockBytes = 24;

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kInvalid;
  }
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  for (const unsigned char blank : {' ', '\t', '\r', '\n'}) {
    table[blank] = kBlank;
  }
  table['='] = kPad;
  table['<'] = kTagStart;
  return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

#if defined(__x86_64__)

// Decodes whole blocks of 32 alphabet characters, 24 bytes each, and stops before the first block
// that holds anything else (blank, '=', '<', a stray byte), leaving it to the character loop.
// Returns the number of blocks decoded.
//
// Each character is classified by its two halves: the table of low halves and the table of high
// halves each give a set of bits, and a character is in the alphabet exactly when the two sets
// have no bit in common. The high half (with '/' told apart from '+') then picks the offset that
// turns the character into its 6-bit value; two multiply-adds join four values into 24 bits.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const unsigned char* text, size_t size,
                                                        unsigned char* out) {
  const __m256i low_classes = _mm256_setr_epi8(                                                        //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_classes = _mm256_setr_epi8(                                                       //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // By high half: '+' 19, '/' 16 (index 1), digits +4, 'A'..'Z' -65, 'a'..'z' -71.
  const __m256i offsets = _mm256_setr_epi8(                      //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i halves = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i join_pairs = _mm256_set1_epi32(0x01400140);    // a * 64 + b
  const __m256i join_quads = _mm256_set1_epi32(0x00011000);    // ab * 4096 + cd
  const __m256i order = _mm256_setr_epi8(                      //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  size_t blocks = 0;
  for (; size - blocks * kBlockText >= kBlockText; ++blocks) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + blocks * kBlockText));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), halves);
    const __m256i low = _mm256_and_si256(in, halves);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(low_classes, low), _mm256_shuffle_epi8(high_classes, high))) {
      break;
    }
    const __m256i pick = _mm256_add_epi8(_mm256_cmpeq_epi8(in, slash), high);
    const __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(offsets, pick));
    const __m256i words = _mm256_madd_epi16(_mm256_maddubs_epi16(values, join_pairs), join_quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, order), gather);
    unsigned char* write = out + blocks * kBlockBytes;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(write), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(write + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return blocks;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

#endif

size_t DecodeBlocks(const unsigned char* text, size_t size, unsigned char* out) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    return DecodeBlocksAvx2(text, size, out);
  }
#endif
  (void)text;
  (void)size;
  (void)out;
  return 0;
}

}  // namespace

Base64Decoder::Result Base64Decoder::DecodeScalar(const unsigned char* text, size_t size,
                                                  unsigned char* out) {
  unsigned char* write = out;
  size_t at = 0;
  for (; at < size; ++at) {
    const uint8_t value = kTable[text[at]];
    if (value < 64 && !padded_) {
      bits_ = bits_ << 6 | value;
      if (++held_ == 4) {
        write[0] = static_cast<unsigned char>(bits_ >> 16);
        write[1] = static_cast<unsigned char>(bits_ >> 8);
        write[2] = static_cast<unsigned char>(bits_);
        write += 3;
        bits_ = 0;
        held_ = 0;
      }
    } else if (value == kBlank) {
    } else if (value == kPad) {
      padded_ = true;
    } else {
      const Stop stop = value == kTagStart ? Stop::kTag : Stop::kInvalid;
      return {stop, at, static_cast<size_t>(write - out)};
    }
  }
  return {Stop::kEndOfText, at, static_cast<size_t>(write - out)};
}

Base64Decoder::Result Base64Decoder::Decode(const unsigned char* text, size_t size, unsigned char* out) {
  size_t read = 0;
  size_t written = 0;
  while (read < size) {
    if (held_ == 0 && !padded_) {
      const size_t blocks = DecodeBlocks(text + read, size - read, out + written);
      read += blocks * kBlockText;
      written += blocks * kBlockBytes;
      if (read == size) {
        break;
      }
    }
    // The characters a block could not take (or the rest of a group begun by them): one block's
    // worth, then as few as finish the group, so that blocks resume at a group's start.
    const size_t span = std::min(size - read, held_ == 0 ? kBlockText : size_t{4} - held_);
    const Result part = DecodeScalar(text + read, span, out + written);
    read += part.read;
    written += part.written;
    if (part.stop != Stop::kEndOfText) {
      return {part.stop, read, written};
    }
  }
  return {Stop::kEndOfText, read, written};
}

size_t Base64Decoder::Finish(unsigned char* out) {
  size_t count = 0;
  if (held_ == 2) {
    out[0] = static_cast<unsigned char>(bits_ >> 4);
    count = 1;
  } else if (held_ == 3) {
    out[0] = static_cast<unsigned char>(bits_ >> 10);
    out[1] = static_cast<unsigned char>(bits_ >> 2);
    count = 2;
  }
  bits_ = 0;
  held_ = 0;
  return count;
}

Base64Decoder::Result Base64Decoder::DecodePlainly(const unsigned char* text, size_t size,
                                                   unsigned char* out) {
  Base64Decoder decoder;
  Result result = decoder.DecodeScalar(text, size, out);
  if (result.stop != Stop::kInvalid) {
    result.written += decoder.Finish(out + result.written);
  }
  return result;
}

}  // namespace zr::schema
