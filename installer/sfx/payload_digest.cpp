/*
 * Computes SHA-1 digests piece by piece and applies the pass phrase's cipher to a stored digest in
 * place.
 */
#include "installer/sfx/payload_digest.h"

#include "installer/common/crypt_api.h"
#include "installer/common/debug_log.h"
#include "installer/sfx/pass_phrase.h"
#include "platform/crypto/crypto_provider.h"

namespace zr::sfx {

// If the provider cannot be acquired, hash_ stays null and Add() and Finish() return false.
Sha1Stream::Sha1Stream()
    : provider_(crypto::CryptProvider::Acquire(u"", crypto::kProvRsaFull, crypto::kCryptVerifyContext)) {
  if (provider_ != nullptr)
    hash_ = crypto::CryptHash::Create(*provider_, crypto::kCalgSha1);
}

// Defined here because the header only declares the crypto classes, and unique_ptr needs them
// complete to delete them.
Sha1Stream::~Sha1Stream() = default;

bool Sha1Stream::Add(const uint8_t* data, size_t size) { return hash_ != nullptr && hash_->HashData(data, size); }

bool Sha1Stream::Finish(Digest* out) {
  uint32_t size = static_cast<uint32_t>(out->size());
  return hash_ != nullptr && hash_->GetHashValue(out->data(), &size) && size == out->size();
}

bool CryptDigest(Digest* digest) {
  installer::DebugLogA("CryptAPI::CryptAPI\n");
  installer::CryptAPI crypt(kPassPhrase);
  uint32_t length = static_cast<uint32_t>(digest->size());
  const bool done = crypt.Decrypt(digest->data(), &length);
  installer::DebugLogA("Post decryption length = [%d]\n", static_cast<int>(length));
  installer::DebugLogA("CryptAPI::~CryptAPI\n");
  // Decrypt() gets the length by pointer, so success also requires that it still be 20.
  return done && length == digest->size();
}

}  // namespace zr::sfx
