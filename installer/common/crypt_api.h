// CryptAPI: the thin wrapper over the crypto provider that devprobe (digests, HMACs, DES for
// SNMPv3) and selfextract (a pass phrase's RC4 key, SHA-1 checks) build in. Every member opens and
// releases its own provider handles; failures are logged and reported by the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/crypto/crypto_provider.h"

namespace zr::installer {

class CryptAPI {
 public:
  // The key container the self-extractor opens for its pass-phrase key.
  static constexpr std::u16string_view kContainerName = u"UanorWMCTlaydrfin";

  CryptAPI();
  // With the pass phrase that Decrypt derives its key from; the caller decides where it lives. The
  // copy held here is wiped on destruction.
  explicit CryptAPI(std::string_view pass_phrase);
  ~CryptAPI();
  CryptAPI(const CryptAPI&) = delete;
  CryptAPI& operator=(const CryptAPI&) = delete;

  // Digests into `output` (20 and 16 bytes): 0 on success, 1 on failure.
  int Sha1(const uint8_t* data, size_t length, uint8_t* output);
  int Md5(const uint8_t* data, size_t length, uint8_t* output);
  // HMACs into `output` (16 and 20 bytes): non-zero on success, 0 on failure.
  int HmacMd5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length, uint8_t* output);
  int HmacSha1(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length, uint8_t* output);
  // Single-DES (8 key bytes) encryption of `length` bytes with a zero vector, the first `length`
  // bytes of the padded result to `output`: for one 8-byte block its plain DES encryption.
  int DesEncryptBlock(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length, uint8_t* output);
  // DES-CBC decryption of whole blocks with `iv` (8 bytes); no padding is removed. On failure
  // `output` is left as it was. Non-zero on success.
  int DesDecrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length, const uint8_t* iv,
                 uint8_t* output);

  // The self-extractor's steps: the named container (created when missing), the MD5 hash of a text
  // (without its terminator), an RC4 key of 128 bits from it. Null on failure.
  std::unique_ptr<zr::crypto::CryptProvider> AcquireContext(std::u16string_view container);
  std::unique_ptr<zr::crypto::CryptHash> HashData(const zr::crypto::CryptProvider& provider, std::string_view text);
  std::unique_ptr<zr::crypto::CryptKey> DeriveKey(const zr::crypto::CryptProvider& provider,
                                                  zr::crypto::CryptHash& hash);
  // Decrypts `*length` bytes in place with the pass phrase's key; false without a pass phrase.
  bool Decrypt(uint8_t* buffer, uint32_t* length);
  // True when the two 20-byte digests are equal (compared in constant time).
  bool CompareDigest(const uint8_t* a, const uint8_t* b);

 private:
  int Digest(uint32_t algorithm, const uint8_t* data, size_t length, uint8_t* output, uint32_t size);
  int Hmac(uint32_t algorithm, const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
           uint8_t* output, uint32_t size);
  std::unique_ptr<zr::crypto::CryptKey> ImportDesKey(const zr::crypto::CryptProvider& provider, const uint8_t* key,
                                                     size_t key_length);
  std::string pass_phrase_;
};

}  // namespace zr::installer
