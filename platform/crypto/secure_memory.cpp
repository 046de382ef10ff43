/*
 * Wraps two OpenSSL memory primitives so that a size of zero never touches the pointers.
 */
#include "platform/crypto/secure_memory.h"

#include <openssl/crypto.h>

namespace zr::crypto {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr && size != 0) {
    OPENSSL_cleanse(data, size);
  }
}

bool ConstantTimeEqual(const void* a, const void* b, size_t size) {
  return size == 0 || CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace zr::crypto
