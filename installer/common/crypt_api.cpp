/*
 * Wraps the crypto provider classes for digests, HMACs, DES and pass-phrase decryption. Each
 * operation acquires its own provider and works through hash and key objects made from it. Raw
 * keys go in as blobs from KeyBlob, which are wiped right after the import. Decrypt instead chains
 * AcquireContext, HashData and DeriveKey to turn the constructor's pass phrase into a key. Return
 * values differ: Digest and its callers give 0 for success, while the HMAC and DES methods give 1.
 */
#include "installer/common/crypt_api.h"

#include <cstring>
#include <vector>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/crypto/secure_memory.h"

namespace zr::installer {
namespace {

namespace zc = zr::crypto;

// A plain-text key blob around `key`; the caller wipes it.
std::vector<uint8_t> KeyBlob(uint32_t algorithm, const uint8_t* key, size_t key_length) {
  // The blob starts zeroed, so the reserved bytes 2 and 3 stay 0. The algorithm follows at offset
  // 4 and the key length at offset 8, both little-endian: a key of 8 bytes writes 08 00 00 00
  // there.
  std::vector<uint8_t> blob(zc::kKeyBlobHeaderSize + key_length);
  blob[0] = zc::kPlainTextKeyBlob;
  blob[1] = zc::kCurBlobVersion;
  for (int i = 0; i < 4; ++i) {
    blob[4 + i] = static_cast<uint8_t>(algorithm >> (8 * i));
    blob[8 + i] = static_cast<uint8_t>(key_length >> (8 * i));
  }
  // An empty key may come with a null pointer, which memcpy must not get even for zero bytes.
  if (key_length != 0) {
    std::memcpy(blob.data() + zc::kKeyBlobHeaderSize, key, key_length);
  }
  return blob;
}

void Wipe(std::vector<uint8_t>& bytes) { zc::SecureWipe(bytes.data(), bytes.size()); }

}  // namespace

CryptAPI::CryptAPI() = default;
CryptAPI::CryptAPI(std::string_view pass_phrase) : pass_phrase_(pass_phrase) {}
// Overwrites the pass phrase before its memory is released.
CryptAPI::~CryptAPI() { zc::SecureWipe(pass_phrase_.data(), pass_phrase_.size()); }

// `size` is the room in `output`. It is passed on by address, but it is this method's own copy, so
// the caller never sees it change.
int CryptAPI::Digest(uint32_t algorithm, const uint8_t* data, size_t length, uint8_t* output, uint32_t size) {
  auto provider = zc::CryptProvider::Acquire(u"", zc::kProvRsaFull, zc::kCryptVerifyContext);
  if (provider == nullptr) {
    DebugLogA("Error [%d] CryptAcquireConext failed.\n", static_cast<int>(GetLastError()));
    return 1;
  }
  auto hash = zc::CryptHash::Create(*provider, algorithm);
  if (hash == nullptr) {
    DebugLogA("Error [%d] CryptCreateHash failed.\n", static_cast<int>(GetLastError()));
    return 1;
  }
  if (!hash->HashData(data, length)) {
    DebugLogA("Error [%d] CryptHashData failed.\n", static_cast<int>(GetLastError()));
    return 1;
  }
  if (!hash->GetHashValue(output, &size)) {
    DebugLogA("Error [%d] CryptGetHashParam failed.\n", static_cast<int>(GetLastError()));
    return 1;
  }
  return 0;
}

int CryptAPI::Sha1(const uint8_t* data, size_t length, uint8_t* output) {
  return Digest(zc::kCalgSha1, data, length, output, 20);
}

int CryptAPI::Md5(const uint8_t* data, size_t length, uint8_t* output) {
  return Digest(zc::kCalgMd5, data, length, output, 16);
}

// Returns 1 on success and 0 on failure, the reverse of Digest, and logs nothing.
int CryptAPI::Hmac(uint32_t algorithm, const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                   uint8_t* output, uint32_t size) {
  auto provider = zc::CryptProvider::Acquire(zc::kEnhancedProviderName, zc::kProvRsaFull,
                                             zc::kCryptVerifyContext | zc::kCryptNewKeySet);
  if (provider == nullptr) {
    return 0;
  }
  // The raw HMAC key travels as an RC2 key; the IPsec HMAC flag of the import lets it be longer
  // than the 16 bytes RC2 normally allows.
  std::vector<uint8_t> blob = KeyBlob(zc::kCalgRc2, key, key_length);
  auto hmac_key = zc::CryptKey::Import(*provider, blob.data(), blob.size(), zc::kCryptIpsecHmacKey);
  // Wiped before the result is tested, so the key bytes are cleared on the failure path too.
  Wipe(blob);
  if (hmac_key == nullptr) {
    return 0;
  }
  auto hash = zc::CryptHash::CreateHmac(*provider, *hmac_key, algorithm);
  if (hash == nullptr || !hash->HashData(data, length) || !hash->GetHashValue(output, &size)) {
    return 0;
  }
  return 1;
}

int CryptAPI::HmacMd5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                      uint8_t* output) {
  return Hmac(zc::kCalgMd5, key, key_length, data, length, output, 16);
}

