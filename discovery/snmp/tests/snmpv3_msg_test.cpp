/*
 * Builds SNMPv3 datagrams and reads them back with a second object that holds the same user,
 * passwords and engine ID, and tests the key derivation and the two ciphers beneath them on their
 * own. Fixed bytes pin the derived keys and the engine discovery message, while the other message
 * tests compare what went in with what comes out, or expect a refusal. Parse changes the buffer it
 * is given, so a datagram that is needed again is copied before it is read.
 */
#include "discovery/snmp/snmpv3_msg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/snmp/snmp_privacy.h"
#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/tests/snmp_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::discovery {
namespace {

using test::Buf;
using test::Hex;
using test::Norm;
using test::Text;
using test::ToHex;

// Both ends of a round trip need this same engine ID, because the localised keys are hashed from
// it.
const std::vector<uint8_t> kEngine = Hex("80 00 1f 88 80 01 02 03 04 05 06 07 08");

TEST(UsmKeys, Rfc3414AppendixA3Vectors) {
  const BYTEBUF password = Text("maplesyrup");
  const BYTEBUF engine = Buf(Hex("000000000000000000000002"));
  EXPECT_EQ(ToHex(*PasswordToKey(kAuthMd5, password)), Norm("9fd9e9ce2eefe8ee2b4e8fd37572d4c7"));
  EXPECT_EQ(ToHex(*LocalizeKeyMd5(password, engine)), Norm("527cd6c33166676ce127404e62603443"));
  EXPECT_EQ(ToHex(*PasswordToKey(kAuthSha1, password)), Norm("9fb9edb50aa3aa372e0b6e1feee83b5a83e4e190"));
  EXPECT_EQ(ToHex(*LocalizeKeySha1(password, engine)), Norm("66601d078ded15c201cd9c0d751b652881f35eba"));
  // Seven characters is one below kMinPasswordLength; the 3 on the next line is neither kAuthMd5
  // (1) nor kAuthSha1 (2).
  EXPECT_FALSE(LocalizeKeyMd5(Text("1234567"), engine)) << "a password of 7 characters gives no key";
  EXPECT_FALSE(LocalizeKey(3, password, engine));
}

TEST(SnmpV3Message, AFreshObjectBuildsTheEngineDiscoveryMessage) {
  SNMPV3MSG msg;
  ASSERT_TRUE(msg.Build());
  // The outer length 3A is 58: 3 bytes of version, 17 of header, 18 of security parameters and 20
  // of scoped PDU. The message id is 256 (01 00) and the request-id 257 (01 01), so this exact
  // match holds only while a fresh object starts from those values.
  EXPECT_EQ(ToHex(msg.message),
            Norm("30 3A 02 01 03 30 0F 02 02 01 00 02 03 01 00 00 04 01 04 02 01 03 04 10 30 0E 04 00 02 01 00 02 01"
                 " 00 04 00 04 00 04 00 30 12 04 00 04 00 A0 0C 02 02 01 01 02 01 00 02 01 00 30 00"));
}

TEST(SnmpV3Message, AuthWithoutEngineIdCarriesZerosAndNoUser) {
  SNMPV3MSG msg;
  // No engine ID is set, so there is nothing to localise the passwords for. The flags still state
  // the wanted level: 1 for auth, 2 for priv and 4 for reportable make 07.
  msg.SetAuthPriv("alice", "password1", kAuthMd5, "password1", kPrivDes);
  ASSERT_TRUE(msg.Build());
  const std::string hex = ToHex(msg.message);
  // flags auth|priv|reportable, empty user, 12 zero auth bytes, 8 zero priv bytes, plain scoped PDU
  EXPECT_NE(hex.find(Norm("04 01 07")), std::string::npos);
  EXPECT_NE(hex.find(Norm("04 00 04 0c 00 00 00 00 00 00 00 00 00 00 00 00 04 08 00 00 00 00 00 00 00 00 30")),
            std::string::npos);
  EXPECT_EQ(hex.find(ToHex(Text("alice"))), std::string::npos);
  EXPECT_EQ(msg.usm.user_name, Text("alice")) << "the held user name is kept";
}

TEST(SnmpV3Message, ShortPasswordsAndUnknownAlgorithmsBuildNothing) {
  // Each row has one reason to fail: a password of 7 characters, an unknown authentication
  // algorithm, then an unknown privacy algorithm under valid authentication.
  const struct {
    const char* password;
    int auth;
    bool priv;
  } cases[] = {{"1234567", kAuthMd5, false}, {"12345678", 0, false}, {"12345678", kAuthSha1, true}};
  for (const auto& c : zr::testing::Rows(cases)) {
    SNMPV3MSG msg;
    if (!c.priv) {
      msg.SetAuthNoPriv("u", c.password, c.auth);
    } else {
      msg.SetAuthPriv("u", c.password, c.auth, c.password, 0);
    }
    // The engine ID is what makes Build need the keys. Without it, an authenticated object builds
    // a message with zeroed parameters, as the test above shows, and the bad rows could pass
    // unnoticed.
    msg.SetEngineId(kEngine.data(), static_cast<int32_t>(kEngine.size()));
    EXPECT_FALSE(msg.Build()) << c.password << " " << c.auth;
  }
}

TEST(SnmpPrivacy, CipherLengthsFollowTheirPadding) {
  const BYTEBUF key = Buf(Hex("00112233445566778899aabbccddeeff"));
  // DES fills up to a multiple of 8 and adds nothing to a whole block, so 16 stays 16 and 17
  // becomes 24. AES always goes to the next multiple of 16, so 16 becomes 32 and 33 becomes 48.
  const struct {
    int plain;
    int des;
    int aes;
  } cases[] = {{16, 16, 32}, {17, 24, 32}, {32, 32, 48}, {33, 40, 48}};
  for (const auto& c : zr::testing::Rows(cases)) {
    const BYTEBUF plain = Text(std::string(static_cast<size_t>(c.plain), 'p'));
    BYTEBUF cipher;
    BYTEBUF salt;
    ASSERT_TRUE(DESPRIV::Encrypt(plain, key, 5, 9, cipher, salt));
    EXPECT_EQ(cipher.length(), c.des) << c.plain;
    BYTEBUF back;
    ASSERT_TRUE(DESPRIV::Decrypt(cipher, key, salt, back));
    EXPECT_EQ(back.length(), c.des) << "no padding is removed";
    // Only the first c.plain bytes are compared, since 17 bytes come back from DES as 24.
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), static_cast<size_t>(c.plain)), 0);
    ASSERT_TRUE(AESPRIV::Encrypt(plain, key, 5, 9, cipher, salt));
    EXPECT_EQ(cipher.length(), c.aes) << c.plain;
    // AES decryption takes the same 5 and 9 as the encryption did; DES gets by with the key and
    // the salt.
    ASSERT_TRUE(AESPRIV::Decrypt(cipher, key, salt, 5, 9, back));
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), static_cast<size_t>(c.plain)), 0);
  }
  BYTEBUF cipher;
  BYTEBUF salt;
  EXPECT_FALSE(DESPRIV::Encrypt(Text("x"), Buf(Hex("0011")), 1, 1, cipher, salt)) << "a key under 16 bytes";
}

