// SNMPv3 privacy: DES-CBC (RFC 3414, section 8) and AES-128-CFB (RFC 3826). Each has one salt
// counter for the life of the library, started at a random value when the library loads (a fixed
// start would repeat vectors across runs with the same key and boots) and advanced atomically.
#pragma once

#include <cstdint>

#include "discovery/snmp/bytebuf.h"

namespace zr::discovery {

class DESPRIV {
 public:
  // Pads with zero bytes to a multiple of 8 and encrypts; `salt` receives the 8-byte privacy
  // parameters (engine boots, counter). False when the key has under 16 bytes or DES fails.
  static bool Encrypt(const BYTEBUF& plain, const BYTEBUF& key, int engine_boots, int engine_time,
                      BYTEBUF& cipher, BYTEBUF& salt);
  // Decrypts whole blocks; the plain text has the cipher text's length (no padding removed). False
  // when the key has under 16 bytes, the salt is not 8 bytes or the length is not a multiple of 8.
  static bool Decrypt(const BYTEBUF& cipher, const BYTEBUF& key, const BYTEBUF& salt, BYTEBUF& plain);
  // The next counter value: 1 after 2147483647.
  static uint32_t NextSalt();
};

class AESPRIV {
 public:
  // Pads with zero bytes to (length / 16 + 1) * 16 and encrypts with AES-128-CFB128; `salt` gets
  // the 8-byte counter. False when the key has under 16 bytes.
  static bool Encrypt(const BYTEBUF& plain, const BYTEBUF& key, int engine_boots, int engine_time,
                      BYTEBUF& cipher, BYTEBUF& salt);
  // The plain text has the cipher text's length.
  static bool Decrypt(const BYTEBUF& cipher, const BYTEBUF& key, const BYTEBUF& salt, int engine_boots,
                      int engine_time, BYTEBUF& plain);
  // The next counter value: 1 after 9223372036854775807.
  static uint64_t NextSalt();
};

}  // namespace zr::discovery