int CryptAPI::HmacSha1(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                       uint8_t* output) {
  return Hmac(zc::kCalgSha1, key, key_length, data, length, output, 20);
}

std::unique_ptr<zc::CryptKey> CryptAPI::ImportDesKey(const zc::CryptProvider& provider, const uint8_t* key,
                                                     size_t key_length) {
  std::vector<uint8_t> blob = KeyBlob(zc::kCalgDes, key, key_length);
  auto imported = zc::CryptKey::Import(provider, blob.data(), blob.size(), 0);
  Wipe(blob);
  return imported;
}

// Encrypts as a final call, which pads, but hands back only the first `length` bytes. For 8 bytes
// of data the cipher text is 16 bytes long, and the padding block is dropped. The length should be
// a multiple of 8, as otherwise the last block comes back cut.
int CryptAPI::DesEncryptBlock(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length,
                              uint8_t* output) {
  auto provider = zc::CryptProvider::Acquire(zc::kBaseProviderName, zc::kProvRsaFull, zc::kCryptVerifyContext);
  std::unique_ptr<zc::CryptKey> des;
  if (provider != nullptr) {
    des = ImportDesKey(*provider, key, key_length);
  }
  if (des == nullptr || length > 0xFFFF) {
    DebugLogA("Err %d\n", static_cast<int>(GetLastError()));
    return 0;
  }
  // Room for the padding, which adds at most one 8-byte block.
  std::vector<uint8_t> buffer(length + 8);
  if (length != 0) {
    std::memcpy(buffer.data(), data, length);
  }
  // Goes in as the data length and comes back as the cipher text length.
  uint32_t size = static_cast<uint32_t>(length);
  const bool ok = des->Encrypt(true, buffer.data(), &size, static_cast<uint32_t>(buffer.size()));
  if (ok) {
    std::memcpy(output, buffer.data(), length);
  } else {
    DebugLogA("Err %d\n", static_cast<int>(GetLastError()));
  }
  Wipe(buffer);
  return ok ? 1 : 0;
}

// `iv` must hold 8 bytes, one DES block. The work is done on a copy, so `output` may be the same
// memory as `data`, and it stays untouched when decryption fails.
int CryptAPI::DesDecrypt(const uint8_t* data, size_t length, const uint8_t* key, size_t key_length,
                         const uint8_t* iv, uint8_t* output) {
  auto provider = zc::CryptProvider::Acquire(zc::kBaseProviderName, zc::kProvRsaFull, zc::kCryptVerifyContext);
  std::unique_ptr<zc::CryptKey> des;
  if (provider != nullptr) {
    des = ImportDesKey(*provider, key, key_length);
  }
  // The order matters: the IV is set only on a key that was imported, and before the decryption
  // whose first block depends on it.
  if (des == nullptr || !des->SetIv(iv, 8) || length > 0xFFFF) {
    DebugLogA("Err %d\n", static_cast<int>(GetLastError()));
    return 0;
  }
  std::vector<uint8_t> buffer(data, data + length);
  uint32_t size = static_cast<uint32_t>(length);
  // Not final: the SNMP plain text carries zero padding, which a final call would refuse.
  const bool ok = des->Decrypt(false, buffer.data(), &size);
  if (ok) {
    std::memcpy(output, buffer.data(), length);
  } else {
    DebugLogA("Err %d\n", static_cast<int>(GetLastError()));
  }
  Wipe(buffer);
  return ok ? 1 : 0;
}