TEST(SnmpPrivacy, SuccessiveDesSaltsCarryTheBootsAndTheNextCounter) {
  const BYTEBUF key = Buf(Hex("00112233445566778899aabbccddeeff"));
  BYTEBUF cipher;
  BYTEBUF first;
  BYTEBUF second;
  ASSERT_TRUE(DESPRIV::Encrypt(Text("data"), key, 0x01020304, 0, cipher, first));
  ASSERT_TRUE(DESPRIV::Encrypt(Text("data"), key, 0x01020304, 0, cipher, second));
  EXPECT_EQ(ToHex(first.data(), 4), "01 02 03 04");
  // Reads salt bytes 4 to 7 as a big-endian number. The casts come before the shifts because a
  // byte of 0x80 or more, shifted by 24 as an int, would reach the sign bit.
  auto counter = [](const BYTEBUF& s) {
    return static_cast<uint32_t>(s.data()[4]) << 24 | static_cast<uint32_t>(s.data()[5]) << 16 |
           static_cast<uint32_t>(s.data()[6]) << 8 | s.data()[7];
  };
  const uint32_t a = counter(first);
  const uint32_t b = counter(second);
  // The counter's starting value is not known here, so only the step is checked. After 0x7FFFFFFF
  // it goes on at 1, passing over 0.
  EXPECT_TRUE(b == a + 1 || (a == 0x7FFFFFFF && b == 1)) << a << " then " << b;
}

// An answer as the agent would send it: the request's own message read back by an object with
// the same user and keys.
SNMPV3MSG Request(int auth, int priv) {
  SNMPV3MSG msg;
  if (auth == kAuthNone) {
    msg.SetNoAuthNoPriv("user");
  } else if (priv == kPrivNone) {
    msg.SetAuthNoPriv("user", "authpass1", auth);
  } else {
    msg.SetAuthPriv("user", "authpass1", auth, "authpass1", priv);
  }
  msg.SetEngineId(kEngine.data(), static_cast<int32_t>(kEngine.size()));
  msg.SetEngineBootsTime(3, 1000);
  OidArea oid;
  EncodeOidText("1.3.6.1.2.1.1.5.0", oid);
  VARBIND binding;
  const char value[] = "device name";
  // 11 is the length of "device name" without its terminating zero.
  MakeVarBind(oid, kBerOctetString, 11, reinterpret_cast<const uint8_t*>(value), binding);
  msg.scoped_pdu.pdu.bindings.assign(1, binding);
  msg.scoped_pdu.pdu.type = kPduGetResponse;
  return msg;
}

