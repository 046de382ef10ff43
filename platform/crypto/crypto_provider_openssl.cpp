// The cryptographic service stand-in on OpenSSL 3. RC2 lives in OpenSSL's legacy provider, which
// is loaded into a library context of our own so that the process's default context is untouched.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"

namespace zr::crypto {
namespace {

constexpr uint32_t kRc2BlockSize = 8;
constexpr uint32_t kRc2DefaultKeyLength = 16;

// The library context with the default and legacy providers, made once per process.
class OpenSslContext {
 public:
  OpenSslContext() {
    context_ = OSSL_LIB_CTX_new();
    if (context_ == nullptr) {
      return;
    }
    default_ = OSSL_PROVIDER_load(context_, "default");
    legacy_ = OSSL_PROVIDER_load(context_, "legacy");
    md5_ = EVP_MD_fetch(context_, "MD5", nullptr);
    rc2_ = EVP_CIPHER_fetch(context_, "RC2-CBC", nullptr);
  }
  ~OpenSslContext() {
    EVP_CIPHER_free(rc2_);
    EVP_MD_free(md5_);
    if (legacy_ != nullptr) {
      OSSL_PROVIDER_unload(legacy_);
    }
    if (default_ != nullptr) {
      OSSL_PROVIDER_unload(default_);
    }
    OSSL_LIB_CTX_free(context_);
  }
  const EVP_MD* md5() const { return md5_; }
  const EVP_CIPHER* rc2() const { return rc2_; }

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_MD* md5_ = nullptr;
  EVP_CIPHER* rc2_ = nullptr;
};

const OpenSslContext& Context() {
  static const OpenSslContext context;
  return context;
}

template <typename T>
T Fail(uint32_t error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace

struct CryptHash::State {
  EVP_MD_CTX* md = nullptr;
  bool finished = false;
  uint8_t digest[16] = {};
  ~State() {
    EVP_MD_CTX_free(md);
    OPENSSL_cleanse(digest, sizeof(digest));
  }
};

std::unique_ptr<CryptProvider> CryptProvider::Acquire(std::u16string_view provider_name, uint32_t type,
                                                      uint32_t /*flags*/) {
  if (type != kProvRsaFull) {
    return Fail(kNteProvTypeNotDef, nullptr);
  }
  if (!provider_name.empty() && provider_name != kEnhancedProviderName &&
      provider_name != kStrongProviderName) {
    return Fail(kNteKeysetNotDef, nullptr);
  }
  return std::unique_ptr<CryptProvider>(new CryptProvider());
}

CryptProvider::~CryptProvider() = default;

CryptHash::CryptHash(std::unique_ptr<State> state) : state_(std::move(state)) {}
CryptHash::~CryptHash() = default;

std::unique_ptr<CryptHash> CryptHash::Create(const CryptProvider& /*provider*/, uint32_t algorithm) {
  if (algorithm != kCalgMd5) {
    return Fail(kNteBadAlgid, nullptr);
  }
  auto state = std::make_unique<State>();
  state->md = EVP_MD_CTX_new();
  if (state->md == nullptr || Context().md5() == nullptr ||
      EVP_DigestInit_ex2(state->md, Context().md5(), nullptr) != 1) {
    return Fail(kNteFail, nullptr);
  }
  return std::unique_ptr<CryptHash>(new CryptHash(std::move(state)));
}

bool CryptHash::HashData(const uint8_t* data, size_t length) {
  if (state_->finished) {
    return Fail(kNteBadHashState, false);
  }
  if (length != 0 && EVP_DigestUpdate(state_->md, data, length) != 1) {
    return Fail(kNteFail, false);
  }
  return true;
}

std::unique_ptr<CryptKey> CryptKey::Derive(const CryptProvider& /*provider*/, uint32_t algorithm,
                                           CryptHash& hash, uint32_t flags) {
  if (algorithm != kCalgRc2) {
    return Fail(kNteBadAlgid, nullptr);
  }
  // The upper 16 bits would ask for another key length; the strong provider's default is all we offer.
  if ((flags >> 16) != 0 && (flags >> 16) != kRc2DefaultKeyLength * 8) {
    return Fail(kNteBadFlags, nullptr);
  }
  CryptHash::State& state = *hash.state_;
  if (!state.finished) {
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state.md, state.digest, &size) != 1 || size != sizeof(state.digest)) {
      return Fail(kNteFail, nullptr);
    }
    state.finished = true;
  }
  if (Context().rc2() == nullptr) {
    return Fail(kNteFail, nullptr);
  }
  std::unique_ptr<CryptKey> key(new CryptKey());
  key->key_length_ = kRc2DefaultKeyLength;
  std::memcpy(key->key_, state.digest, kRc2DefaultKeyLength);
  return key;
}

CryptKey::~CryptKey() {
  OPENSSL_cleanse(key_, sizeof(key_));
}

bool CryptKey::Decrypt(bool final, uint8_t* data, uint32_t* length) {
  if (!final) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED, false);
  }
  if (data == nullptr || length == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  if (*length % kRc2BlockSize != 0 || *length == 0) {
    return Fail(kNteBadData, false);
  }
  return Run(false, data, length, *length);
}

bool CryptKey::Encrypt(bool final, uint8_t* data, uint32_t* length, uint32_t capacity) {
  if (!final) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED, false);
  }
  if (length == nullptr || (data == nullptr && *length != 0)) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  const uint32_t needed = (*length / kRc2BlockSize + 1) * kRc2BlockSize;
  if (capacity < needed) {
    *length = needed;
    return Fail(ERROR_MORE_DATA, false);
  }
  return Run(true, data, length, capacity);
}

bool CryptKey::Run(bool encrypt, uint8_t* data, uint32_t* length, uint32_t capacity) {
  const uint8_t iv[kRc2BlockSize] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
  }
  std::vector<uint8_t> out(capacity + kRc2BlockSize);
  int written = 0;
  int last = 0;
  bool ok = EVP_CipherInit_ex2(ctx, Context().rc2(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_length_)) == 1 &&
            EVP_CipherInit_ex2(ctx, nullptr, key_, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &written, data, static_cast<int>(*length)) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) {
    const uint32_t total = static_cast<uint32_t>(written + last);
    std::memcpy(data, out.data(), total);
    *length = total;
  }
  OPENSSL_cleanse(out.data(), out.size());
  return ok ? true : Fail(kNteBadData, false);
}

}  // namespace zr::crypto
