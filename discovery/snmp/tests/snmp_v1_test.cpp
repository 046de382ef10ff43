/*
 * Checks the SNMP v1 encoder and answer reader against spelled-out byte sequences, without a
 * network. On the way out, EncodeOidText fills an OidArea, MakeVarBind combines it with a value,
 * and BuildSnmpV1Message wraps the binding into a message. On the way back, ParseSnmpV1Response
 * turns a datagram into an SnmpWorkRecord and returns the number of bindings, or 0 if it does not
 * recognise the bytes. BuildGet and Answer supply messages to several tests, and ToHex and Norm
 * give both sides of a comparison the same text form.
 */
#include "discovery/snmp/snmp_v1.h"

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/snmp/tests/snmp_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::discovery {
namespace {

using test::Hex;
using test::Norm;
using test::ToHex;

// The returned length counts content bytes only; the 2 adds the tag and the length byte. Reading
// from area.tag onwards relies on tag, length and content lying next to each other. A refused text
// gives an empty string.
std::string Encoded(const char* text) {
  OidArea area;
  const int length = EncodeOidText(text, area);
  return length == 0 ? std::string() : ToHex(&area.tag, static_cast<size_t>(length) + 2);
}

TEST(OidText, EncodesEverySubIdentifierInFullBase128) {
  // The first two numbers share one value, 40 times the first plus the second: 1.3 gives 43 (2b),
  // and 2.100 gives 180, which needs two bytes, 81 34. Likewise 200 is 1 * 128 + 72, so 81 48. An
  // empty part is skipped, while a part that is not a number counts as 0.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {".1.3.6.1.4.1.32473.43.5.1.1.1.1", "06 0e 2b 06 01 04 01 81 fd 59 2b 05 01 01 01 01"},
      {"1.3.6.1.4.1.32473.43.5.1.1.1.1", "06 0e 2b 06 01 04 01 81 fd 59 2b 05 01 01 01 01"},
      {"1.3..6", "06 02 2b 06"},
      {"1.3.200", "06 03 2b 81 48"},
      {"1.3.16384", "06 04 2b 81 80 00"},
      {"1.3.4294967295", "06 06 2b 8f ff ff ff 7f"},
      {"2.100.3", "06 03 81 34 03"},
      {"1.3.x.7", "06 03 2b 00 07"},
      {"1.3.6.1.2.1.1.1.0", "06 08 2b 06 01 02 01 01 01 00"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Encoded(c.text), Norm(c.bytes)) << c.text;
  }
}

TEST(OidText, RefusesWhatDoesNotFitTheArea) {
  std::string long_oid = "1.3";
  for (int i = 0; i < 64; ++i) {
    long_oid += ".200";  // two bytes each: 1 + 128 content bytes
  }
  // A single number is refused because the first encoded value needs two, and 4294967296 is one
  // more than 32 bits can hold.
  for (const char* text : zr::testing::Rows({"", "1", ".", "1.3.4294967296", long_oid.c_str()})) {
    OidArea area;
    EXPECT_EQ(EncodeOidText(text, area), 0) << text;
    EXPECT_EQ(area.length, 0);
  }
  // The dereferenced unique_ptr supplies an object that a non-const reference can bind to; it
  // lives until the end of the statement.
  EXPECT_EQ(EncodeOidText(nullptr, *std::make_unique<OidArea>()), 0);

  // 125 content bytes fit the area but not a binding.
  std::string just_over = "1.3";
  for (int i = 0; i < 62; ++i) {
    just_over += ".200";
  }
  OidArea area;
  ASSERT_EQ(EncodeOidText(just_over.c_str(), area), 125);
  VARBIND binding;
  EXPECT_FALSE(MakeVarBind(area, kBerNull, 0, nullptr, binding));
  ASSERT_GT(EncodeOidText("1.3.6", area), 0);
  // The longest value a binding takes is 126 bytes. With its two header bytes and the four of the
  // encoded OID, 06 02 2b 06, the content comes to 132.
  const std::vector<uint8_t> value(127, 'v');
  EXPECT_FALSE(MakeVarBind(area, kBerOctetString, 127, value.data(), binding));
  EXPECT_TRUE(MakeVarBind(area, kBerOctetString, 126, value.data(), binding));
  EXPECT_EQ(binding.content_length, 126 + 2 + 4);
}

// With value_length 0 the binding carries NULL, as a GET does; otherwise it carries an octet
// string of that many 'v' bytes. The buffer is cut to the length the builder reports.
std::vector<uint8_t> BuildGet(const char* oid_text, const char* community, uint8_t tag = kPduGetRequest,
                              int value_length = 0) {
  OidArea area;
  EncodeOidText(oid_text, area);
  VARBIND binding;
  const std::vector<uint8_t> value(static_cast<size_t>(value_length), 'v');
  EXPECT_TRUE(MakeVarBind(area, value_length ? kBerOctetString : kBerNull, value_length, value.data(), binding));
  std::vector<uint8_t> out(1024);
  const int length = BuildSnmpV1Message(out.data(), out.size(), community, tag, 1, 1, &binding);
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(SnmpV1Message, ShortRequestsKeepTheFixedLayout) {
  // The lengths nest: the binding holds 12 bytes (0c), the list 14 (0e), the PDU 9 + 16 = 25 (19),
  // and the message 3 + 8 + 27 = 38 (26).
  EXPECT_EQ(ToHex(BuildGet("1.3.6.1.2.1.1.1.0", "public")),
            Norm("30 26 02 01 00 04 06 70 75 62 6c 69 63 a0 19 02 01 01 02 01 00 02 01 00 30 0e 30 0c 06 08 2b 06"
                 " 01 02 01 01 01 00 05 00"));
  EXPECT_EQ(ToHex(BuildGet("1.3.6.1.2.1.1.4.0", "pw", kPduSetRequest, 2)),
            Norm("30 24 02 01 00 04 02 70 77 a3 1b 02 01 01 02 01 00 02 01 00 30 10 30 0e 06 08 2b 06 01 02 01 01"
                 " 04 00 04 02 76 76"));
  uint8_t out[64];
  OidArea area;
  EncodeOidText("1.3.6", area);
  VARBIND binding;
  MakeVarBind(area, kBerNull, 0, nullptr, binding);
  // A4 is the tag of a v1 trap, which the builder does not make.
  EXPECT_EQ(BuildSnmpV1Message(out, sizeof(out), "public", 0xA4, 1, 1, &binding), 0);
  EXPECT_EQ(BuildSnmpV1Message(nullptr, 64, "public", kPduGetRequest, 1, 1, &binding), 0);
  EXPECT_EQ(BuildSnmpV1Message(out, 10, "public", kPduGetRequest, 1, 1, &binding), 0) << "does not fit";
}

TEST(SnmpV1Message, LengthsFrom128TakeTheLongFormAndTheAnswerReaderReadsThem) {
  const std::string community(120, 'c');
  const std::vector<uint8_t> message = BuildGet("1.3.6.1.2.1.1.4.0", community.c_str(), kPduSetRequest, 100);
  ASSERT_GT(message.size(), 200u);
  EXPECT_EQ(message[0], 0x30);
  EXPECT_EQ(message[1], 0x81);
  // 81 says that one length byte follows, so three bytes precede the content. That content is 3
  // for the version, 122 for the community and 127 for the PDU, 252 in all, which still fits one
  // byte.
  EXPECT_EQ(static_cast<size_t>(message[2]) + 3, message.size());
  EXPECT_EQ(ToHex(message.data() + 3, 5), "02 01 00 04 78");
  SnmpWorkRecord work{};
  int32_t id = 0;
  // The SET request itself is used as the answer, since the reader accepts that PDU tag too.
  EXPECT_EQ(ParseSnmpV1Response(message.data(), static_cast<int32_t>(message.size()), "10.0.0.1", work, &id), 1);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(work.result.value_length, 100);
  EXPECT_EQ(work.result.value_type, kBerOctetString);
}

// An answer to GET sysName.0 with the value "printer" (7 bytes), outer length written three ways.
std::vector<uint8_t> Answer(const char* outer_length) {
  // The content is 45 bytes (2d), so callers must pass a form of that length. The inner lengths
  // stay in the short form.
  return Hex(std::string("30 ") + outer_length +
             " 02 01 00 04 06 70 75 62 6c 69 63 a2 20 02 01 01 02 01 00 02 01 00 30 15 30 13 06 08 2b 06 01 02 01"
             " 01 05 00 04 07 70 72 69 6e 74 65 72");
}

TEST(SnmpV1Answer, ReadsShortAndLongFormLengths) {
  // BER allows a length to take more bytes than it needs, so all three forms mean 45.
  for (const char* outer : zr::testing::Rows({"2d", "81 2d", "82 00 2d"})) {
    const std::vector<uint8_t> answer = Answer(outer);
    SnmpWorkRecord work{};
    ASSERT_EQ(ParseSnmpV1Response(answer.data(), static_cast<int32_t>(answer.size()), "192.0.2.7", work), 1)
        << outer;
    const SNMPRESULT& r = work.result;
    EXPECT_EQ(r.value_type, kBerOctetString);
    EXPECT_EQ(r.value_length, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value)), "printer");
    EXPECT_EQ(std::string(r.address), "192.0.2.7");
    EXPECT_EQ(ToHex(r.oid, r.oid_length), Norm("2b 06 01 02 01 01 05 00"));
  }
}

