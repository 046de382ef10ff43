// The base64 text of an element as our own reader decodes it from the receive buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "netscan/schema/tests/schema_test_support.h"

namespace zr::schema::testing {
namespace {

struct Base64Case {
  const char* text;
  const char* bytes;
};

std::string Bytes(const xsd__base64Binary& value) {
  return value.__ptr == nullptr ? std::string()
                                : std::string(reinterpret_cast<char*>(value.__ptr), value.__size);
}

TEST(Base64TextReader, DecodesPaddedUnpaddedAndBrokenByBlanks) {
  const Base64Case cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWE", "Ma"},
      {"TQ", "M"},
      {" TW\r\n\tFu \n", "Man"},
      {"TWFu\nTWE=\n", "ManMa"},
      {"", ""},
      {"  \n ", ""},
      {"/+/+", "\xff\xef\xfe"},
  };
  for (const auto& c : cases) {
    TestContext ctx;
    xsd__base64Binary value;
    EXPECT_EQ(ReadElement(ctx.get(), std::string("<b>") + c.text + "</b>", "b", value), SOAP_OK) << c.text;
    EXPECT_EQ(Bytes(value), c.bytes) << c.text;
  }
}

// The element then fails; which error the runtime reports depends on its MTOM fallback.
TEST(Base64TextReader, RejectsCharactersOutsideTheAlphabet) {
  for (const char* text : {"TW!u", "TWFu&#65;", "TQ==TWFu", "TW-u"}) {
    TestContext ctx;
    xsd__base64Binary value;
    EXPECT_NE(ReadElement(ctx.get(), std::string("<b>") + text + "</b>", "b", value), SOAP_OK) << text;
  }
}

TEST(Base64TextReader, ReadsTextLongerThanTheReceiveBufferAsWritten) {
  std::vector<unsigned char> data(700 * 1024 + 1);
  std::mt19937 random(7);
  for (auto& byte : data) {
    byte = static_cast<unsigned char>(random());
  }
  TestContext ctx;
  xsd__base64Binary written;
  written.soap_default(ctx.get());
  written.__ptr = data.data();
  written.__size = static_cast<int>(data.size());
  const std::string xml = WriteElement(ctx.get(), "b", written);
  ASSERT_FALSE(xml.empty());

  xsd__base64Binary read;
  ASSERT_EQ(ReadElement(ctx.get(), xml, "b", read), SOAP_OK);
  ASSERT_EQ(read.__size, static_cast<int>(data.size()));
  EXPECT_EQ(std::memcmp(read.__ptr, data.data(), data.size()), 0);
}

}  // namespace
}  // namespace zr::schema::testing
