/*
 * Checks hashes, HMACs, key import and the DES, RC4 and AES ciphers against published values or
 * the openssl command line. Apart from the AES test, each takes a provider from Provider() and
 * makes hashes or keys with it; keys come from a Blob() handed to CryptKey::Import or are derived
 * from a hash. CryptKey works on the data in place and takes the length as an in-out value.
 * Refusals are read from the last error straight after the failing call.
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

using zr::testing::ToHex;

// Turns hex digits into bytes, two at a time: "0a" gives 10. A digit left over at the end is
// dropped, and std::stoi throws when a pair does not start with a hex digit.
std::string Bytes(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::unique_ptr<CryptProvider> Provider() {
  auto provider = CryptProvider::Acquire(kBaseProviderName, kProvRsaFull, kCryptVerifyContext);
  EXPECT_NE(provider, nullptr);
  return provider;
}

// Builds a plain-text key blob: four header bytes, the algorithm and the key length as
// little-endian 32-bit numbers, then the key. For the key "key" that is 4 + 4 + 4 + 3 = 15 bytes,
// with 3, 0, 0, 0 as the length.
std::vector<uint8_t> Blob(uint32_t algorithm, const std::string& key) {
  std::vector<uint8_t> blob = {kPlainTextKeyBlob, kCurBlobVersion, 0, 0};
  for (uint32_t v : zr::testing::Steps({algorithm, static_cast<uint32_t>(key.size())})) {
    for (int i = 0; i < 4; ++i) {
      blob.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  blob.insert(blob.end(), key.begin(), key.end());
  return blob;
}

// Reads the digest, cut to the length the call reports. Reading finishes the hash, so it takes no
// more data afterwards.
std::string HashValue(CryptHash& hash) {
  uint8_t value[64];
  uint32_t length = sizeof(value);
  EXPECT_TRUE(hash.GetHashValue(value, &length));
  return std::string(reinterpret_cast<char*>(value), length);
}

TEST(CryptHash, Sha1AndMd5GiveTheStandardDigests) {
  auto provider = Provider();
  struct Case {
    uint32_t algorithm;
    std::string data;
    std::string digest;
  } cases[] = {
      {kCalgSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kCalgSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {kCalgMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    auto hash = CryptHash::Create(*provider, c.algorithm);
    ASSERT_NE(hash, nullptr);
    ASSERT_TRUE(hash->HashData(U8(c.data), c.data.size()));
    EXPECT_EQ(ToHex(HashValue(*hash)), c.digest) << c.data;
    const uint8_t more = 0;
    EXPECT_FALSE(hash->HashData(&more, 1)) << "a read hash takes no more data";
    EXPECT_EQ(GetLastError(), kNteBadHashState);
  }
}

TEST(CryptHash, GetHashValueAsksForRoom) {
  auto provider = Provider();
  auto hash = CryptHash::Create(*provider, kCalgSha1);
  uint32_t length = 0;
  ASSERT_TRUE(hash->GetHashValue(nullptr, &length));
  EXPECT_EQ(length, 20u);
  uint8_t small[19];
  // One byte short of a SHA-1 value: the call fails but still sets length to the 20 bytes needed,
  // as the query with a null buffer did.
  length = sizeof(small);
  EXPECT_FALSE(hash->GetHashValue(small, &length));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 20u);
}

// RFC 2202 test cases 1 and 2 for both digests.
TEST(CryptHash, HmacOverAnImportedKeyGivesTheRfc2202Values) {
  auto provider = Provider();
  struct Case {
    uint32_t algorithm;
    std::string key;
    std::string data;
    std::string mac;
  } cases[] = {
      {kCalgMd5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {kCalgMd5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {kCalgSha1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {kCalgSha1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    const auto blob = Blob(kCalgRc2, c.key);
    // The HMAC flag lifts the length rule for RC2 keys: the four bytes of "Jefe" import here,
    // while four bytes without the flag are refused with kNteBadLen in the next test.
    auto key = CryptKey::Import(*provider, blob.data(), blob.size(), kCryptIpsecHmacKey);
    ASSERT_NE(key, nullptr);
    auto hash = CryptHash::CreateHmac(*provider, *key, c.algorithm);
    ASSERT_NE(hash, nullptr);
    ASSERT_TRUE(hash->HashData(U8(c.data), c.data.size()));
    EXPECT_EQ(ToHex(HashValue(*hash)), c.mac) << c.data;
  }
}

TEST(CryptKey, ImportChecksTheBlobAndHmacNeedsAnHmacKey) {
  auto provider = Provider();
  // The rows spoil the key length, the algorithm, the blob type, the version, a stated length of 9
  // with 8 bytes behind it, and a blob that ends before its length field.
  struct Case {
    std::vector<uint8_t> blob;
    uint32_t flags;
    uint32_t error;
  } cases[] = {
      {Blob(kCalgDes, "1234567"), 0, kNteBadLen},
      {Blob(kCalgRc2, "1234"), 0, kNteBadLen},
      {Blob(0x660E, "1234567812345678"), 0, kNteBadAlgid},
      {{7, 2, 0, 0, 1, 0x66, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, kNteBadType},
      {{8, 3, 0, 0, 1, 0x66, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, kNteBadVer},
      {{8, 2, 0, 0, 1, 0x66, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, kNteBadData},
      {{8, 2, 0, 0, 1, 0x66}, 0, kNteBadData},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(CryptKey::Import(*provider, c.blob.data(), c.blob.size(), c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << ToHex(std::string(c.blob.begin(), c.blob.end()));
  }
  const auto des_blob = Blob(kCalgDes, "12345678");
  auto des = CryptKey::Import(*provider, des_blob.data(), des_blob.size(), 0);
  ASSERT_NE(des, nullptr);
  EXPECT_EQ(CryptHash::CreateHmac(*provider, *des, kCalgMd5), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadKey);
  const auto hmac_blob = Blob(kCalgRc2, "key");
  auto hmac = CryptKey::Import(*provider, hmac_blob.data(), hmac_blob.size(), kCryptIpsecHmacKey);
  ASSERT_NE(hmac, nullptr);
  EXPECT_EQ(CryptHash::CreateHmac(*provider, *hmac, kCalgRc2), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadAlgid);
  uint8_t data[8] = {};
  uint32_t length = 8;
  EXPECT_FALSE(hmac->Encrypt(true, data, &length, 16)) << "an HMAC key encrypts nothing";
}

// The known DES pair of the classic worked example; a final call of one block yields the block's
// cipher followed by a padding block, as CBC with a zero vector does.
TEST(CryptKey, DesEncryptsAndDecryptsCbcWithTheSetVector) {
  auto provider = Provider();
  const auto blob = Blob(kCalgDes, Bytes("133457799bbcdff1"));
  auto key = CryptKey::Import(*provider, blob.data(), blob.size(), 0);
  ASSERT_NE(key, nullptr);
  std::string block = Bytes("0123456789abcdef");
  // A final call adds padding even to a whole block, so 8 bytes grow to 16 and the buffer needs
  // the room.
  uint8_t buffer[16];
  std::memcpy(buffer, block.data(), 8);
  uint32_t length = 8;
  ASSERT_TRUE(key->Encrypt(true, buffer, &length, sizeof(buffer)));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(buffer), 8)), "85e813540f0ab405");

  // Three blocks with a vector, against the openssl command line; decrypted in two non-final
  // calls that chain, and with no padding touched.
  const std::string iv = Bytes("0011223344556677");
  const std::string plain = "twenty-four plain bytes!";
  ASSERT_TRUE(key->SetIv(U8(iv), iv.size()));
  std::vector<uint8_t> data(plain.begin(), plain.end());
  // The extra 8 bytes are room that a padding block could take; the non-final call must leave them
  // out and keep length at 24.
  data.resize(32);
  length = 24;
  ASSERT_TRUE(key->Encrypt(false, data.data(), &length, 32));
  ASSERT_EQ(length, 24u);
  // OpenSSL keeps single DES and RC4 in its legacy provider, and naming one provider stops the
  // default one from loading by itself, so both are named. The -nopad option matches the non-final
  // call.
  const std::string expected = zr::testing::RunOpenSsl(
      {"enc", "-des-cbc", "-provider", "legacy", "-provider", "default", "-nopad", "-K", "133457799bbcdff1", "-iv",
       "0011223344556677"},
      plain);
  EXPECT_EQ(ToHex(std::string(data.begin(), data.begin() + 24)), ToHex(expected));
  // Encryption has moved the chaining value on, so the vector is set again before decrypting from
  // the first block.
  ASSERT_TRUE(key->SetIv(U8(iv), iv.size()));
  uint32_t first = 16;
  uint32_t second = 8;
  ASSERT_TRUE(key->Decrypt(false, data.data(), &first));
  // This block chains on the last cipher block of the first call, which the key must have kept, as
  // the buffer now holds plain text there.
  ASSERT_TRUE(key->Decrypt(false, data.data() + 16, &second));
  EXPECT_EQ(std::string(data.begin(), data.begin() + 24), plain);

  uint32_t odd = 7;
  EXPECT_FALSE(key->Decrypt(false, data.data(), &odd));
  EXPECT_EQ(GetLastError(), kNteBadData);
}

TEST(CryptKey, Rc4FromAnMd5HashMatchesTheOpensslCommandLine) {
  auto provider = Provider();
  auto hash = CryptHash::Create(*provider, kCalgMd5);
  const std::string phrase = "pass phrase";
  ASSERT_TRUE(hash->HashData(U8(phrase), phrase.size()));
  // The key length in bits sits in the upper half of the flags: 128u << 16 asks for 128 bits. The
  // same call with 40 is refused.
  auto key = CryptKey::Derive(*provider, kCalgRc4, *hash, 128u << 16);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->key_bits(), 128u);
  EXPECT_EQ(CryptKey::Derive(*provider, kCalgRc4, *hash, 40u << 16), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadFlags);

  const std::string plain = "some data of odd length \xc3\xa9";
  const std::string expected = zr::testing::RunOpenSsl(
      {"enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K", ToHex(zr::testing::Md5(phrase))}, plain);
  std::vector<uint8_t> data(plain.begin(), plain.end());
  uint32_t length = static_cast<uint32_t>(data.size());
  // RC4 XORs the data with a key stream, so decrypting plain bytes gives the same result as
  // encrypting them.
  ASSERT_TRUE(key->Decrypt(true, data.data(), &length));
  EXPECT_EQ(ToHex(std::string(data.begin(), data.end())), ToHex(expected));
  EXPECT_FALSE(key->Decrypt(false, data.data(), &length));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

// NIST SP 800-38A, F.3.13: CFB128-AES128, first two blocks.
TEST(Aes128Cfb128, GivesTheNistVectorAndRoundTripsOddLengths) {
  const std::string key = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::string out(plain.size(), '\0');
  ASSERT_TRUE(Aes128Cfb128(true, U8(key), U8(iv), U8(plain), reinterpret_cast<uint8_t*>(out.data()), plain.size()));
  EXPECT_EQ(ToHex(out), "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b");
  // One block and one byte: CFB needs no padding, so a prefix of any length decrypts by itself.
  std::string back(17, '\0');
  ASSERT_TRUE(Aes128Cfb128(false, U8(key), U8(iv), U8(out), reinterpret_cast<uint8_t*>(back.data()), 17));
  EXPECT_EQ(back, plain.substr(0, 17));
}

}  // namespace
}  // namespace zr::crypto
