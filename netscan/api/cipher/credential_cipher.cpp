/*
 * Turns a login password into base64 cipher text and back, in a triple-DES and an AES form.
 * Encryption checks the limits, derives a key by hashing the user name with the key text in both
 * orders, runs the cipher and encodes the result; decryption takes the same steps in reverse with
 * the same key. The AES form also puts a prefix before the password, which decryption reads and
 * strips. Calls share no state: keys and intermediate data live in local buffers that wipe
 * themselves on every return path, and the caller's outputs are written only on success.
 */
#include "netscan/api/cipher/credential_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace orameksulve {
namespace {

// A byte buffer that wipes itself.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size) {}
  // No copies, so each secret has one owner and is wiped in one place.
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Wipes size() bytes, not the capacity. Code that shrinks a buffer must wipe the cut-off tail
  // itself, as Transform does.
  ~SecretBytes() { WipeBytes(bytes_.data(), bytes_.size()); }

  // Growing the vector through this reference can move it and free the old block unwiped, so
  // reserve the final size before secret bytes go in.
  std::vector<unsigned char>& get() { return bytes_; }
  unsigned char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  void Append(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }

 private:
  std::vector<unsigned char> bytes_;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Hashes the two texts as one message with nothing between them, so their order decides the
// result. `out` needs room for the whole digest: 16 bytes for MD5, 32 for SHA-256.
bool Digest(const EVP_MD* md, std::string_view first, std::string_view second, unsigned char* out) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned int length = 0;
  return ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), first.data(), first.size()) == 1 &&
         EVP_DigestUpdate(ctx.get(), second.data(), second.size()) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out, &length) == 1;
}

// 24 bytes: MD5(user + text) whole, then the first 8 bytes of MD5(text + user); odd parity on each
// DES key byte, as DES keys are written.
bool DesKey(std::string_view user_name, const SecretText& key_text, SecretBytes* key) {
  SecretBytes second(16);
  // Sized before the digests run, because the first one writes straight into bytes 0 to 15; the
  // copy below fills 16 to 23.
  key->get().assign(24, 0);
  if (!Digest(EVP_md5(), user_name, key_text.view(), key->data()) ||
      !Digest(EVP_md5(), key_text.view(), user_name, second.data())) {
    return false;
  }
  std::copy(second.data(), second.data() + 8, key->data() + 16);
  for (unsigned char& byte : key->get()) {
    // The low bit is the parity bit and is set so that the byte has an odd number of ones. 0x07
    // gives 0x06 with two ones, so the bit is set and the result is 0x07; 0x03 gives 0x02 with a
    // single one, so it stays 0x02.
    const int ones = __builtin_popcount(byte & 0xFE);
    byte = static_cast<unsigned char>((byte & 0xFE) | ((ones % 2 == 0) ? 1 : 0));
  }
  return true;
}

// 32 bytes: the first 16 bytes of SHA-256(user + text), then of SHA-256(text + user).
bool AesKey(std::string_view user_name, const SecretText& key_text, SecretBytes* key) {
  SecretBytes first(32);
  SecretBytes second(32);
  if (!Digest(EVP_sha256(), user_name, key_text.view(), first.data()) ||
      !Digest(EVP_sha256(), key_text.view(), user_name, second.data())) {
    return false;
  }
  // Room for both halves first: growing the buffer would free the first half unwiped.
  key->get().reserve(32);
  key->get().assign(first.data(), first.data() + 16);
  key->Append(second.data(), 16);
  return true;
}

// Runs the whole input through the cipher with standard block padding (1 to one block of bytes,
// each holding the pad count), which is the padding the device uses.
bool Transform(const EVP_CIPHER* cipher, SecretBytes& key, const unsigned char* iv, bool encrypt,
               const unsigned char* input, size_t input_size, SecretBytes* output) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // OpenSSL takes lengths as int; the margin of 64 keeps the size plus a padding block within that
  // range.
  if (!ctx || input_size > static_cast<size_t>(INT32_MAX) - 64 ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) {
    return false;
  }
  // Padding always adds at least one byte, so a whole number of blocks grows by one more: 8 bytes
  // under triple DES become 16. One extra block is therefore enough room.
  output->get().assign(input_size + static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)), 0);
  int written = 0;
  int last = 0;
  // The final call writes behind what the update produced. When decrypting, it is also the step
  // that fails on wrong padding, which is how a wrong key usually shows.
  if (EVP_CipherUpdate(ctx.get(), output->data(), &written, input, static_cast<int>(input_size)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), output->data() + written, &last) != 1) {
    return false;
  }
  // Must come before the resize, since the destructor no longer reaches bytes past the new size.
  // Decrypting 16 bytes of triple DES to a 10-byte password leaves 14 of the 24 buffer bytes to
  // wipe.
  WipeBytes(output->data() + written + last, output->size() - static_cast<size_t>(written + last));
  output->get().resize(static_cast<size_t>(written + last));
  return true;
}

int ToBase64(SecretBytes& bytes, SecretText* out) {
  // Four characters for each started group of three bytes: 16 bytes make six groups and 24
  // characters.
  const size_t length = 4 * ((bytes.size() + 2) / 3);
  // The largest input within the limits stays far below this: 384 password bytes and the 18-byte
  // prefix pad to 416, which gives 556 characters.
  if (length + 1 > kCipherOutputSize) {
    return -1;
  }
  // One byte more than the text, because EVP_EncodeBlock also writes a NUL.
  SecretBytes text(length + 1);
  EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
  out->Assign(std::string_view(reinterpret_cast<const char*>(text.data()), length));
  return static_cast<int>(length);
}