TEST(SnmpV1Answer, KeepsTheLastOfTwoBindingsAndEchoesNull) {
  const std::vector<uint8_t> two = Hex(
      "30 3b 02 01 00 04 06 70 75 62 6c 69 63 a2 2e 02 01 01 02 01 00 02 01 00 30 23"
      " 30 0f 06 08 2b 06 01 02 01 01 05 00 04 03 6f 6e 65"
      " 30 10 06 08 2b 06 01 02 01 01 06 00 02 04 00 01 00 00");
  SnmpWorkRecord work{};
  // The return value counts both bindings, but the record has room for one, so the second
  // overwrites the first. Byte 6 of its OID is 6 for sysLocation, where the first had 5.
  ASSERT_EQ(ParseSnmpV1Response(two.data(), static_cast<int32_t>(two.size()), "h", work), 2);
  EXPECT_EQ(work.result.value_type, kBerInteger);
  EXPECT_EQ(work.result.oid[6], 6);
  // Error status 2 is noSuchName, with index 1 pointing at the echoed binding. The datagram still
  // counts as recognised, and the NULL type shows that there is no value.
  const std::vector<uint8_t> null_echo = Hex(
      "30 26 02 01 00 04 06 70 75 62 6c 69 63 a2 19 02 01 01 02 01 02 02 01 01 30 0e 30 0c 06 08 2b 06 01 02 01 01"
      " 05 00 05 00");
  ASSERT_EQ(ParseSnmpV1Response(null_echo.data(), static_cast<int32_t>(null_echo.size()), "h", work), 1);
  EXPECT_EQ(work.result.value_type, kBerNull);
  EXPECT_EQ(work.result.value_length, 0);
  EXPECT_EQ(work.result.value[0], 0) << "the bytes behind the value are zero";
}

