// The one OpenSSL library context of the crypto stand-in, with the default and legacy providers
// (RC2, RC4 and single DES live in the legacy one). Made once per process; the process's default
// context stays untouched. Internal to the platform library.
#pragma once

#include <openssl/evp.h>

namespace zr::crypto {

class OpenSslContext {
 public:
  OpenSslContext();
  ~OpenSslContext();
  OpenSslContext(const OpenSslContext&) = delete;
  OpenSslContext& operator=(const OpenSslContext&) = delete;

  OSSL_LIB_CTX* context() const { return context_; }
  const EVP_MD* md5() const { return md5_; }
  const EVP_MD* sha1() const { return sha1_; }
  const EVP_CIPHER* rc2() const { return rc2_; }
  const EVP_CIPHER* rc4() const { return rc4_; }
  const EVP_CIPHER* des_cbc() const { return des_cbc_; }
  const EVP_CIPHER* aes128_cfb() const { return aes128_cfb_; }
  EVP_MAC* hmac() const { return hmac_; }

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_MD* md5_ = nullptr;
  EVP_MD* sha1_ = nullptr;
  EVP_CIPHER* rc2_ = nullptr;
  EVP_CIPHER* rc4_ = nullptr;
  EVP_CIPHER* des_cbc_ = nullptr;
  EVP_CIPHER* aes128_cfb_ = nullptr;
  EVP_MAC* hmac_ = nullptr;
};

const OpenSslContext& Context();

}  // namespace zr::crypto
