// The cryptographic service stand-in: a provider of the RSA full type with CryptoAPI's MD5 and
// SHA-1 hashes, HMAC over an imported key, hash-based key derivation (RC2 and RC4), plain-text key
// blobs (DES, and raw HMAC keys) and named key containers, as the base, strong and enhanced
// providers behave.
//
// A key derived from a hash takes its first bytes as key material: for RC2 the default length
// is 128 bits, with 128 effective bits, no salt, a zero initialisation vector and PKCS #5 padding,
// so data encrypted on Windows with the same phrase decrypts here; RC4 keys are 128 bits. Failures
// return false (or null) and set the last error to the NTE_* number Windows gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr::crypto {

inline constexpr uint32_t kProvRsaFull = 1;
inline constexpr uint32_t kCryptVerifyContext = 0xF0000000;
inline constexpr uint32_t kCryptNewKeySet = 0x00000008;
inline constexpr uint32_t kCryptDeleteKeySet = 0x00000010;
inline constexpr uint32_t kCryptExportable = 0x00000001;
inline constexpr uint32_t kCryptIpsecHmacKey = 0x00000100;

inline constexpr uint32_t kCalgMd5 = 0x00008003;
inline constexpr uint32_t kCalgSha1 = 0x00008004;
inline constexpr uint32_t kCalgHmac = 0x00008009;
inline constexpr uint32_t kCalgRc2 = 0x00006602;
inline constexpr uint32_t kCalgDes = 0x00006601;
inline constexpr uint32_t kCalgRc4 = 0x00006801;

// Plain-text key blob: type 8, version 2, two reserved bytes, the algorithm (little-endian), the
// key length in bytes (little-endian), then the key bytes.
inline constexpr uint8_t kPlainTextKeyBlob = 8;
inline constexpr uint8_t kCurBlobVersion = 2;
inline constexpr size_t kKeyBlobHeaderSize = 12;

inline constexpr uint32_t kNteBadKey = 0x80090003;
inline constexpr uint32_t kNteBadLen = 0x80090004;
inline constexpr uint32_t kNteBadData = 0x80090005;
inline constexpr uint32_t kNteBadVer = 0x80090007;
inline constexpr uint32_t kNteBadAlgid = 0x80090008;
inline constexpr uint32_t kNteBadFlags = 0x80090009;
inline constexpr uint32_t kNteBadType = 0x8009000A;
inline constexpr uint32_t kNteBadHashState = 0x8009000C;
inline constexpr uint32_t kNteExists = 0x8009000F;
inline constexpr uint32_t kNteBadKeyset = 0x80090016;
inline constexpr uint32_t kNteProvTypeNotDef = 0x80090017;
inline constexpr uint32_t kNteKeysetNotDef = 0x80090019;
inline constexpr uint32_t kNteFail = 0x80090020;

inline constexpr std::u16string_view kBaseProviderName = u"Microsoft Base Cryptographic Provider v1.0";
inline constexpr std::u16string_view kEnhancedProviderName =
    u"Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr std::u16string_view kStrongProviderName = u"Microsoft Strong Cryptographic Provider";

class CryptHash;
class CryptKey;

// CryptAcquireContext. An empty provider name is the default provider of the type; the base,
// strong and enhanced providers are known by name. Any other name: kNteKeysetNotDef; any other
// type: kNteProvTypeNotDef.
class ZR_VISIBLE CryptProvider {
 public:
  // Without a key container (the container flags are accepted and change nothing).
  static std::unique_ptr<CryptProvider> Acquire(std::u16string_view provider_name, uint32_t type,
                                                uint32_t flags);
  // With the named key container of the current user, kept under the machine root's roaming
  // application data. kCryptNewKeySet creates it (kNteExists when it is there), kCryptDeleteKeySet
  // removes it (null is returned also on success, as Windows does), no flag opens it
  // (kNteBadKeyset when missing). kCryptVerifyContext ignores the container. A name holding a path
  // separator, or "." or "..", is kNteBadKeyset. In a profile of another user's (a program elevated
  // for them), the container and the folders on its way are reached, made and removed with that
  // user's own file-system identity, where the run may take it: what is made there is theirs, and
  // nothing is made where they could not make it.
  static std::unique_ptr<CryptProvider> AcquireContainer(std::u16string_view container,
                                                         std::u16string_view provider_name, uint32_t type,
                                                         uint32_t flags);
  ~CryptProvider();
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;

