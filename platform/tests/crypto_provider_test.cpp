/*
 * Checks keys and hashes against known answers and against the error codes of refused calls. The
 * path under test is to acquire a provider, hash a phrase with MD5, derive an RC2 key from the
 * hash, then encrypt or decrypt in place through an in/out length. KeyFromPhrase packs the steps
 * up to the key for the CryptKey tests. GetLastError is read directly after each refused call,
 * before another call can overwrite the code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "testing/openssl_cli/openssl_cli.h"
#include "testing/rows/table_rows.h"

namespace zr::crypto {
namespace {

// The provider and the hash are destroyed on return, so the key handed back has to work without
// them.
std::unique_ptr<CryptKey> KeyFromPhrase(std::string_view phrase) {
  auto provider = CryptProvider::Acquire(u"", kProvRsaFull, kCryptVerifyContext);
  EXPECT_NE(provider, nullptr);
  auto hash = CryptHash::Create(*provider, kCalgMd5);
  EXPECT_NE(hash, nullptr);
  EXPECT_TRUE(hash->HashData(reinterpret_cast<const uint8_t*>(phrase.data()), phrase.size()));
  return CryptKey::Derive(*provider, kCalgRc2, *hash, kCryptExportable);
}

TEST(CryptProvider, DefaultStrongAndEnhancedProvidersAreThereOthersAreNot) {
  for (std::u16string_view name :
       zr::testing::Rows({std::u16string_view(), kStrongProviderName, kEnhancedProviderName})) {
    for (uint32_t flags : zr::testing::Rows({kCryptVerifyContext, 0u, kCryptNewKeySet})) {
      EXPECT_NE(CryptProvider::Acquire(name, kProvRsaFull, flags), nullptr);
    }
  }
  EXPECT_EQ(CryptProvider::Acquire(u"Some Other Provider", kProvRsaFull, kCryptVerifyContext), nullptr);
  EXPECT_EQ(GetLastError(), kNteKeysetNotDef);
  EXPECT_EQ(CryptProvider::Acquire(u"", 24, kCryptVerifyContext), nullptr);
  EXPECT_EQ(GetLastError(), kNteProvTypeNotDef);
}

// Known answers: the key is the MD5 digest of the phrase, the cipher RC2-CBC with a zero IV.
TEST(CryptKey, DecryptsWhatTheOpensslCommandLineEncryptedWithTheDerivedKey) {
  // Bytes above 0x7F show that the phrase is hashed raw. The space after \xd5 also ends the hex
  // escape, which would otherwise swallow the next letter.
  const std::string phrase = "\x8a\xa4\x8b\xd5 any phrase";
  const std::string key = testing::Md5(phrase);
  ASSERT_EQ(key.size(), 16u);
  // The lengths straddle a block boundary: 1 and 7 bytes pad to one 8-byte block, while 8 bytes
  // pad to two.
  for (const std::string& plain :
       zr::testing::Rows({std::string("a"), std::string("secret!"), std::string("exactly8"),
                          std::string("a longer password of 33 bytes ..")})) {
    std::string cipher = testing::Rc2CbcEncrypt(key, plain);
    ASSERT_EQ(cipher.size() % 8, 0u);
    auto derived = KeyFromPhrase(phrase);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->key_bits(), 128u);
    std::vector<uint8_t> data(cipher.begin(), cipher.end());
    uint32_t length = static_cast<uint32_t>(data.size());
    ASSERT_TRUE(derived->Decrypt(true, data.data(), &length)) << plain;
    EXPECT_EQ(std::string(data.begin(), data.begin() + length), plain);

    std::vector<uint8_t> again(plain.begin(), plain.end());
    // Encryption works in place and padding adds 1 to 8 bytes, so 8 spare bytes are enough.
    again.resize(plain.size() + 8);
    uint32_t plain_length = static_cast<uint32_t>(plain.size());
    ASSERT_TRUE(KeyFromPhrase(phrase)->Encrypt(true, again.data(), &plain_length, again.size()));
    EXPECT_EQ(std::string(again.begin(), again.begin() + plain_length), cipher);
  }
}

TEST(CryptKey, RefusesPartialBlocksWrongPaddingAndAWrongKey) {
  const std::string key = testing::Md5("phrase");
  const std::string cipher = testing::Rc2CbcEncrypt(key, "password");
  auto derived = KeyFromPhrase("phrase");
  std::vector<uint8_t> data(cipher.begin(), cipher.end());
  // The 8-byte text pads to 16, so this passes 15 bytes, not a whole number of blocks.
  uint32_t length = static_cast<uint32_t>(data.size() - 1);
  EXPECT_FALSE(derived->Decrypt(true, data.data(), &length));
  EXPECT_EQ(GetLastError(), kNteBadData);

  length = 0;
  EXPECT_FALSE(derived->Decrypt(true, data.data(), &length));
  EXPECT_EQ(GetLastError(), kNteBadData);

  length = static_cast<uint32_t>(data.size());
  EXPECT_FALSE(derived->Decrypt(false, data.data(), &length));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);

  // A different phrase: the padding check fails (the chance of a valid pad by luck is tiny here).
  std::vector<uint8_t> other(cipher.begin(), cipher.end());
  length = static_cast<uint32_t>(other.size());
  EXPECT_FALSE(KeyFromPhrase("another phrase")->Decrypt(true, other.data(), &length));
  EXPECT_EQ(GetLastError(), kNteBadData);
}

TEST(CryptHash, TakesNoDataAfterAKeyWasDerivedAndUnknownAlgorithmsAreRefused) {
  auto provider = CryptProvider::Acquire(u"", kProvRsaFull, 0);
  EXPECT_EQ(CryptHash::Create(*provider, 0x8001), nullptr);  // MD2
  EXPECT_EQ(GetLastError(), kNteBadAlgid);
  auto hash = CryptHash::Create(*provider, kCalgMd5);
  const uint8_t byte = 1;
  ASSERT_TRUE(hash->HashData(&byte, 1));
  EXPECT_EQ(CryptKey::Derive(*provider, 0x6603, *hash, 0), nullptr);  // 3DES
  EXPECT_EQ(GetLastError(), kNteBadAlgid);
  // The refused derivation above left the hash usable. This one closes it to new data, although
  // the key itself is a temporary.
  ASSERT_NE(CryptKey::Derive(*provider, kCalgRc2, *hash, 0), nullptr);
  EXPECT_FALSE(hash->HashData(&byte, 1));
  EXPECT_EQ(GetLastError(), kNteBadHashState);
}

TEST(CryptKey, EncryptAsksForRoomForThePadding) {
  auto key = KeyFromPhrase("phrase");
  uint8_t data[16] = "12345678";
  uint32_t length = 8;
  // The array holds 16 bytes but only 8 are claimed. The refused call reports the padded size in
  // length.
  EXPECT_FALSE(key->Encrypt(true, data, &length, 8));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 16u);
}

// Sizes near 4 GiB must not wrap in the size arithmetic: a claimed capacity bigger than the data
// changes nothing, and a length whose padded size does not fit is refused before any byte is read.
TEST(CryptKey, SizesNearFourGigabytesDoNotWrap) {
  auto key = KeyFromPhrase("phrase");
  uint8_t expected[16] = "12345678";
  uint32_t expected_length = 8;
  ASSERT_TRUE(key->Encrypt(true, expected, &expected_length, sizeof(expected)));
  ASSERT_EQ(expected_length, 16u);

  uint8_t data[16] = "12345678";
  uint32_t length = 8;
  // Adding a block to 0xFFFFFFFC in 32 bits would wrap to 4 and make the buffer look too small.
  ASSERT_TRUE(key->Encrypt(true, data, &length, 0xFFFFFFFCu)) << "the buffer is said to be nearly 4 GiB";
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::memcmp(data, expected, sizeof(data)), 0);

  for (const uint32_t claimed : zr::testing::Rows({0xFFFFFFF9u, 0x80000000u})) {
    length = claimed;
    // 0xFFFFFFF9 would pad to 0x100000000, which 32 bits cannot hold. The code is kNteBadLen and
    // not ERROR_MORE_DATA although the capacity is only 16, so the length is judged before the
    // capacity.
    EXPECT_FALSE(key->Encrypt(true, data, &length, 16)) << claimed;
    EXPECT_EQ(GetLastError(), kNteBadLen) << claimed;
    // Clearing the low three bits gives whole blocks (0xFFFFFFF9 becomes 0xFFFFFFF8), so the
    // partial-block check, which reports kNteBadData, cannot be what refuses.
    length = claimed & ~7u;
    EXPECT_FALSE(key->Decrypt(true, data, &length)) << claimed;
    EXPECT_EQ(GetLastError(), kNteBadLen) << claimed;
  }
}

}  // namespace
}  // namespace zr::crypto