TEST(SnmpV3Message, EveryLevelReadsBackAndDamageIsDropped) {
  // Seven levels: no security, each digest alone, and each digest with each cipher.
  const struct {
    int auth;
    int priv;
  } levels[] = {{0, 0}, {kAuthMd5, 0}, {kAuthSha1, 0}, {kAuthMd5, kPrivDes}, {kAuthMd5, kPrivAes},
                {kAuthSha1, kPrivDes}, {kAuthSha1, kPrivAes}};
  for (const auto& level : zr::testing::Rows(levels)) {
    SNMPV3MSG sent = Request(level.auth, level.priv);
    ASSERT_TRUE(sent.Build());
    std::vector<uint8_t> datagram(sent.message.data(), sent.message.data() + sent.message.length());

    SNMPV3MSG reader = Request(level.auth, level.priv);
    // Request fills in a binding of its own; it is cleared so that the one found after Parse can
    // only come from the datagram.
    reader.scoped_pdu.pdu.bindings.clear();
    // Parse zeroes the digest inside its input, and the damage and truncation checks below still
    // need the datagram intact.
    std::vector<uint8_t> copy = datagram;
    ASSERT_EQ(reader.Parse(copy.data(), static_cast<int32_t>(copy.size())), SnmpV3ParseResult::kOk)
        << level.auth << "/" << level.priv;
    ASSERT_EQ(reader.scoped_pdu.pdu.bindings.size(), 1u);
    EXPECT_EQ(SnmpValueToText(reader.scoped_pdu.pdu.bindings[0]), "device name");
    EXPECT_EQ(reader.usm.engine_boots, 3);
    if (level.auth != kAuthNone) {
      EXPECT_EQ(reader.usm.auth_params.length(), 12);
      // One flipped bit in the last byte: the digest no longer matches and nothing is read.
      copy = datagram;
      copy.back() ^= 1;
      // This object keeps the binding Request gave it, so the empty list expected below shows that
      // a refused message also discards what was held before.
      SNMPV3MSG damaged = Request(level.auth, level.priv);
      EXPECT_EQ(damaged.Parse(copy.data(), static_cast<int32_t>(copy.size())), SnmpV3ParseResult::kBadDigest);
      EXPECT_TRUE(damaged.scoped_pdu.pdu.bindings.empty());
      // An answer without authentication to an authenticated request is dropped too.
      SNMPV3MSG plain_sent = Request(kAuthNone, kPrivNone);
      ASSERT_TRUE(plain_sent.Build());
      std::vector<uint8_t> plain(plain_sent.message.data(),
                                 plain_sent.message.data() + plain_sent.message.length());
      SNMPV3MSG strict = Request(level.auth, level.priv);
      EXPECT_EQ(strict.Parse(plain.data(), static_cast<int32_t>(plain.size())),
                SnmpV3ParseResult::kNotAuthenticated);
      EXPECT_TRUE(strict.scoped_pdu.pdu.bindings.empty());
    }
    // Every truncation is refused without reading past the data.
    for (size_t cut = 0; cut < datagram.size(); cut += 5) {
      // Cuts run 0, 5, 10 and so on, starting with an empty datagram. A vector of exactly the cut
      // size lets a memory checker notice a read past its end.
      std::vector<uint8_t> part(datagram.begin(), datagram.begin() + static_cast<long>(cut));
      SNMPV3MSG partial = Request(level.auth, level.priv);
      partial.scoped_pdu.pdu.bindings.clear();
      EXPECT_NE(partial.Parse(part.data(), static_cast<int32_t>(part.size())), SnmpV3ParseResult::kOk) << cut;
      EXPECT_TRUE(partial.scoped_pdu.pdu.bindings.empty());
    }
  }
}

TEST(SnmpV3Message, ParseZeroesTheDigestInPlaceAndRefusesOtherSecurityModels) {
  SNMPV3MSG sent = Request(kAuthSha1, kPrivNone);
  ASSERT_TRUE(sent.Build());
  std::vector<uint8_t> datagram(sent.message.data(), sent.message.data() + sent.message.length());
  const std::string digest = ToHex(sent.usm.auth_params);
  // Finding the digest first proves that the search works, so its absence after Parse means it was
  // overwritten.
  ASSERT_NE(ToHex(datagram).find(digest), std::string::npos);
  SNMPV3MSG reader = Request(kAuthSha1, kPrivNone);
  ASSERT_EQ(reader.Parse(datagram.data(), static_cast<int32_t>(datagram.size())), SnmpV3ParseResult::kOk);
  EXPECT_EQ(ToHex(datagram).find(digest), std::string::npos);

  SNMPV3MSG model_one = Request(kAuthNone, kPrivNone);
  // Build writes this value into the header, which gives a well-formed message whose only
  // difference is the model. A default object expects 3, as the discovery bytes show.
  model_one.expected_security_model = 1;
  ASSERT_TRUE(model_one.Build());
  std::vector<uint8_t> other(model_one.message.data(), model_one.message.data() + model_one.message.length());
  SNMPV3MSG usm_reader;
  EXPECT_EQ(usm_reader.Parse(other.data(), static_cast<int32_t>(other.size())), SnmpV3ParseResult::kWrongModel);
  EXPECT_TRUE(usm_reader.scoped_pdu.pdu.bindings.empty());
  // A lone sequence tag with no length byte after it.
  uint8_t one = 0x30;
  EXPECT_EQ(usm_reader.Parse(&one, 1), SnmpV3ParseResult::kMalformed);
}

}  // namespace
}  // namespace zr::discovery
