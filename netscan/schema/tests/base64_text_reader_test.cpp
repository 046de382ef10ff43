// The base64 text of an element as our own reader decodes it from the receive buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/base64_text_writer.h"
#include "netscan/schema/tests/base64_element_reading.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

struct Base64Case {
  const char* text;
  const char* bytes;
};

// The element <b> holding `data` as the generated writer puts it.
std::string WrittenElement(soap* ctx, std::vector<unsigned char>& data) {
  xsd__base64Binary written;
  written.soap_default(ctx);
  written.__ptr = data.data();
  written.__size = static_cast<int>(data.size());
  return WriteElement(ctx, "b", written);
}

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
  for (const auto& c : zr::testing::Rows(cases)) {
    TestContext ctx;
    xsd__base64Binary value;
    EXPECT_EQ(ReadElement(ctx.get(), std::string("<b>") + c.text + "</b>", "b", value), SOAP_OK) << c.text;
    EXPECT_EQ(Bytes(value), c.bytes) << c.text;
  }
}

// The element then fails; which error the runtime reports depends on its MTOM fallback.
TEST(Base64TextReader, RejectsCharactersOutsideTheAlphabet) {
  for (const char* text : zr::testing::Rows({"TW!u", "TWFu&#33;", "TQ==TWFu", "TW-u"})) {
    TestContext ctx;
    xsd__base64Binary value;
    EXPECT_NE(ReadElement(ctx.get(), std::string("<b>") + text + "</b>", "b", value), SOAP_OK) << text;
  }
}

TEST(Base64TextReader, ReadsTextLongerThanTheReceiveBufferAsWritten) {
  std::vector<unsigned char> data = RandomBytes(700 * 1024 + 1, 7);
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

// A sink receives the decoded bytes where it says; when it has no more room midway, what was decoded
// so far moves to the context's memory and the element still reads whole.
TEST(Base64TextReader, DecodesIntoASinkOnceAndFallsBackWhenItIsFull) {
  std::vector<unsigned char> data = RandomBytes(300 * 1024 + 2, 11);
  for (const size_t room : zr::testing::Rows({size_t{1} << 20, size_t{64} * 1024})) {
    SCOPED_TRACE(room);
    TestContext ctx;
    const std::string xml = WrittenElement(ctx.get(), data);
    RoomSink sink(room);
    ASSERT_TRUE(SetBase64Sink(ctx.get(), &sink));
    xsd__base64Binary read;
    ASSERT_EQ(ReadElement(ctx.get(), xml, "b", read), SOAP_OK);
    ASSERT_EQ(read.__size, static_cast<int>(data.size()));
    EXPECT_EQ(std::memcmp(read.__ptr, data.data(), data.size()), 0);
    EXPECT_EQ(read.__ptr == sink.bytes().data(), room > data.size()) << "in the sink only while it has room";
    xsd__base64Binary again;
    ASSERT_EQ(ReadElement(ctx.get(), xml, "b", again), SOAP_OK);
    EXPECT_NE(again.__ptr, sink.bytes().data()) << "a sink serves one element";
  }
}

// Records the first room an element asks for, and refuses it, so the element goes to the context.
class FirstReservation : public Base64Sink {
 public:
  unsigned char* Reserve(size_t total) override {
    first = first == 0 ? total : first;
    return nullptr;
  }
  size_t first = 0;
};

// The length a peer declares sizes the first allocation, but never beyond what a message may hold.
TEST(Base64TextReader, FirstAllocationIsBoundedByTheMessageLimit) {
  const struct {
    uint64_t declared;
    size_t first;
  } cases[] = {
      {0, 64 * 1024},
      {1000, 64 * 1024},
      {400 * 1024, 300 * 1024 + 3},
      {kMaxMessageBytes, kMaxMessageBytes / 4 * 3 + 3},
      {3999999999, kMaxMessageBytes / 4 * 3 + 3},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.declared);
    TestContext ctx;
    std::istringstream in("<b>AAAAAAAAAAA=</b>");
    ctx->is = &in;
    ASSERT_EQ(soap_begin_recv(ctx.get()), SOAP_OK);
    ctx->length = c.declared;  // as the HTTP header said
    FirstReservation sink;
    ASSERT_TRUE(SetBase64Sink(ctx.get(), &sink));
    xsd__base64Binary value;
    value.soap_default(ctx.get());
    ASSERT_NE(value.soap_get(ctx.get(), "b", nullptr), nullptr);
    ctx->is = nullptr;
    EXPECT_EQ(Bytes(value), std::string(8, '\0'));
    EXPECT_EQ(sink.first, c.first);
  }
}

