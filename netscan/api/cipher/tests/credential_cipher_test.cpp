/*
 * Checks the two login password ciphers, triple DES and AES, against an independent implementation
 * and against their own decryptors. The first tests derive the keys again with openssl digests run
 * through RunProgram, then have openssl encrypt or decrypt the same data, so an error shared by
 * both halves of the library would still show. The later tests work without openssl and cover
 * round trips at the length limits, refused input and wrong keys. Encryptors report a positive
 * length on success and a negative number on refusal.
 */
#include "netscan/api/cipher/credential_cipher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "run_program.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

using testing::RunProgram;

// The two key texts differ, so a cipher that used the other form's text would fail the comparison
// with openssl.
const SecretText kDesText("des key text for tests");
const SecretText kAesText("aes key text for tests");

// A digest through the openssl command line, as hex.
std::string DigestHex(const char* algorithm, const std::string& input) {
  // With -r the digest comes first on the line, followed by a blank and the input's name, so
  // cutting at the first blank leaves the bare hex.
  auto out = RunProgram({ZR_OPENSSL_PROGRAM, "dgst", algorithm, "-r"}, input);
  EXPECT_TRUE(out.has_value());
  return out ? out->substr(0, out->find(' ')) : std::string();
}

// The encryptors already give Base64; this just copies it into a plain string for comparing and
// for RunProgram's input.
std::string Base64Of(const SecretText& text) {
  return std::string(text.view());
}

TEST(CredentialCipher, TripleDesMatchesTheOpensslCommandLine) {
  const std::string user = "scanuser";
  // The lengths 1, 8 and 29 fall below, on and above one 8-byte DES block.
  for (const std::string password : zr::testing::Rows({"p", "secret12", "a longer password with blanks"})) {
    SecretText out;
    ASSERT_GT(EncryptLoginPassword(user, password, kDesText, &out), 0);
    // Key: MD5(user + text) whole and the first 8 bytes of MD5(text + user). DES ignores the
    // parity bits, so the digests can be used as they are.
    const std::string key = DigestHex("-md5", user + std::string(kDesText.view())) +
                            DigestHex("-md5", std::string(kDesText.view()) + user).substr(0, 16);
    // -A keeps the Base64 on one line without a newline at its end, so the output can be compared
    // whole.
    auto expected = RunProgram({ZR_OPENSSL_PROGRAM, "enc", "-des-ede3", "-K", key, "-a", "-A"}, password);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(Base64Of(out), *expected) << "password of " << password.size() << " bytes";
  }
}

TEST(CredentialCipher, TripleDesPadsAFullBlockToTwoBlocks) {
  SecretText out;
  // Padding adds a whole block when the password fills one: 8 bytes become 16, and Base64 turns 16
  // bytes into 24 characters. Seven bytes pad to 8, which gives 12.
  EXPECT_EQ(EncryptLoginPassword("user", "12345678", kDesText, &out), 24);  // 16 bytes of cipher text
  EXPECT_EQ(EncryptLoginPassword("user", "1234567", kDesText, &out), 12);   // 8 bytes
}

TEST(CredentialCipher, AesDecryptsWithTheOpensslCommandLineToPrefixAndPassword) {
  const std::string user = "network.user@example";
  const std::string password = "pass word";
  SecretText out;
  ASSERT_GT(EncryptLoginPasswordAes(user, password, 0x01020304, kAesText, &out), 0);
  // 32 hex digits are 16 bytes, so the two half digests make the 32-byte key of AES-256. The order
  // of user and text is swapped between the halves.
  const std::string key = DigestHex("-sha256", user + std::string(kAesText.view())).substr(0, 32) +
                          DigestHex("-sha256", std::string(kAesText.view()) + user).substr(0, 32);
  auto plain = RunProgram(
      {ZR_OPENSSL_PROGRAM, "enc", "-d", "-aes-256-cbc", "-K", key, "-iv", std::string(32, '0'), "-a", "-A"},
      Base64Of(out));
  ASSERT_TRUE(plain.has_value());
  // Stops here on a short result, because the offsets read below must lie inside the text.
  ASSERT_EQ(plain->size(), kAesPrefixSize + password.size());
  EXPECT_EQ(plain->substr(kAesPrefixSize), password);
  EXPECT_EQ(plain->substr(14, 4), std::string("\x01\x02\x03\x04")) << "level big-endian at offset 14";
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended and
  // spoiling the higher bits.
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>((*plain)[i])); };
  // Unlike the level, both time fields are little-endian: bytes E7 03 00 00 at offset 10 mean 999
  // milliseconds.
  const uint32_t seconds = byte(6) | byte(7) << 8 | byte(8) << 16 | byte(9) << 24;
  const uint32_t milliseconds = byte(10) | byte(11) << 8 | byte(12) << 16 | byte(13) << 24;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The subtraction is unsigned, so a stamp even one second ahead of the clock wraps to 4294967295
  // and fails as well.
  EXPECT_LE(static_cast<uint32_t>(now) - seconds, 5u);
  EXPECT_LT(milliseconds, 1000u);
}