TEST(SnmpV1Answer, MalformedDatagramsAreNotRecognised) {
  const std::vector<uint8_t> good = Answer("2d");
  // Every cut of the answer, and single damaged bytes.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SnmpWorkRecord work{};
    EXPECT_EQ(ParseSnmpV1Response(good.data(), static_cast<int32_t>(cut), "h", work), 0) << cut;
  }
  // The offsets hit the outer tag, the PDU tag, and the tags of the list, the binding and the OID.
  // The last two rows spoil lengths: 7f at 14 runs past the end, and 2e at 1 claims one byte more
  // than is there.
  const struct {
    size_t at;
    uint8_t byte;
  } damage[] = {{0, 0x31}, {13, 0xa8}, {24, 0x31}, {26, 0x7f}, {28, 0x09}, {14, 0x7f}, {1, 0x2e}};
  for (const auto& d : zr::testing::Rows(damage)) {
    std::vector<uint8_t> bad = good;
    bad[d.at] = d.byte;
    SnmpWorkRecord work{};
    EXPECT_EQ(ParseSnmpV1Response(bad.data(), static_cast<int32_t>(bad.size()), "h", work), 0) << d.at;
  }
  SnmpWorkRecord work{};
  EXPECT_EQ(ParseSnmpV1Response(nullptr, 10, "h", work), 0);
}

TEST(SnmpV1Answer, CutsTheValueAndTheSenderToTheirFields) {
  // All nested lengths are correct for a value of 5000 bytes (13 88), so the reader must shorten
  // the value and not refuse the datagram.
  std::vector<uint8_t> big = Hex("30 82 13 ac 02 01 00 04 01 70 a2 82 13 a2 02 01 01 02 01 00 02 01 00"
                                 " 30 82 13 95 30 82 13 91 06 03 2b 06 01 04 82 13 88");
  big.resize(big.size() + 5000, 'x');
  const std::string sender = "fe80::1234:5678:9abc:def0%a-very-long-interface-name-indeed";
  SnmpWorkRecord work{};
  ASSERT_EQ(ParseSnmpV1Response(big.data(), static_cast<int32_t>(big.size()), sender.c_str(), work), 1);
  EXPECT_EQ(work.result.value_length, kResultValue);
  // 47 characters remain, with the terminating zero behind them.
  EXPECT_EQ(std::string(work.result.address), sender.substr(0, 47));
}

TEST(SnmpValueToText, OctetStringsIntegersAndOthers) {
  VARBIND b{};
  b.value_tag = kBerOctetString;
  b.value_length = 5;
  std::memcpy(b.value, "ab\0cd", 5);
  // The text ends at the first zero byte, although value_length covers all five.
  EXPECT_EQ(SnmpValueToText(b), "ab");
  b.value_tag = kBerInteger;
  b.value_length = 2;
  // Integers are big-endian two's complement: ff 7f is 65407 - 65536 = -129.
  b.value[0] = 0xff;
  b.value[1] = 0x7f;
  EXPECT_EQ(SnmpValueToText(b), "-129");
  b.value_length = 0;
  EXPECT_EQ(SnmpValueToText(b), "");
  b.value_tag = 0x43;
  EXPECT_EQ(SnmpValueToText(b), "");
}

}  // namespace
}  // namespace zr::discovery
