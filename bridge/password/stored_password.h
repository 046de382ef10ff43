// Decryption of the stored passwords the host hands over: Base64 text of the password's bytes,
// encrypted with RC2 under a key derived from the MD5 hash of the pass phrase setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oramektwain {

// Decrypts `length` bytes of Base64 text. True with the plain bytes in `result` and their count
// in `*result_length` when the count is smaller than `capacity`; when it is not, `*result_length`
// is the count and the result false. Any other failure (no pass phrase setting, no provider, text
// that is not ciphertext under the key) gives false.
bool DecryptPassword(const char* text, uint32_t length, uint8_t* result, uint32_t capacity,
                     uint32_t* result_length);

// The wide form used by the network road: the empty text for an empty or over-long (more than 256
// characters) input and on any failure; the plain bytes up to their first zero byte as UTF-8.
std::u16string DecryptPasswordW(std::u16string_view text);

// Overwrites a secret in place before its memory is given back.
void WipeSecret(std::string& secret);
void WipeSecret(std::u16string& secret);

}  // namespace oramektwain