TEST(CredentialCipher, AesGivesADifferentTextEachTime) {
  SecretText first;
  SecretText second;
  ASSERT_GT(EncryptLoginPasswordAes("u", "same", 1, kAesText, &first), 0);
  ASSERT_GT(EncryptLoginPasswordAes("u", "same", 1, kAesText, &second), 0);
  EXPECT_NE(first.view(), second.view());
}

TEST(CredentialCipher, BothFormsRoundTripThroughTheDeviceSide) {
  // Both texts have the greatest length accepted; one byte more is refused in
  // RefusesTextsOutsideTheLimits.
  const std::string user(kCipherMaxUserName, 'u');
  const std::string password(kCipherMaxPassword, 'p');
  SecretText des;
  SecretText aes;
  ASSERT_GT(EncryptLoginPassword(user, password, kDesText, &des), 0);
  ASSERT_GT(EncryptLoginPasswordAes(user, password, 7, kAesText, &aes), 0);
  EXPECT_LT(des.size(), kCipherOutputSize);
  EXPECT_LT(aes.size(), kCipherOutputSize);

  SecretText back;
  int32_t level = 0;
  ASSERT_TRUE(DecryptLoginPassword(user, des.view(), kDesText, &back));
  EXPECT_EQ(back.view(), password);
  ASSERT_TRUE(DecryptLoginPasswordAes(user, aes.view(), kAesText, &back, &level));
  EXPECT_EQ(back.view(), password);
  EXPECT_EQ(level, 7);
}

TEST(CredentialCipher, RefusesTextsOutsideTheLimits) {
  struct Case {
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"", "pw"},
      {std::string(kCipherMaxUserName + 1, 'u'), "pw"},
      {"user", ""},
      {"user", std::string(kCipherMaxPassword + 1, 'p')},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SecretText out;
    EXPECT_LT(EncryptLoginPassword(c.user, c.password, kDesText, &out), 0)
        << c.user.size() << "/" << c.password.size();
    EXPECT_LT(EncryptLoginPasswordAes(c.user, c.password, 1, kAesText, &out), 0);
  }
  SecretText out;
  EXPECT_LT(EncryptLoginPassword("user", "pw", SecretText(), &out), 0) << "no key text";
}

TEST(CredentialCipher, DeviceSideRefusesAnotherKeyOrGarbage) {
  SecretText aes;
  ASSERT_GT(EncryptLoginPasswordAes("user", "password", 1, kAesText, &aes), 0);
  SecretText back;
  int32_t level = 0;
  const bool decrypted = DecryptLoginPasswordAes("user", aes.view(), SecretText("other"), &back, &level);
  // A wrong key can by chance leave padding that looks valid, so success is accepted as long as
  // the password does not come out.
  EXPECT_TRUE(!decrypted || back.view() != "password");
  // The rows are no text, a length that is not a multiple of four, characters outside Base64, and
  // valid Base64 whose 3 bytes are less than one cipher block.
  for (const char* garbage : zr::testing::Rows({"", "abc", "!!!!", "AAAA"})) {
    EXPECT_FALSE(DecryptLoginPassword("user", garbage, kDesText, &back)) << garbage;
    EXPECT_FALSE(DecryptLoginPasswordAes("user", garbage, kAesText, &back, &level)) << garbage;
  }
}

}  // namespace
}  // namespace orameksulve
