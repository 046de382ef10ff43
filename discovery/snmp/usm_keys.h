// User-based security: password-to-key localisation and the HMAC-96 digests of SNMPv3 messages.
#pragma once

#include <cstdint>
#include <optional>

#include "discovery/snmp/bytebuf.h"

namespace zr::discovery {

inline constexpr int kAuthNone = 0;
inline constexpr int kAuthMd5 = 1;
inline constexpr int kAuthSha1 = 2;
inline constexpr int kPrivNone = 0;
inline constexpr int kPrivDes = 1;
inline constexpr int kPrivAes = 2;
inline constexpr int kAuthParamsLength = 12;
inline constexpr int kMinPasswordLength = 8;

// The key localised for `engine_id`: MD5 or SHA-1 of (Ku, engine ID, Ku) with Ku the digest of the
// password repeated over 1 MB. None for a password under 8 bytes or when hashing fails. Every
// intermediate copy of the password and of Ku is wiped.
std::optional<BYTEBUF> LocalizeKeyMd5(const BYTEBUF& password, const BYTEBUF& engine_id);
std::optional<BYTEBUF> LocalizeKeySha1(const BYTEBUF& password, const BYTEBUF& engine_id);
// Ku alone: the digest of the password repeated over 1 MB.
std::optional<BYTEBUF> PasswordToKey(int algorithm, const BYTEBUF& password);
// By algorithm (kAuthMd5, kAuthSha1); none for another.
std::optional<BYTEBUF> LocalizeKey(int algorithm, const BYTEBUF& password, const BYTEBUF& engine_id);

// The first 12 bytes of HMAC-MD5 (16-byte key) or HMAC-SHA-1 (20-byte key) over `data` into
// `digest`. False when the key's length does not suit the algorithm or hashing fails.
bool AuthDigest96(int algorithm, const BYTEBUF& key, const uint8_t* data, int32_t length,
                  uint8_t digest[kAuthParamsLength]);

}  // namespace zr::discovery