 private:
  CryptProvider() = default;
};

// CryptCreateHash / CryptHashData / CryptGetHashParam(HP_HASHVAL). MD5 and SHA-1, or HMAC over a
// key imported for it. Once the value was read or a key was derived the hash takes no more data
// (kNteBadHashState).
class ZR_VISIBLE CryptHash {
 public:
  static std::unique_ptr<CryptHash> Create(const CryptProvider& provider, uint32_t algorithm);
  // CALG_HMAC on `key` (imported with kCryptIpsecHmacKey, else kNteBadKey) with HMAC_INFO naming
  // `hash_algorithm` (MD5 or SHA-1, else kNteBadAlgid).
  static std::unique_ptr<CryptHash> CreateHmac(const CryptProvider& provider, const CryptKey& key,
                                               uint32_t hash_algorithm);
  ~CryptHash();
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;

  bool HashData(const uint8_t* data, size_t length);
  // Writes the value (16 bytes for MD5, 20 for SHA-1) and sets `*length`; a null `value` only
  // asks for the size; a smaller `*length` gives ERROR_MORE_DATA with the size set.
  bool GetHashValue(uint8_t* value, uint32_t* length);

 private:
  friend class CryptKey;
  struct State;
  explicit CryptHash(std::unique_ptr<State> state);
  bool Finish();
  std::unique_ptr<State> state_;
};

// CryptDeriveKey / CryptImportKey / CryptSetKeyParam(KP_IV) / CryptEncrypt / CryptDecrypt.
// RC2 and RC4 handle whole messages only: a call that is not final fails with
// ERROR_CALL_NOT_IMPLEMENTED. DES also takes non-final calls of whole blocks, which chain from one
// call to the next and touch no padding. The key material is wiped on destruction.
class ZR_VISIBLE CryptKey {
 public:
  // RC2 or RC4 of 128 bits (flags' upper 16 bits 0 or 128) from the hash value.
  static std::unique_ptr<CryptKey> Derive(const CryptProvider& provider, uint32_t algorithm, CryptHash& hash,
                                          uint32_t flags);
  // A plain-text key blob: DES (8 key bytes), RC2 of 5 to 16 bytes, or with kCryptIpsecHmacKey an
  // RC2 blob of any length up to 1024 bytes that only HMAC hashes use.
  static std::unique_ptr<CryptKey> Import(const CryptProvider& provider, const uint8_t* blob, size_t length,
                                          uint32_t flags);
  ~CryptKey();
  CryptKey(const CryptKey&) = delete;
  CryptKey& operator=(const CryptKey&) = delete;

  // KP_IV: the 8-byte initialisation vector of a block cipher (zero until set).
  bool SetIv(const uint8_t* iv, size_t length);

  // Decrypts `*length` bytes in place and sets `*length` to the plain length. A final call of a
  // block cipher checks and removes the padding (kNteBadData when it does not check); a length
  // that is not a whole number of blocks fails with kNteBadData.
  bool Decrypt(bool final, uint8_t* data, uint32_t* length);
  // Encrypts `*length` bytes in place; a final block-cipher call pads, needing up to 8 more bytes
  // of `capacity` (ERROR_MORE_DATA with `*length` set to the size needed otherwise).
  bool Encrypt(bool final, uint8_t* data, uint32_t* length, uint32_t capacity);

  uint32_t key_bits() const { return static_cast<uint32_t>(key_.size() * 8); }
  uint32_t algorithm() const { return algorithm_; }

 private:
  friend class CryptHash;
  CryptKey() = default;
  bool Run(bool encrypt, bool final, uint8_t* data, uint32_t* length);
  uint32_t algorithm_ = 0;
  bool hmac_only_ = false;
  std::vector<uint8_t> key_;
  uint8_t iv_[8] = {};
  uint8_t chain_[8] = {};  // the running CBC vector between non-final calls
};

// AES-128 in CFB mode with a 128-bit feedback, over `length` bytes (no padding, so the output has
// the input's length). `out` may equal `in`. False when the cipher is unavailable.
ZR_VISIBLE bool Aes128Cfb128(bool encrypt, const uint8_t key[16], const uint8_t iv[16], const uint8_t* in,
                             uint8_t* out, size_t length);

}  // namespace zr::crypto
