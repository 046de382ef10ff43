// The cryptographic service stand-in on OpenSSL 3, in the one library context of
// openssl_context.h.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/crypto/openssl_context.h"

namespace zr::crypto {
namespace {

// RC2 and DES both work on 8-byte blocks, which is also the most that padding can add.
constexpr uint32_t kBlockSize = 8;
// 16 bytes are 128 bits: an MD5 value is used whole, while a SHA-1 value of 20 bytes loses its
// last 4.
constexpr uint32_t kDerivedKeyLength = 16;
constexpr size_t kMaxHmacKeyLength = 1024;
// OpenSSL takes lengths as int: one call handles at most this much, padding included.
constexpr uint64_t kMaxCipherBytes = INT32_MAX - kBlockSize;

template <typename T>
T Fail(uint32_t error, T result) {
  SetLastError(error);
  return result;
}

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Null stands both for an unknown algorithm and for a digest the library context could not supply,
// so callers must test the result.
const EVP_MD* DigestOf(uint32_t algorithm) {
  switch (algorithm) {
    case kCalgMd5:
      return Context().md5();
    case kCalgSha1:
      return Context().sha1();
    default:
      return nullptr;
  }
}

// RC4 is a stream cipher: it takes any length and has neither an initialisation vector nor
// padding.
bool IsBlockCipher(uint32_t algorithm) { return algorithm == kCalgRc2 || algorithm == kCalgDes; }

}  // namespace

// One of md and mac is set, by Create or CreateHmac, and the other methods choose their path by
// whether md is null. The OpenSSL free functions accept null, so the destructor frees both.
struct CryptHash::State {
  EVP_MD_CTX* md = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  // Once true, digest and digest_length hold the final value and the context takes no more data.
  bool finished = false;
  uint8_t digest[EVP_MAX_MD_SIZE] = {};
  uint32_t digest_length = 0;
  ~State() {
    EVP_MD_CTX_free(md);
    EVP_MAC_CTX_free(mac);
    OPENSSL_cleanse(digest, sizeof(digest));
  }
};

std::unique_ptr<CryptProvider> CryptProvider::Acquire(std::u16string_view provider_name, uint32_t type,
                                                      uint32_t /*flags*/) {
  if (type != kProvRsaFull) {
    return Fail(kNteProvTypeNotDef, nullptr);
  }
  // Names are compared exactly, including case.
  if (!provider_name.empty() && provider_name != kEnhancedProviderName && provider_name != kStrongProviderName &&
      provider_name != kBaseProviderName) {
    return Fail(kNteKeysetNotDef, nullptr);
  }
  return std::unique_ptr<CryptProvider>(new CryptProvider());
}

CryptProvider::~CryptProvider() = default;

CryptHash::CryptHash(std::unique_ptr<State> state) : state_(std::move(state)) {}
CryptHash::~CryptHash() = default;

std::unique_ptr<CryptHash> CryptHash::Create(const CryptProvider& /*provider*/, uint32_t algorithm) {
  if (algorithm != kCalgMd5 && algorithm != kCalgSha1) {
    return Fail(kNteBadAlgid, nullptr);
  }
  const EVP_MD* digest = DigestOf(algorithm);
  auto state = std::make_unique<State>();
  state->md = EVP_MD_CTX_new();
  // The state already owns the context here, so a failed return frees it.
  if (state->md == nullptr || digest == nullptr || EVP_DigestInit_ex2(state->md, digest, nullptr) != 1) {
    return Fail(kNteFail, nullptr);
  }
  return std::unique_ptr<CryptHash>(new CryptHash(std::move(state)));
}

std::unique_ptr<CryptHash> CryptHash::CreateHmac(const CryptProvider& /*provider*/, const CryptKey& key,
                                                 uint32_t hash_algorithm) {
  // Only a key imported for HMAC qualifies; a DES key or an ordinary RC2 key is refused.
  if (!key.hmac_only_) {
    return Fail(kNteBadKey, nullptr);
  }
  const EVP_MD* digest = DigestOf(hash_algorithm);
  if (digest == nullptr) {
    return Fail(kNteBadAlgid, nullptr);
  }
  if (Context().hmac() == nullptr) {
    return Fail(kNteFail, nullptr);
  }
  auto state = std::make_unique<State>();
  state->mac = EVP_MAC_CTX_new(Context().hmac());
  // The parameter constructor wants a writable char pointer, so the name is copied. At most 31
  // characters are written, which leaves the last byte as the terminator, and the size 0 below
  // makes OpenSSL measure the string itself.
  char digest_name[32] = {};
  std::strncpy(digest_name, EVP_MD_get0_name(digest), sizeof(digest_name) - 1);
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  if (state->mac == nullptr ||
      EVP_MAC_init(state->mac, key.key_.data(), key.key_.size(), params) != 1) {
    return Fail(kNteFail, nullptr);
  }
  return std::unique_ptr<CryptHash>(new CryptHash(std::move(state)));
}

bool CryptHash::HashData(const uint8_t* data, size_t length) {
  if (state_->finished) {
    return Fail(kNteBadHashState, false);
  }
  // An empty piece never reaches OpenSSL, so its pointer does not matter. After the value was read
  // even an empty piece fails, because that test comes first.
  if (length == 0) {
    return true;
  }
  const bool ok = state_->md != nullptr ? EVP_DigestUpdate(state_->md, data, length) == 1
                                        : EVP_MAC_update(state_->mac, data, length) == 1;
  return ok ? true : Fail(kNteFail, false);
}

// Finalises the context once and keeps the value, since OpenSSL allows only one final call. Later
// reads and Derive use the kept digest.
bool CryptHash::Finish() {
  if (state_->finished) {
    return true;
  }
  bool ok = false;
  if (state_->md != nullptr) {
    unsigned int size = 0;
    ok = EVP_DigestFinal_ex(state_->md, state_->digest, &size) == 1;
    state_->digest_length = size;
  } else {
    size_t size = 0;
    ok = EVP_MAC_final(state_->mac, state_->digest, &size, sizeof(state_->digest)) == 1;
    state_->digest_length = static_cast<uint32_t>(size);
  }
  state_->finished = ok;
  return ok ? true : Fail(kNteFail, false);
}

bool CryptHash::GetHashValue(uint8_t* value, uint32_t* length) {
  if (length == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  // Runs before the size query is answered, so merely asking for the length with a null value
  // already closes the hash to further data.
  if (!Finish()) {
    return false;
  }
  if (value == nullptr) {
    *length = state_->digest_length;
    return true;
  }
  // With MD5 and a buffer of 10, the length becomes 16 and nothing is copied; the digest is kept,
  // so the caller can repeat the call with enough room.
  if (*length < state_->digest_length) {
    *length = state_->digest_length;
    return Fail(ERROR_MORE_DATA, false);
  }
  std::memcpy(value, state_->digest, state_->digest_length);
  *length = state_->digest_length;
  return true;
}

std::unique_ptr<CryptKey> CryptKey::Derive(const CryptProvider& /*provider*/, uint32_t algorithm,
                                           CryptHash& hash, uint32_t flags) {
  if (algorithm != kCalgRc2 && algorithm != kCalgRc4) {
    return Fail(kNteBadAlgid, nullptr);
  }
  // The upper 16 bits would ask for another key length; the enhanced provider's 128 bits is all we offer.
  if ((flags >> 16) != 0 && (flags >> 16) != kDerivedKeyLength * 8) {
    return Fail(kNteBadFlags, nullptr);
  }
  // Deriving closes the hash to more data, but its value can still be read and further keys
  // derived from it.
  if (!hash.Finish()) {
    return nullptr;
  }
  const CryptHash::State& state = *hash.state_;
  // A null md marks an HMAC, from which no key is derived.
  if (state.digest_length < kDerivedKeyLength || state.md == nullptr) {
    return Fail(kNteBadHashState, nullptr);
  }
  std::unique_ptr<CryptKey> key(new CryptKey());
  key->algorithm_ = algorithm;
  key->key_.assign(state.digest, state.digest + kDerivedKeyLength);
  return key;
}

std::unique_ptr<CryptKey> CryptKey::Import(const CryptProvider& /*provider*/, const uint8_t* blob, size_t length,
                                           uint32_t flags) {
  if (blob == nullptr || length < kKeyBlobHeaderSize) {
    return Fail(kNteBadData, nullptr);
  }
  if (blob[0] != kPlainTextKeyBlob) {
    return Fail(kNteBadType, nullptr);
  }
  if (blob[1] != kCurBlobVersion) {
    return Fail(kNteBadVer, nullptr);
  }
  const uint32_t algorithm = ReadLe32(blob + 4);
  const uint32_t key_length = ReadLe32(blob + 8);
  // Subtracting the header, already known to fit, avoids an overflowing sum. A 20-byte blob leaves
  // room for 8 key bytes, so a stated length of 9 fails; bytes beyond the stated key are ignored.
  if (key_length > length - kKeyBlobHeaderSize) {
    return Fail(kNteBadData, nullptr);
  }
  const bool hmac = (flags & kCryptIpsecHmacKey) != 0;
  if (algorithm == kCalgDes) {
    if (key_length != 8) {
      return Fail(kNteBadLen, nullptr);
    }
  } else if (algorithm == kCalgRc2) {
    // An HMAC key may have 1 to 1024 bytes, a cipher key 5 to 16.
    if (hmac ? (key_length == 0 || key_length > kMaxHmacKeyLength) : (key_length < 5 || key_length > 16)) {
      return Fail(kNteBadLen, nullptr);
    }
  } else {
    return Fail(kNteBadAlgid, nullptr);
  }
  std::unique_ptr<CryptKey> key(new CryptKey());
  key->algorithm_ = algorithm;
  // The flag matters only for RC2: a DES blob imported with it stays an ordinary cipher key.
  key->hmac_only_ = hmac && algorithm == kCalgRc2;
  key->key_.assign(blob + kKeyBlobHeaderSize, blob + kKeyBlobHeaderSize + key_length);
  return key;
}

CryptKey::~CryptKey() {
  OPENSSL_cleanse(key_.data(), key_.size());
  OPENSSL_cleanse(iv_, sizeof(iv_));
  OPENSSL_cleanse(chain_, sizeof(chain_));
}

bool CryptKey::SetIv(const uint8_t* iv, size_t length) {
  if (!IsBlockCipher(algorithm_) || hmac_only_) {
    return Fail(kNteBadType, false);
  }
  if (iv == nullptr || length != sizeof(iv_)) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  // Both copies are set: chain_ feeds the next call, while iv_ is what a final call returns to.
  // Setting a vector in the middle of a message therefore restarts the chain.
  std::memcpy(iv_, iv, sizeof(iv_));
  std::memcpy(chain_, iv_, sizeof(chain_));
  return true;
}

bool CryptKey::Decrypt(bool final, uint8_t* data, uint32_t* length) {
  if (hmac_only_) {
    return Fail(kNteBadKey, false);
  }
  if (!final && algorithm_ != kCalgDes) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED, false);
  }
  if (data == nullptr || length == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  // A padded message holds at least one block, so an empty final call is refused, while an empty
  // non-final DES call passes.
  if (IsBlockCipher(algorithm_) && (*length % kBlockSize != 0 || (final && *length == 0))) {
    return Fail(kNteBadData, false);
  }
  if (*length > kMaxCipherBytes) {
    return Fail(kNteBadLen, false);
  }
  return Run(false, final, data, length);
}

bool CryptKey::Encrypt(bool final, uint8_t* data, uint32_t* length, uint32_t capacity) {
  if (hmac_only_) {
    return Fail(kNteBadKey, false);
  }
  if (!final && algorithm_ != kCalgDes) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED, false);
  }
  if (length == nullptr || (data == nullptr && *length != 0)) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  // Counted in 64 bits so that rounding up a length near the 32-bit limit cannot wrap before the
  // check against kMaxCipherBytes.
  uint64_t needed = *length;
  if (IsBlockCipher(algorithm_)) {
    if (final) {
      // Padding adds 1 to 8 bytes, a whole block when the length is already even: 0 gives 8, 13
      // gives 16 and 16 gives 24.
      needed = (uint64_t{*length} / kBlockSize + 1) * kBlockSize;
    } else if (*length % kBlockSize != 0) {
      return Fail(kNteBadData, false);
    }
  }
  if (needed > kMaxCipherBytes) {
    return Fail(kNteBadLen, false);
  }
  // Tested before anything is encrypted, so data and the chain are unchanged and the call can be
  // repeated with the reported size.
  if (capacity < needed) {
    *length = static_cast<uint32_t>(needed);
    return Fail(ERROR_MORE_DATA, false);
  }
  return Run(true, final, data, length);
}

