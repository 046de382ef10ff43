/*
 * Turns a password into an SNMPv3 key in two stages and computes the 12-byte digest that
 * authenticates a message with such a key. PasswordDigest does the costly stage and yields Ku;
 * Localize hashes Ku again around an engine ID, so one password gives different engines different
 * keys. The plain hash calls report success as zero but the HMAC calls as non-zero, so the checks
 * below differ on purpose.
 */
#include "discovery/snmp/usm_keys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "installer/common/crypt_api.h"
#include "platform/crypto/secure_memory.h"

namespace zr::discovery {
namespace {

constexpr size_t kExpandedPassword = 1048576;

// Ku into `ku` (16 or 20 bytes). False for a short password or when hashing fails.
bool PasswordDigest(bool sha1, const BYTEBUF& password, uint8_t ku[20]) {
  // This also keeps an empty password out of the loop below, where a filled part of 0 bytes would
  // never grow.
  if (password.length() < kMinPasswordLength) {
    return false;
  }
  installer::CryptAPI api;
  std::vector<uint8_t> expanded(kExpandedPassword);
  const size_t password_length = static_cast<size_t>(password.length());
  // The password repeated end to end: one copy, then the filled part doubled.
  size_t filled = std::min(password_length, kExpandedPassword);
  std::memcpy(expanded.data(), password.data(), filled);
  // The filled part is a whole number of passwords until the last step, so copying from the start
  // continues the pattern. Ten characters grow to 20, 40 and on to 655360; the last step is then
  // cut to 393216 bytes to end at 1048576.
  while (filled < kExpandedPassword) {
    const size_t step = std::min(filled, kExpandedPassword - filled);
    std::memcpy(expanded.data() + filled, expanded.data(), step);
    filled += step;
  }
  const int failed = sha1 ? api.Sha1(expanded.data(), expanded.size(), ku)
                          : api.Md5(expanded.data(), expanded.size(), ku);
  zr::crypto::SecureWipe(expanded.data(), expanded.size());
  return failed == 0;
}

std::optional<BYTEBUF> Localize(bool sha1, const BYTEBUF& password, const BYTEBUF& engine_id) {
  uint8_t ku[20] = {};
  if (!PasswordDigest(sha1, password, ku)) {
    zr::crypto::SecureWipe(ku, sizeof(ku));
    return std::nullopt;
  }
  const size_t digest_length = sha1 ? 20 : 16;
  installer::CryptAPI api;
  // Only the digest's own length of Ku goes in: with MD5 and a 12-byte engine ID the material is
  // 16 + 12 + 16 = 44 bytes.
  std::vector<uint8_t> material(ku, ku + digest_length);
  material.insert(material.end(), engine_id.data(), engine_id.data() + engine_id.length());
  material.insert(material.end(), ku, ku + digest_length);
  uint8_t key[20] = {};
  const int key_failed = sha1 ? api.Sha1(material.data(), material.size(), key)
                              : api.Md5(material.data(), material.size(), key);
  zr::crypto::SecureWipe(material.data(), material.size());
  zr::crypto::SecureWipe(ku, sizeof(ku));
  std::optional<BYTEBUF> result;
  if (key_failed == 0) {
    result.emplace(key, static_cast<int32_t>(digest_length));
  }
  zr::crypto::SecureWipe(key, sizeof(key));
  return result;
}

}  // namespace

std::optional<BYTEBUF> LocalizeKeyMd5(const BYTEBUF& password, const BYTEBUF& engine_id) {
  return Localize(false, password, engine_id);
}

std::optional<BYTEBUF> LocalizeKeySha1(const BYTEBUF& password, const BYTEBUF& engine_id) {
  return Localize(true, password, engine_id);
}

std::optional<BYTEBUF> PasswordToKey(int algorithm, const BYTEBUF& password) {
  uint8_t ku[20] = {};
  std::optional<BYTEBUF> result;
  // The algorithm is tested first because PasswordDigest takes a plain bool, and an unknown number
  // would otherwise be hashed as MD5.
  if ((algorithm == kAuthMd5 || algorithm == kAuthSha1) && PasswordDigest(algorithm == kAuthSha1, password, ku)) {
    result.emplace(ku, algorithm == kAuthSha1 ? 20 : 16);
  }
  zr::crypto::SecureWipe(ku, sizeof(ku));
  return result;
}

std::optional<BYTEBUF> LocalizeKey(int algorithm, const BYTEBUF& password, const BYTEBUF& engine_id) {
  if (algorithm == kAuthMd5) {
    return LocalizeKeyMd5(password, engine_id);
  }
  if (algorithm == kAuthSha1) {
    return LocalizeKeySha1(password, engine_id);
  }
  return std::nullopt;
}

bool AuthDigest96(int algorithm, const BYTEBUF& key, const uint8_t* data, int32_t length,
                  uint8_t digest[kAuthParamsLength]) {
  installer::CryptAPI api;
  uint8_t full[20] = {};
  // Stays 0 when neither branch runs, so an unknown algorithm or a key of the wrong length fails
  // like a hashing error.
  int ok = 0;
  if (algorithm == kAuthMd5 && key.length() == 16) {
    ok = api.HmacMd5(key.data(), 16, data, static_cast<size_t>(length), full);
  } else if (algorithm == kAuthSha1 && key.length() == 20) {
    ok = api.HmacSha1(key.data(), 20, data, static_cast<size_t>(length), full);
  }
  if (ok != 0) {
    // `digest` is written on success alone; after a failure the caller's bytes are as they were.
    std::copy(full, full + kAuthParamsLength, digest);
  }
  zr::crypto::SecureWipe(full, sizeof(full));
  return ok != 0;
}

}  // namespace zr::discovery
