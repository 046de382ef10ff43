/*
 * Turns a plain buffer into cipher text plus the 8 salt bytes needed to undo it, and back again.
 * Encrypt draws a new counter value, works it into the initialization vector and ciphers a scratch
 * copy; the output buffers are assigned after the cipher has succeeded, so a failed call leaves
 * them as they were. Decrypt rebuilds the same vector from the given salt. DES derives the vector
 * from key bytes and salt, AES from engine boots, engine time and salt, with both AES directions
 * going through AesRun.
 */
#include "discovery/snmp/snmp_privacy.h"

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "installer/common/crypt_api.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/crypto/secure_memory.h"

namespace zr::discovery {
namespace {

constexpr int kDesBlock = 8;
constexpr int kAesBlock = 16;
constexpr int kSaltLength = 8;
constexpr int kMinPrivKey = 16;

uint64_t RandomStart() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) | device();
}

// The masks keep the random start inside the range NextSalt counts through, so the wrap test there
// also holds for the first call.
std::atomic<uint32_t> g_des_counter{static_cast<uint32_t>(RandomStart() & 0x7FFFFFFF)};
std::atomic<uint64_t> g_aes_counter{RandomStart() & 0x7FFFFFFFFFFFFFFFull};

void PutBe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
}

// Wipes a scratch vector when it goes.
struct Scratch {
  // The vector starts zero-filled, and the ciphers rely on that for their padding bytes.
  explicit Scratch(size_t n) : bytes(n) {}
  ~Scratch() { zr::crypto::SecureWipe(bytes.data(), bytes.size()); }
  std::vector<uint8_t> bytes;
};

}  // namespace

uint32_t DESPRIV::NextSalt() {
  uint32_t current = g_des_counter.load();
  uint32_t next = 0;
  do {
    next = current >= 0x7FFFFFFF ? 1 : current + 1;
  } while (!g_des_counter.compare_exchange_weak(current, next));
  return next;
}

uint64_t AESPRIV::NextSalt() {
  uint64_t current = g_aes_counter.load();
  uint64_t next = 0;
  do {
    next = current >= 0x7FFFFFFFFFFFFFFFull ? 1 : current + 1;
  } while (!g_aes_counter.compare_exchange_weak(current, next));
  return next;
}

bool DESPRIV::Encrypt(const BYTEBUF& plain, const BYTEBUF& key, int engine_boots, int /*engine_time*/,
                      BYTEBUF& cipher, BYTEBUF& salt) {
  if (key.length() < kMinPrivKey) {
    return false;
  }
  uint8_t salt_bytes[kSaltLength];
  PutBe32(salt_bytes, static_cast<uint32_t>(engine_boots));
  PutBe32(salt_bytes + 4, NextSalt());
  uint8_t iv[kDesBlock];
  for (int i = 0; i < kDesBlock; ++i) {
    // The key buffer has two halves: bytes 0 to 7 are the DES key, bytes 8 to 15 are mixed with
    // the salt to give the vector. This is why 16 bytes are required.
    iv[i] = key.data()[8 + i] ^ salt_bytes[i];
  }
  // Rounds up to whole blocks: 10 bytes become 16, 16 stay 16, and an empty text gives an empty
  // cipher text.
  const int padded = (plain.length() + kDesBlock - 1) / kDesBlock * kDesBlock;
  Scratch data(static_cast<size_t>(padded));
  if (plain.length() > 0) {
    std::memcpy(data.bytes.data(), plain.data(), static_cast<size_t>(plain.length()));
  }
  installer::CryptAPI api;
  const uint8_t* previous = iv;
  for (int at = 0; at < padded; at += kDesBlock) {
    uint8_t* block = data.bytes.data() + at;
    for (int i = 0; i < kDesBlock; ++i) {
      // CBC chaining is done here by hand, one block per call. Blocks are encrypted in place, so
      // `previous` must point at a block that is already cipher text.
      block[i] ^= previous[i];
    }
    if (api.DesEncryptBlock(block, kDesBlock, key.data(), kDesBlock, block) == 0) {
      zr::crypto::SecureWipe(iv, sizeof(iv));
      return false;
    }
    previous = block;
  }
  zr::crypto::SecureWipe(iv, sizeof(iv));
  cipher.Assign(data.bytes.data(), padded);
  salt.Assign(salt_bytes, kSaltLength);
  return true;
}