// Builds a new OpenSSL context on each call; only chain_ carries the state from one block-cipher
// call to the next. Callers have already checked the pointers, the length and the room for the
// result.
bool CryptKey::Run(bool encrypt, bool final, uint8_t* data, uint32_t* length) {
  const EVP_CIPHER* cipher = nullptr;
  if (algorithm_ == kCalgRc2) {
    cipher = Context().rc2();
  } else if (algorithm_ == kCalgRc4) {
    cipher = Context().rc4();
  } else if (algorithm_ == kCalgDes) {
    cipher = Context().des_cbc();
  }
  if (cipher == nullptr) {
    return Fail(kNteFail, false);
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
  }
  const bool block = IsBlockCipher(algorithm_);
  const uint8_t* iv = block ? chain_ : nullptr;
  // The cipher writes at most the input and one block of padding; the caller checked that the
  // whole result fits its buffer.
  std::vector<uint8_t> out(size_t{*length} + kBlockSize);
  int written = 0;
  int last = 0;
  const int direction = encrypt ? 1 : 0;
  // The order matters: the cipher is chosen first without a key, so that the key length can be set
  // before the key itself is loaded. Padding is off for RC4 and for non-final calls, so the final
  // step then adds or removes nothing.
  bool ok = EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, direction, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_.size())) == 1 &&
            EVP_CipherInit_ex2(ctx, nullptr, key_.data(), iv, direction, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, block && final ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &written, data, static_cast<int>(*length)) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) {
    const uint32_t total = static_cast<uint32_t>(written + last);
    if (block) {
      // A final call starts the next message from the set vector; a non-final one chains on from
      // the last cipher block.
      const uint8_t* cipher_text = encrypt ? out.data() : data;
      const uint32_t cipher_length = encrypt ? total : *length;
      // A non-final call shorter than a block can only be an empty one, and it leaves the chain as
      // it was.
      if (final || cipher_length < kBlockSize) {
        std::memcpy(chain_, final ? iv_ : chain_, sizeof(chain_));
      } else {
        // When decrypting, the cipher text is still in data, so this must come before the copy
        // below overwrites it with plain text.
        std::memcpy(chain_, cipher_text + cipher_length - kBlockSize, sizeof(chain_));
      }
    }
    std::memcpy(data, out.data(), total);
    *length = total;
  }
  // Wiped on failure too, as it may hold plain text. A failed run changes neither the caller's
  // data nor the length.
  OPENSSL_cleanse(out.data(), out.size());
  return ok ? true : Fail(kNteBadData, false);
}

bool Aes128Cfb128(bool encrypt, const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                  size_t length) {
  // OpenSSL takes the length as an int, which bounds it here. The cipher is tested first, so even
  // an empty input reports an unavailable cipher.
  if (Context().aes128_cfb() == nullptr || length > 0x7FFFFFFF) {
    return false;
  }
  if (length == 0) {
    return true;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    return false;
  }
  int written = 0;
  int last = 0;
  // Works as a stream, so the update call already writes all the bytes and the final call adds
  // none; a 5-byte input gives 5 bytes.
  const bool ok =
      EVP_CipherInit_ex2(ctx, Context().aes128_cfb(), key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) == 1 &&
      EVP_CipherFinal_ex(ctx, out + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace zr::crypto
