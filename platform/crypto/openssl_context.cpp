/*
 * Builds a separate OpenSSL library context, loads two providers into it and fetches each
 * algorithm once, so callers of Context() get ready handles. Teardown runs the other way:
 * algorithms, then providers, then the context they belong to.
 */
#include "platform/crypto/openssl_context.h"

#include <openssl/provider.h>

namespace zr::crypto {

OpenSslContext::OpenSslContext() {
  context_ = OSSL_LIB_CTX_new();
  // OpenSSL reads a null context as the process's default one, so going on would load the
  // providers there.
  if (context_ == nullptr) {
    return;
  }
  // Providers come before the fetches, which search only what this context has loaded.
  default_ = OSSL_PROVIDER_load(context_, "default");
  legacy_ = OSSL_PROVIDER_load(context_, "legacy");
  md5_ = EVP_MD_fetch(context_, "MD5", nullptr);
  sha1_ = EVP_MD_fetch(context_, "SHA1", nullptr);
  rc2_ = EVP_CIPHER_fetch(context_, "RC2-CBC", nullptr);
  rc4_ = EVP_CIPHER_fetch(context_, "RC4", nullptr);
  des_cbc_ = EVP_CIPHER_fetch(context_, "DES-CBC", nullptr);
  aes128_cfb_ = EVP_CIPHER_fetch(context_, "AES-128-CFB", nullptr);
  hmac_ = EVP_MAC_fetch(context_, "HMAC", nullptr);
}

OpenSslContext::~OpenSslContext() {
  EVP_MAC_free(hmac_);
  EVP_CIPHER_free(aes128_cfb_);
  EVP_CIPHER_free(des_cbc_);
  EVP_CIPHER_free(rc4_);
  EVP_CIPHER_free(rc2_);
  EVP_MD_free(sha1_);
  EVP_MD_free(md5_);
  if (legacy_ != nullptr) {
    OSSL_PROVIDER_unload(legacy_);
  }
  if (default_ != nullptr) {
    OSSL_PROVIDER_unload(default_);
  }
  OSSL_LIB_CTX_free(context_);
}

const OpenSslContext& Context() {
  static const OpenSslContext context;
  return context;
}

}  // namespace zr::crypto