std::unique_ptr<zc::CryptProvider> CryptAPI::AcquireContext(std::u16string_view container) {
  auto provider = zc::CryptProvider::AcquireContainer(container, u"", zc::kProvRsaFull, 0);
  // Only this error leads to creating the container; any other goes straight to the log and gives
  // null. The error code has to be read before another call can replace it.
  if (provider == nullptr && GetLastError() == zc::kNteBadKeyset) {
    provider = zc::CryptProvider::AcquireContainer(container, u"", zc::kProvRsaFull, zc::kCryptNewKeySet);
    // Another program (a second package started at the same moment) made the container between
    // the two calls: it is there now, and opened as any existing one.
    if (provider == nullptr && GetLastError() == zc::kNteExists) {
      provider = zc::CryptProvider::AcquireContainer(container, u"", zc::kProvRsaFull, 0);
    }
  }
  if (provider == nullptr) {
    DebugLogA("CryptAcquireContext error = %d\n", static_cast<int>(GetLastError()));
  }
  return provider;
}

// Hashes the characters of the text without a terminator, using MD5. The open hash object is
// returned because DeriveKey takes the key from it.
std::unique_ptr<zc::CryptHash> CryptAPI::HashData(const zc::CryptProvider& provider, std::string_view text) {
  auto hash = zc::CryptHash::Create(provider, zc::kCalgMd5);
  if (hash == nullptr) {
    DebugLogA("CryptCreateHash error = %d\n", static_cast<int>(GetLastError()));
    return nullptr;
  }
  if (!hash->HashData(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    DebugLogA("CryptHashData error = %d\n", static_cast<int>(GetLastError()));
    return nullptr;
  }
  return hash;
}

std::unique_ptr<zc::CryptKey> CryptAPI::DeriveKey(const zc::CryptProvider& provider, zc::CryptHash& hash) {
  // The upper 16 bits of the flags carry the key length in bits, so 128 << 16 asks for a 128-bit
  // RC4 key.
  auto key = zc::CryptKey::Derive(provider, zc::kCalgRc4, hash, 128u << 16);
  if (key == nullptr) {
    DebugLogA("CryptDeriveKey error = %d\n", static_cast<int>(GetLastError()));
  }
  return key;
}

// Works in place and needs a non-empty pass phrase. The key is derived anew on each call, so the
// RC4 stream starts over every time: data encrypted as one run has to be passed in one call, not
// in pieces.
bool CryptAPI::Decrypt(uint8_t* buffer, uint32_t* length) {
  if (pass_phrase_.empty() || buffer == nullptr || length == nullptr) {
    DebugLogA("CryptDecrypt error = %d\n", static_cast<int>(ERROR_INVALID_PARAMETER));
    return false;
  }
  auto provider = AcquireContext(kContainerName);
  if (provider == nullptr) {
    return false;
  }
  auto hash = HashData(*provider, pass_phrase_);
  if (hash == nullptr) {
    return false;
  }
  auto key = DeriveKey(*provider, *hash);
  if (key == nullptr) {
    return false;
  }
  if (!key->Decrypt(true, buffer, length)) {
    DebugLogA("CryptDecrypt error = %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

// Compares exactly 20 bytes, the size of a SHA-1 digest, so both pointers must reach that far and
// a 16-byte MD5 digest does not fit. Null on either side, or on both, counts as different.
bool CryptAPI::CompareDigest(const uint8_t* a, const uint8_t* b) {
  if (a == nullptr || b == nullptr) {
    return false;
  }
  // The time taken does not reveal how many leading bytes agree.
  return zc::ConstantTimeEqual(a, b, 20);
}

}  // namespace zr::installer