// The declared length bounds all the text of an answer, so it sizes the first block of one element
// only: an answer of many small base64 elements reserves no more than one answer's worth, and the
// next answer on the same context again reads its first element in one block.
TEST(Base64TextReader, TheDeclaredLengthSizesOneFirstBlockPerAnswer) {
  constexpr uint64_t kDeclared = 4 * 1024 * 1024;
  constexpr size_t kElements = 50;
  std::string xml = "<a>";
  for (size_t i = 0; i < kElements; ++i) {
    xml += "<b>AAAAAAAAAAA=</b>";
  }
  xml += "</a>";
  TestContext ctx;
  for (const char* answer : zr::testing::Rows({"first answer", "second answer"})) {
    SCOPED_TRACE(answer);
    std::istringstream in(xml);
    ctx->is = &in;
    ASSERT_EQ(soap_begin_recv(ctx.get()), SOAP_OK);
    ctx->length = kDeclared;  // as the HTTP header said
    ASSERT_EQ(soap_element_begin_in(ctx.get(), "a", 0, nullptr), SOAP_OK);
    std::vector<size_t> firsts;
    for (size_t i = 0; i < kElements; ++i) {
      FirstReservation sink;
      ASSERT_TRUE(SetBase64Sink(ctx.get(), &sink));
      xsd__base64Binary value;
      value.soap_default(ctx.get());
      ASSERT_NE(value.soap_get(ctx.get(), "b", nullptr), nullptr) << i;
      EXPECT_EQ(Bytes(value), std::string(8, '\0'));
      firsts.push_back(sink.first);
    }
    EXPECT_EQ(soap_element_end_in(ctx.get(), "a"), SOAP_OK);
    EXPECT_EQ(soap_end_recv(ctx.get()), SOAP_OK);
    ctx->is = nullptr;
    std::vector<size_t> expected(kElements, 64 * 1024);
    expected[0] = kDeclared / 4 * 3 + 3;
    EXPECT_EQ(firsts, expected);
  }
}

// Our writer puts out exactly the runtime's own text, around the block boundaries and the padding.
TEST(Base64TextWriter, WritesWhatTheRuntimesWriterWrites) {
  const std::vector<unsigned char> data = RandomBytes(3 * 4096 * 2 + 2, 5);
  for (const size_t size :
       zr::testing::Rows({0, 1, 2, 3, 4, 5, 3 * 4096 - 1, 3 * 4096, 3 * 4096 + 1, 3 * 4096 * 2 + 2})) {
    TestContext ctx;
    std::string text[2];
    for (int writer = 0; writer < 2; ++writer) {
      std::ostringstream out;
      ctx.get()->os = &out;
      ASSERT_EQ(soap_begin_send(ctx.get()), SOAP_OK);
      const int size_int = static_cast<int>(size);
      ASSERT_EQ(writer == 0 ? soap_putbase64(ctx.get(), data.data(), size_int)
                            : WriteBase64Text(ctx.get(), data.data(), size_int),
                SOAP_OK);
      ASSERT_EQ(soap_end_send(ctx.get()), SOAP_OK);
      ctx.get()->os = nullptr;
      text[writer] = out.str();
    }
    EXPECT_EQ(text[1], text[0]) << size << " bytes";
    EXPECT_EQ(text[1].size(), (size + 2) / 3 * 4);
  }
}

}  // namespace
}  // namespace zr::schema::testing
