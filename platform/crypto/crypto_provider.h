// The cryptographic service stand-in: a provider of the RSA full type with CryptoAPI's MD5 hash,
// hash-based key derivation and RC2 in CBC mode, as the strong and enhanced providers behave.
//
// A key derived from a hash takes its first bytes as key material: for RC2 the default length
// is 128 bits, with 128 effective bits, no salt, a zero initialisation vector and PKCS #5 padding,
// so data encrypted on Windows with the same phrase decrypts here. Failures return false (or
// null) and set the last error to the NTE_* number Windows gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/export.h"

namespace zr::crypto {

inline constexpr uint32_t kProvRsaFull = 1;
inline constexpr uint32_t kCryptVerifyContext = 0xF0000000;
inline constexpr uint32_t kCryptNewKeySet = 0x00000008;
inline constexpr uint32_t kCryptExportable = 0x00000001;
inline constexpr uint32_t kCalgMd5 = 0x00008003;
inline constexpr uint32_t kCalgRc2 = 0x00006602;

inline constexpr uint32_t kNteBadData = 0x80090005;
inline constexpr uint32_t kNteBadAlgid = 0x80090008;
inline constexpr uint32_t kNteBadFlags = 0x80090009;
inline constexpr uint32_t kNteBadHashState = 0x8009000C;
inline constexpr uint32_t kNteProvTypeNotDef = 0x80090017;
inline constexpr uint32_t kNteKeysetNotDef = 0x80090019;
inline constexpr uint32_t kNteFail = 0x80090020;

inline constexpr std::u16string_view kEnhancedProviderName =
    u"Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr std::u16string_view kStrongProviderName = u"Microsoft Strong Cryptographic Provider";

class CryptHash;

// CryptAcquireContext without a key container: an empty name is the default provider of the
// type; the strong and enhanced providers are known by name. Any other name: kNteKeysetNotDef;
// any other type: kNteProvTypeNotDef.
class ZR_VISIBLE CryptProvider {
 public:
  static std::unique_ptr<CryptProvider> Acquire(std::u16string_view provider_name, uint32_t type,
                                                uint32_t flags);
  ~CryptProvider();
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;

 private:
  CryptProvider() = default;
};

// CryptCreateHash / CryptHashData. Only MD5 (kNteBadAlgid otherwise). Once a key was derived from
// the hash it takes no more data (kNteBadHashState).
class ZR_VISIBLE CryptHash {
 public:
  static std::unique_ptr<CryptHash> Create(const CryptProvider& provider, uint32_t algorithm);
  ~CryptHash();
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;

  bool HashData(const uint8_t* data, size_t length);

 private:
  friend class CryptKey;
  struct State;
  explicit CryptHash(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// CryptDeriveKey / CryptEncrypt / CryptDecrypt for RC2. Only whole messages are handled: a call
// that is not final fails with ERROR_CALL_NOT_IMPLEMENTED. The key material is wiped on destruction.
class ZR_VISIBLE CryptKey {
 public:
  static std::unique_ptr<CryptKey> Derive(const CryptProvider& provider, uint32_t algorithm, CryptHash& hash,
                                          uint32_t flags);
  ~CryptKey();
  CryptKey(const CryptKey&) = delete;
  CryptKey& operator=(const CryptKey&) = delete;

  // Decrypts `*length` bytes in place and sets `*length` to the plain length. A length that is
  // not a whole number of blocks, or padding that does not check, fails with kNteBadData.
  bool Decrypt(bool final, uint8_t* data, uint32_t* length);
  // Encrypts `*length` bytes in place; the padded result needs up to 8 more bytes of `capacity`
  // (ERROR_MORE_DATA with `*length` set to the size needed otherwise).
  bool Encrypt(bool final, uint8_t* data, uint32_t* length, uint32_t capacity);

  uint32_t key_bits() const { return key_length_ * 8; }

 private:
  CryptKey() = default;
  bool Run(bool encrypt, uint8_t* data, uint32_t* length, uint32_t capacity);
  uint8_t key_[16] = {};
  uint32_t key_length_ = 0;
};

}  // namespace zr::crypto