bool DESPRIV::Decrypt(const BYTEBUF& cipher, const BYTEBUF& key, const BYTEBUF& salt, BYTEBUF& plain) {
  if (key.length() < kMinPrivKey || salt.length() != kSaltLength || cipher.length() % kDesBlock != 0) {
    return false;
  }
  uint8_t iv[kDesBlock];
  for (int i = 0; i < kDesBlock; ++i) {
    iv[i] = key.data()[8 + i] ^ salt.data()[i];
  }
  Scratch out(static_cast<size_t>(cipher.length()));
  installer::CryptAPI api;
  // An empty cipher text succeeds without calling the cipher and yields an empty plain text.
  const bool ok = cipher.length() == 0 ||
                  api.DesDecrypt(cipher.data(), static_cast<size_t>(cipher.length()), key.data(), kDesBlock, iv,
                                 out.bytes.data()) != 0;
  zr::crypto::SecureWipe(iv, sizeof(iv));
  if (ok) {
    plain.Assign(out.bytes.data(), cipher.length());
  }
  return ok;
}

namespace {

bool AesRun(bool encrypt, const BYTEBUF& in, int padded, const BYTEBUF& key, const uint8_t salt[kSaltLength],
            int engine_boots, int engine_time, BYTEBUF& out) {
  uint8_t iv[kAesBlock];
  // Vector layout: 4 bytes of boots, 4 of time, both big-endian, then the salt. Decryption needs
  // the sender's boots and time, or the vector differs.
  PutBe32(iv, static_cast<uint32_t>(engine_boots));
  PutBe32(iv + 4, static_cast<uint32_t>(engine_time));
  std::memcpy(iv + 8, salt, kSaltLength);
  Scratch data(static_cast<size_t>(padded));
  if (in.length() > 0) {
    std::memcpy(data.bytes.data(), in.data(), static_cast<size_t>(in.length()));
  }
  const bool ok =
      zr::crypto::Aes128Cfb128(encrypt, key.data(), iv, data.bytes.data(), data.bytes.data(), data.bytes.size());
  if (ok) {
    // `padded` must be at least the input's length. When decrypting, the extra bytes are dropped;
    // being at the end, they do not affect the bytes before them in CFB.
    out.Assign(data.bytes.data(), encrypt ? padded : in.length());
  }
  return ok;
}

}  // namespace

bool AESPRIV::Encrypt(const BYTEBUF& plain, const BYTEBUF& key, int engine_boots, int engine_time,
                      BYTEBUF& cipher, BYTEBUF& salt) {
  if (key.length() < kMinPrivKey) {
    return false;
  }
  const uint64_t counter = NextSalt();
  uint8_t salt_bytes[kSaltLength];
  PutBe32(salt_bytes, static_cast<uint32_t>(counter >> 32));
  PutBe32(salt_bytes + 4, static_cast<uint32_t>(counter));
  // A length that is already a multiple of 16 gains a whole block: 15 becomes 16, 16 becomes 32.
  const int padded = (plain.length() / kAesBlock + 1) * kAesBlock;
  if (!AesRun(true, plain, padded, key, salt_bytes, engine_boots, engine_time, cipher)) {
    return false;
  }
  salt.Assign(salt_bytes, kSaltLength);
  return true;
}

bool AESPRIV::Decrypt(const BYTEBUF& cipher, const BYTEBUF& key, const BYTEBUF& salt, int engine_boots,
                      int engine_time, BYTEBUF& plain) {
  if (key.length() < kMinPrivKey || salt.length() != kSaltLength) {
    return false;
  }
  const int padded = (cipher.length() / kAesBlock + 1) * kAesBlock;
  return AesRun(false, cipher, padded, key, salt.data(), engine_boots, engine_time, plain);
}

}  // namespace zr::discovery
