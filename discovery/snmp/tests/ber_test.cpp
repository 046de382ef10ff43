/*
 * Checks the byte buffer and the BER reader and writer built on it, mostly by comparing hex text
 * with the encoded bytes. Numbers and PDUs are written and read back, damaged elements must throw
 * BerError, and values or OIDs too long for a binding entry are cut or refused. The tests are
 * independent and need no network.
 */
#include "discovery/snmp/ber.h"

#include <gtest/gtest.h>

#include "discovery/snmp/tests/snmp_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::discovery {
namespace {

using test::Buf;
using test::Hex;
using test::Norm;
using test::ToHex;

// The edits build up as 02, then 02 03, then 01 02 03, then 04 05 behind and a single 04 in front.
TEST(ByteBuf, EditsCopiesAndSelfAssignment) {
  BYTEBUF b;
  EXPECT_TRUE(b.empty());
  b.SetByte(2);
  b.AppendByte(3);
  b.PrependByte(1);
  const uint8_t tail[] = {4, 5};
  b.Append(tail, 2);
  b.Prepend(tail, 1);
  // A null source adds nothing whatever its length, and neither does a length of zero.
  b.Append(nullptr, 3);
  b.Append(tail, 0);
  EXPECT_EQ(ToHex(b), "04 01 02 03 04 05");
  BYTEBUF copy = b;
  const BYTEBUF& same = b;
  b = same;  // assigning a buffer to itself keeps its bytes
  EXPECT_EQ(ToHex(b), "04 01 02 03 04 05");
  // Source and target are the same buffer, which has to grow while it is being read: 6 bytes
  // become 12.
  copy.Append(copy);
  EXPECT_EQ(copy.length(), 12);
  b.Assign(nullptr, 4);
  EXPECT_TRUE(b.empty());
}

// 127 is the last value that fits one byte either way. At 128 the length takes the long form 81
// 80, while the integer needs a leading 00 so that its top bit is not read as a sign.
TEST(Ber, LengthsAndIntegersTakeTheShortestForm) {
  const struct {
    int32_t n;
    const char* length;
    const char* integer;
  } cases[] = {
      {0, "00", "02 01 00"},
      {3, "03", "02 01 03"},
      {127, "7f", "02 01 7f"},
      {128, "81 80", "02 02 00 80"},
      {255, "81 ff", "02 02 00 ff"},
      {256, "82 01 00", "02 02 01 00"},
      {65536, "83 01 00 00", "02 03 01 00 00"},
      {0x7FFFFFFF, "84 7f ff ff ff", "02 04 7f ff ff ff"},
      {-1, "", "02 01 ff"},
      {-128, "", "02 01 80"},
      {-129, "", "02 02 ff 7f"},
      {INT32_MIN, "", "02 04 80 00 00 00"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    BYTEBUF length;
    // A negative length writes no bytes at all, which is why those rows have an empty text and are
    // not read back below.
    BerWriteLength(length, c.n);
    EXPECT_EQ(ToHex(length), Norm(c.length)) << c.n;
    BYTEBUF integer;
    BerWriteInteger(integer, c.n);
    EXPECT_EQ(ToHex(integer), Norm(c.integer)) << c.n;
    int32_t pos = 0;
    EXPECT_EQ(BerReadInteger(integer, pos), c.n);
    EXPECT_EQ(pos, integer.length());
    if (c.n >= 0) {
      pos = 0;
      EXPECT_EQ(BerReadLength(length, pos), c.n);
    }
  }
}

// In the first row the leading 80 is dropped and ff 80 reads as -128; sign-extending all three
// bytes would give -8323200.
TEST(Ber, ReadIntegerTakesTheOddLeadingByteAndFiveByteValues) {
  const struct {
    const char* bytes;
    int32_t value;
  } cases[] = {
      {"02 03 80 ff 80", -128},
      {"02 05 00 ff ff ff ff", -1},  // five bytes, kept to 32 bits
      {"02 02 ff 7f", -129},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    int32_t pos = 0;
    EXPECT_EQ(BerReadInteger(Buf(Hex(c.bytes)), pos), c.value) << c.bytes;
  }
}

TEST(Ber, MalformedElementsThrowInsteadOfReadingPastTheirEnd) {
  const char* cases[] = {
      "02 06 01 02 03 04 05 06",  // INTEGER longer than five bytes
      "02 00",                    // INTEGER without content
      "02 04 01 02",              // content past the data
      "02 85 00 00 00 00 01 00",  // five length bytes
      "02 80",                    // indefinite length
      "02 82 01",                 // length bytes past the data
      "02 84 ff ff ff ff",        // length over 2^31
      "04 03 61 62",              // OCTET STRING past the data
      "05 00",                    // not an OCTET STRING where one is required
      "",
  };
  for (const char* bytes : zr::testing::Rows(cases)) {
    const BYTEBUF in = Buf(Hex(bytes));
    int32_t pos = 0;
    BYTEBUF out;
    // The first tag's text picks the reader: rows with 04 or 05 go to the octet string reader, the
    // rest to the integer reader. For the empty row the first test already fails, so bytes[1] is
    // not touched.
    const bool octet = bytes[0] == '0' && (bytes[1] == '4' || bytes[1] == '5');
    if (octet) {
      EXPECT_THROW(BerReadOctetString(in, pos, out), BerError) << bytes;
    } else {
      EXPECT_THROW(BerReadInteger(in, pos), BerError) << bytes;
    }
  }
  // A child may not run past its parent even when the data goes on.
  const BYTEBUF nested = Buf(Hex("30 03 04 05 61 62 63 64 65"));
  // The parent's content runs from offset 2 to 5, but the child announces five bytes and would end
  // at 9. The data do reach 9, so only the limit passed in makes this throw.
  int32_t pos = 0;
  int32_t length = 0;
  BerReadHeader(nested, pos, length);
  BYTEBUF out;
  EXPECT_THROW(BerReadOctetString(nested, pos, out, pos + length), BerError);
}

TEST(Ber, PduRoundTripsAndBindingsAreBoundedToTheirEntry) {
  SNMPPDU pdu;
  pdu.type = kPduGetResponse;
  VARBIND b{};
  b.sequence_tag = 0x30;
  b.oid_tag = 6;
  b.oid_length = 3;
  b.oid[0] = 0x2b;
  b.oid[1] = 6;
  b.oid[2] = 1;
  b.value_tag = 4;
  b.value_length = 2;
  b.value[0] = 'o';
  b.value[1] = 'k';
  pdu.bindings = {b, b};
  BYTEBUF out;
  BerWritePdu(out, pdu);
  EXPECT_EQ(pdu.request_id, 257) << "request-id 0 goes out as 257";
  // The lengths add up from the inside: each binding is 2 + 9 bytes, the list 22 (16 hex), and the
  // PDU 4 + 3 + 3 + 24 = 34 (22 hex).
  EXPECT_EQ(ToHex(out), Norm("a2 22 02 02 01 01 02 01 00 02 01 00 30 16 30 09 06 03 2b 06 01 04 02 6f 6b"
                             " 30 09 06 03 2b 06 01 04 02 6f 6b"));
  SNMPPDU back;
  int32_t pos = 0;
  BerReadPdu(out, pos, back);
  ASSERT_EQ(back.bindings.size(), 2u);
  EXPECT_EQ(back.request_id, 257);
  EXPECT_EQ(back.type, kPduGetResponse);
  EXPECT_EQ(back.bindings[1].value_length, 2);

  // A value of 200 bytes is cut to the entry's 126; an OID of 125 bytes is refused.
  std::vector<uint8_t> long_value = Hex("30 81 d0 06 03 2b 06 01 04 81 c8");
  // The sequence announces d0 = 208 bytes: 5 for the OID, 3 for the value's header and 200 of
  // value.
  long_value.resize(long_value.size() + 200, 'x');
  VARBIND read{};
  pos = 0;
  EXPECT_FALSE(BerReadVarBind(Buf(long_value), pos, read)) << "the value was cut";
  EXPECT_EQ(read.value_length, 126);
  // The position moves past the whole value although only 126 bytes were kept; otherwise the next
  // binding would be read from the middle of this one.
  EXPECT_EQ(pos, static_cast<int32_t>(long_value.size()));
  std::vector<uint8_t> long_oid = Hex("30 81 81 06 7d");
  long_oid.resize(long_oid.size() + 125, 1);
  long_oid.push_back(5);
  long_oid.push_back(0);
  pos = 0;
  // Unlike a value, an OID is not shortened, since a shorter one would name another object.
  EXPECT_THROW(BerReadVarBind(Buf(long_oid), pos, read), BerError);
}

}  // namespace
}  // namespace zr::discovery
