// The login password cipher the device expects. The device decides the form through the security
// level it reports: 0 selects three-key triple DES (ECB), any other value AES-256-CBC with a zero
// IV and a prefix carrying that level. Keys come from the user name and one of the two key texts
// (cipher_key_texts.h). This keeps the password off the wire in clear, but anyone holding the key
// texts can reverse it: it is an obfuscation the protocol imposes, not protection. Prefer HTTPS.
//
// Results are standard base64 (with "=" padding). Every intermediate buffer is wiped.
#pragma once

#include <cstdint>
#include <string_view>

#include "netscan/api/cipher/cipher_key_texts.h"
#include "netscan/api/cipher/secret_text.h"

namespace orameksulve {

// Limits of the cipher itself (the login checks are stricter).
constexpr size_t kCipherMaxUserName = 2310;
constexpr size_t kCipherMaxPassword = 384;
// Size of the output buffer of the original interface, NUL included; every output fits.
constexpr size_t kCipherOutputSize = 3852;
// Length of the AES form's prefix: three random 16-bit values, seconds, milliseconds, level.
constexpr size_t kAesPrefixSize = 18;

// Triple-DES form. Returns the length of the base64 text in *out, or a negative number when the
// user name or password is outside its limits (both must be at least one byte) or the cipher fails.
int EncryptLoginPassword(std::string_view user_name, std::string_view password, const SecretText& key_text,
                         SecretText* out);

// AES form with `security_level` in its prefix. Same results as above.
int EncryptLoginPasswordAes(std::string_view user_name, std::string_view password, int32_t security_level,
                            const SecretText& key_text, SecretText* out);

// The device side: reverse the two forms. False when the text is not valid base64, the padding is
// wrong or the key does not match. The AES form also gives the security level from the prefix.
bool DecryptLoginPassword(std::string_view user_name, std::string_view cipher_text,
                          const SecretText& key_text, SecretText* password);
bool DecryptLoginPasswordAes(std::string_view user_name, std::string_view cipher_text,
                             const SecretText& key_text, SecretText* password, int32_t* security_level);

}  // namespace orameksulve
