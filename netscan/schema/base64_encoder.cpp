#include "netscan/schema/base64_encoder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zr::schema {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes per vector block, and the characters they give.
constexpr size_t kBlockBytes = 24;
constexpr size_t kBlockText = 32;
// The block's second half is loaded as 16 bytes from its 12th: the input must reach that far.
constexpr size_t kBlockLoad = 28;

#if defined(__x86_64__)

// Encodes whole blocks of 24 bytes, 32 characters each, as long as a block's loads stay inside
// `data`; returns the number of blocks encoded.
//
// Each 128-bit lane takes 12 bytes. Every group of three bytes a, b, c is spread over a 32-bit word
// as b, a, c, b, so that each of its four 6-bit values can be moved to a byte of its own by a
// multiply (the high two with a high-half multiply, the low two with a low-half one). A value is
// turned into its character by adding an offset picked by its range: 0..25 'A', 26..51 'a' - 26,
// 52..61 '0' - 52, 62 '+' - 62, 63 '/' - 63.
__attribute__((target("avx2"))) size_t EncodeBlocksAvx2(const unsigned char* data, size_t size, char* text) {
  const __m256i spread = _mm256_setr_epi8(                   //
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,     //
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i high_fields = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i high_shifts = _mm256_set1_epi32(0x04000040);
  const __m256i low_fields = _mm256_set1_epi32(0x003f03f0);
  const __m256i low_shifts = _mm256_set1_epi32(0x01000010);
  const __m256i offsets = _mm256_setr_epi8(                                                            //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,  //
      '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,                                                          //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,  //
      '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  const __m256i last_lower = _mm256_set1_epi8(51);
  const __m256i upper_end = _mm256_set1_epi8(26);
  const __m256i upper_pick = _mm256_set1_epi8(13);

  size_t blocks = 0;
  for (; size - blocks * kBlockBytes >= kBlockLoad; ++blocks) {
    const unsigned char* in = data + blocks * kBlockBytes;
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    const __m256i words = _mm256_shuffle_epi8(bytes, spread);
    const __m256i values =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(words, high_fields), high_shifts),
                        _mm256_mullo_epi16(_mm256_and_si256(words, low_fields), low_shifts));
    // 0..51 become 0, 52..63 become 1..12; then 0..25 become 13 (the upper case letters).
    __m256i pick = _mm256_subs_epu8(values, last_lower);
    pick = _mm256_or_si256(pick, _mm256_and_si256(_mm256_cmpgt_epi8(upper_end, values), upper_pick));
    const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, pick));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + blocks * kBlockText), chars);
  }
  return blocks;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

#endif

size_t EncodeBlocks(const unsigned char* data, size_t size, char* text) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    return EncodeBlocksAvx2(data, size, text);
  }
#endif
  (void)data;
  (void)size;
  (void)text;
  return 0;
}

}  // namespace

size_t EncodeBase64Plainly(const unsigned char* data, size_t size, char* text) {
  char* out = text;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned bits = static_cast<unsigned>(data[i]) << 16 | static_cast<unsigned>(data[i + 1]) << 8 | data[i + 2];
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 63];
    out[2] = kAlphabet[bits >> 6 & 63];
    out[3] = kAlphabet[bits & 63];
    out += 4;
  }
  if (i < size) {
    const bool two = i + 2 == size;
    const unsigned bits = static_cast<unsigned>(data[i]) << 16 | (two ? static_cast<unsigned>(data[i + 1]) << 8 : 0u);
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 63];
    out[2] = two ? kAlphabet[bits >> 6 & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return static_cast<size_t>(out - text);
}

size_t EncodeBase64(const unsigned char* data, size_t size, char* text) {
  const size_t blocks = EncodeBlocks(data, size, text);
  const size_t done = blocks * kBlockBytes;
  return blocks * kBlockText + EncodeBase64Plainly(data + done, size - done, text + blocks * kBlockText);
}

}  // namespace zr::schema
