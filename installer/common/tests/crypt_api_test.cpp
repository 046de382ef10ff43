/*
 * Checks digests, keyed digests, DES and RC4 against known results or against cipher text made by
 * the openssl program. Small helpers turn hexadecimal text, strings and byte pointers into one
 * another. Mind the return values: Sha1() and Md5() give 0 for success, while the HMAC and DES
 * calls give 0 for failure.
 */
#include "installer/common/crypt_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/machine_root/fresh_machine_root.h"
#include "testing/openssl_cli/openssl_cli.h"

namespace zr::installer {
namespace {

using zr::testing::ToHex;

// Takes the digits in pairs, so an odd last one is dropped: "0a1" gives the single byte 0x0a.
std::string Bytes(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The pointer is good only while the string lives and is not changed.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// The length is passed because digests and cipher text may hold zero bytes, at which a plain C
// string would end.
std::string Str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(CryptAPI, DigestsAndHmacsGiveTheStandardValues) {
  CryptAPI api;
  uint8_t out[20] = {};
  const std::string abc = "abc";
  ASSERT_EQ(api.Sha1(U8(abc), 3, out), 0);
  EXPECT_EQ(ToHex(Str(out, 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_EQ(api.Md5(U8(abc), 3, out), 0);
  // MD5 fills 16 bytes; the last four of the buffer still hold the SHA-1 result and are left out.
  EXPECT_EQ(ToHex(Str(out, 16)), "900150983cd24fb0d6963f7d28e17f72");

  const std::string data = "what do ya want for nothing?";
  const std::string key = "Jefe";
  ASSERT_NE(api.HmacMd5(U8(key), 4, U8(data), data.size(), out), 0);
  EXPECT_EQ(ToHex(Str(out, 16)), "750c783e6ab0b503eaa86e310a5db738");
  ASSERT_NE(api.HmacSha1(U8(key), 4, U8(data), data.size(), out), 0);
  EXPECT_EQ(ToHex(Str(out, 20)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(api.HmacMd5(nullptr, 0, U8(data), data.size(), out), 0) << "an empty key is refused";
}

TEST(CryptAPI, DesBlockAndCbcDecryptionKeepEveryByte) {
  CryptAPI api;
  const std::string key = Bytes("133457799bbcdff1");
  const std::string block = Bytes("0123456789abcdef");
  uint8_t out[24] = {};
  ASSERT_NE(api.DesEncryptBlock(U8(block), 8, U8(key), 8, out), 0);
  EXPECT_EQ(ToHex(Str(out, 8)), "85e813540f0ab405");

  // Zero-padded plain text, as SNMP privacy sends it: a final-block decryption would call the
  // padding bad; nothing may be removed.
  const std::string plain = std::string("seventeen bytes!!") + std::string(7, '\0');
  const std::string iv = Bytes("a1a2a3a4a5a6a7a8");
  // With -nopad the input has to be whole blocks of 8: 17 characters and 7 zeros make 24, and the
  // cipher text is as long. DES comes from the legacy provider, and naming one provider stops the
  // default from being loaded by itself, so both are named.
  const std::string cipher = zr::testing::RunOpenSsl(
      {"enc", "-des-cbc", "-provider", "legacy", "-provider", "default", "-nopad", "-K", ToHex(key), "-iv",
       ToHex(iv)},
      plain);
  ASSERT_EQ(cipher.size(), 24u);
  ASSERT_NE(api.DesDecrypt(U8(cipher), 24, U8(key), 8, U8(iv), out), 0);
  EXPECT_EQ(Str(out, 24), plain);

  uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // 7 bytes are no whole block, so the call has to fail before it writes anything.
  EXPECT_EQ(api.DesDecrypt(U8(cipher), 7, U8(key), 8, U8(iv), untouched), 0);
  EXPECT_EQ(untouched[0], 1) << "a failed decryption leaves the output as it was";
  EXPECT_EQ(api.DesEncryptBlock(U8(block), 8, U8(key), 7, out), 0) << "a DES key has 8 bytes";
}

TEST(CryptAPI, DecryptUsesTheCallersPassPhraseAndNeedsOne) {
  zr::testing::FreshMachineRoot root;
  const std::string phrase = "qwertzuiop";
  const std::string plain = "payload \xe2\x82\xac bytes";
  // The RC4 key is the MD5 of the pass phrase, all 16 bytes of it. A stream cipher needs no
  // padding, so the cipher text is as long as the plain text.
  const std::string cipher = zr::testing::RunOpenSsl(
      {"enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K", ToHex(zr::testing::Md5(phrase))}, plain);
  std::vector<uint8_t> buffer(cipher.begin(), cipher.end());
  uint32_t length = static_cast<uint32_t>(buffer.size());
  CryptAPI without;
  // The same buffer and length are used again below, so the refused call must leave both as they
  // were.
  EXPECT_FALSE(without.Decrypt(buffer.data(), &length));
  CryptAPI api(phrase);
  ASSERT_TRUE(api.Decrypt(buffer.data(), &length));
  // The length is passed by address and read back here, as the call may change it.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), plain);
  EXPECT_NE(api.AcquireContext(CryptAPI::kContainerName), nullptr) << "the container now exists";

  uint8_t a[20] = {};
  uint8_t b[20] = {};
  EXPECT_TRUE(api.CompareDigest(a, b));
  // The difference is in the last of the 20 bytes, so a comparison that stops early would miss it.
  b[19] = 1;
  EXPECT_FALSE(api.CompareDigest(a, b));
}

}  // namespace
}  // namespace zr::installer