bool FromBase64(std::string_view text, SecretBytes* bytes) {
  if (text.empty() || text.size() % 4 != 0 || text.size() >= kCipherOutputSize) {
    return false;
  }
  // Three bytes for every four characters, the most the decoder can write.
  bytes->get().assign(text.size() / 4 * 3, 0);
  const int decoded = EVP_DecodeBlock(bytes->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) {
    return false;
  }
  // EVP_DecodeBlock counts the "=" padding as zero bytes; drop them.
  size_t padding = 0;
  // For 24 characters ending in "==" the decoder reports 18 bytes; two padding signs are counted,
  // which leaves the 16 real ones.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) {
    ++padding;
  }
  bytes->get().resize(static_cast<size_t>(decoded) - padding);
  return true;
}

// For the encrypting side only; decryption can check just the user name, as it does not know the
// password yet.
bool InLimits(std::string_view user_name, std::string_view password) {
  return !user_name.empty() && user_name.size() <= kCipherMaxUserName && !password.empty() &&
         password.size() <= kCipherMaxPassword;
}

void PutLittleEndian32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void PutBigEndian32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
  }
}

}  // namespace

int EncryptLoginPassword(std::string_view user_name, std::string_view password, const SecretText& key_text,
                         SecretText* out) {
  SecretBytes key;
  SecretBytes cipher_text;
  // The checks run left to right, so no key is derived from input outside the limits. ECB uses no
  // IV, hence the nullptr.
  if (!InLimits(user_name, password) || key_text.empty() || !DesKey(user_name, key_text, &key) ||
      !Transform(EVP_des_ede3_ecb(), key, nullptr, true,
                 reinterpret_cast<const unsigned char*>(password.data()), password.size(), &cipher_text)) {
    return -1;
  }
  return ToBase64(cipher_text, out);
}

int EncryptLoginPasswordAes(std::string_view user_name, std::string_view password, int32_t security_level,
                            const SecretText& key_text, SecretText* out) {
  if (!InLimits(user_name, password) || key_text.empty()) {
    return -1;
  }
  // The prefix makes equal passwords encrypt differently; its random part comes from the OpenSSL
  // generator. Seconds and milliseconds are little-endian, the level big-endian as the device reads it.
  SecretBytes plain(kAesPrefixSize);
  // Prefix layout: random bytes at 0 to 5, seconds at 6, milliseconds at 10, level at 14, and the
  // password from 18 on.
  if (RAND_bytes(plain.data(), 6) != 1) {
    return -1;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  PutLittleEndian32(plain.data() + 6, static_cast<uint32_t>(milliseconds / 1000));
  // Only the part below a full second: 1500 ms since the epoch would be stored as 1 and 500.
  PutLittleEndian32(plain.data() + 10, static_cast<uint32_t>(milliseconds % 1000));
  PutBigEndian32(plain.data() + 14, static_cast<uint32_t>(security_level));
  // This may move the buffer, but the block given up holds only the prefix; the password is copied
  // once, into the final storage.
  plain.Append(password.data(), password.size());

  SecretBytes key;
  SecretBytes cipher_text;
  const std::array<unsigned char, 16> zero_iv{};
  if (!AesKey(user_name, key_text, &key) ||
      !Transform(EVP_aes_256_cbc(), key, zero_iv.data(), true, plain.data(), plain.size(), &cipher_text)) {
    return -1;
  }
  return ToBase64(cipher_text, out);
}

bool DecryptLoginPassword(std::string_view user_name, std::string_view cipher_text,
                          const SecretText& key_text, SecretText* password) {
  SecretBytes key;
  SecretBytes encrypted;
  SecretBytes plain;
  // Cipher text is always whole blocks, 8 bytes for DES, so empty or uneven input is refused
  // before a key is derived.
  if (user_name.empty() || user_name.size() > kCipherMaxUserName || key_text.empty() ||
      !FromBase64(cipher_text, &encrypted) || encrypted.size() == 0 || encrypted.size() % 8 != 0 ||
      !DesKey(user_name, key_text, &key) ||
      !Transform(EVP_des_ede3_ecb(), key, nullptr, false, encrypted.data(), encrypted.size(), &plain)) {
    return false;
  }
  password->Assign(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  return true;
}

bool DecryptLoginPasswordAes(std::string_view user_name, std::string_view cipher_text,
                             const SecretText& key_text, SecretText* password, int32_t* security_level) {
  SecretBytes key;
  SecretBytes encrypted;
  SecretBytes plain;
  const std::array<unsigned char, 16> zero_iv{};
  // The block size here is 16. The length test on the plain text comes last, as it needs the
  // decrypted result, and guards the reads at fixed offsets below. Exactly 18 bytes pass and give
  // an empty password.
  if (user_name.empty() || user_name.size() > kCipherMaxUserName || key_text.empty() ||
      !FromBase64(cipher_text, &encrypted) || encrypted.size() == 0 || encrypted.size() % 16 != 0 ||
      !AesKey(user_name, key_text, &key) ||
      !Transform(EVP_aes_256_cbc(), key, zero_iv.data(), false, encrypted.data(), encrypted.size(), &plain) ||
      plain.size() < kAesPrefixSize) {
    return false;
  }
  // Mirrors PutBigEndian32 at offset 14. The bytes are widened to uint32_t before shifting, since
  // a plain byte would become a signed int and the shift by 24 could reach its sign bit.
  const unsigned char* level = plain.data() + 14;
  *security_level = static_cast<int32_t>((uint32_t{level[0]} << 24) | (uint32_t{level[1]} << 16) |
                                         (uint32_t{level[2]} << 8) | uint32_t{level[3]});
  password->Assign(std::string_view(reinterpret_cast<const char*>(plain.data()) + kAesPrefixSize,
                                    plain.size() - kAesPrefixSize));
  return true;
}

}  // namespace orameksulve
