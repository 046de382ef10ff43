/*
 * Checks the Base64 codec against the OpenSSL command line and against cases worked out by hand.
 * The helpers Encoded and Decoded use a fresh codec for each call, while tests that hold their own
 * codec check what it keeps or clears from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/password/base64.h"
#include "testing/openssl_cli/openssl_cli.h"
#include "testing/rows/table_rows.h"

namespace oramektwain {
namespace {

std::string Encoded(std::string_view bytes) {
  CBase64 codec;
  codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  // Equal only if the text is followed by a zero byte and has none inside.
  EXPECT_EQ(codec.text_length(), std::strlen(codec.Text()));
  return codec.Text();
}

std::string Decoded(std::string_view text) {
  CBase64 codec;
  codec.Decode(text.data(), static_cast<uint32_t>(text.size()));
  uint8_t* data = nullptr;
  const uint32_t length = codec.GetBinary(&data);
  // Built with the length, since decoded bytes may contain zeros.
  return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(Base64, EncodesLikeTheOpensslCommandLine) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    // 37 is odd, so the first 256 steps produce every byte value once.
    bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  }
  // The lengths cover each remainder after division by three, and longer inputs of 76 and 400
  // characters of text.
  for (size_t length : zr::testing::Rows({0u, 1u, 2u, 3u, 4u, 5u, 6u, 57u, 300u})) {
    const std::string input = bytes.substr(0, length);
    const std::string expected = length == 0 ? std::string() : zr::testing::Base64Encode(input);
    EXPECT_EQ(Encoded(input), expected) << length;
    const std::string round_trip = Decoded(expected);
    // Padding decodes to extra zero bytes: one byte comes back as three, so only the first
    // `length` are compared.
    EXPECT_EQ(round_trip.substr(0, length), input) << length;
  }
}

TEST(Base64, PadsShortFinalGroups) {
  EXPECT_EQ(Encoded("ABC"), "QUJD");
  EXPECT_EQ(Encoded("AB"), "QUI=");
  EXPECT_EQ(Encoded("A"), "QQ==");
  CBase64 codec;
  codec.Encode(static_cast<const char*>(nullptr));
  codec.Encode("AB");
  EXPECT_STREQ(codec.Text(), "QUI=");
}

// '=' counts as zero bits, so a padded group still gives three bytes; a short final group gives
// as many bytes as it had characters.
TEST(Base64, DecodedLengthCountsPaddingAndShortGroups) {
  // "Q" has the value 16, and 16 << 2 is 64, which is '@'. The explicit string lengths keep the
  // trailing zeros.
  const struct {
    std::string_view text;
    std::string bytes;
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", std::string("AB\0", 3)},
      {"QQ==", std::string("A\0\0", 3)},
      {"QUJDQUI", std::string("ABCAB\0", 6)},
      {"Q", std::string(1, '@')},
      {"", ""},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, SkipsWhiteSpaceBetweenCharacters) {
  EXPECT_EQ(Decoded("QU\tJD\r\n QU I=\v\f\a"), Decoded("QUJDQUI="));
  CBase64 codec;
  codec.Decode("QU JD");
  EXPECT_STREQ(codec.Text(), "QUJD");
  // A null text returns before any buffer is cleared, so the previous text remains.
  codec.Decode(static_cast<const char*>(nullptr));
  EXPECT_STREQ(codec.Text(), "QUJD");
}

TEST(Base64, CharactersOutsideTheAlphabetGoIntoTheArithmeticUnreported) {
  // '*' has the table value 254: (254 << 2 | 0) cut to 8 bits is 0xF8.
  const std::string bytes = Decoded("*AAA");
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xF8);
}

TEST(Base64, ReusesItsBuffersAcrossCalls) {
  CBase64 codec;
  // The long text makes both buffers grow. The short one then reuses them, and an 'x' left at
  // index 1 would show that clearing was missed.
  codec.Encode(std::string(5000, 'x').c_str());
  codec.Encode("A");
  EXPECT_STREQ(codec.Text(), "QQ==");
  uint8_t* data = nullptr;
  EXPECT_EQ(codec.GetBinary(&data), 1u);
  EXPECT_EQ(data[1], 0) << "the buffer is zeroed beyond its used length";
}

}  // namespace
}  // namespace oramektwain
