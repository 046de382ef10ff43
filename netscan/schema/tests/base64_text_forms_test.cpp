// Our base64 reader against the runtime's on every way XML may spell the same text (line breaks as
// text and as references, CDATA, comments, processing instructions, referenced letters, blank runs),
// with the receive buffer ending anywhere inside them: both give the same bytes, or both fail.
#include <gtest/gtest.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>
#include <string>
#include <string_view>
#include <vector>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/base64_encoder.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/image_part.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/tests/base64_element_reading.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

std::string Base64Of(const std::vector<unsigned char>& data) {
  std::string text(Base64TextSize(data.size()), '\0');
  text.resize(EncodeBase64Plainly(data.data(), data.size(), text.data()));
  return text;
}

// `text` with `separator` after every `width` characters.
std::string Wrapped(const std::string& text, size_t width, const std::string& separator) {
  std::string out;
  for (size_t at = 0; at < text.size(); at += width) {
    out += text.substr(at, width) + separator;
  }
  return out;
}

// Every `step`-th character as a character reference, decimal and hexadecimal by turns.
std::string Referenced(const std::string& text, size_t step) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const int code = static_cast<unsigned char>(text[at]);
    if (at % step != 1) {
      out += text[at];
    } else if (at / step % 2 == 0) {
      out += "&#" + std::to_string(code) + ";";
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "&#x%X;", code);
      out += hex;
    }
  }
  return out;
}

// Runs of blanks of growing length (past a vector block) between pieces of the text.
std::string WithBlankRuns(const std::string& text) {
  const std::string blanks = " \t\r\n";
  std::string out;
  size_t run = 1;
  for (size_t at = 0; at < text.size(); at += 13, run = run % 45 + 1) {
    out += text.substr(at, 13);
    for (size_t i = 0; i < run; ++i) {
      out += blanks[(at + i) % blanks.size()];
    }
  }
  return out;
}

std::string Around(const std::string& text, size_t at, const std::string& inserted) {
  return text.substr(0, at) + inserted + text.substr(at);
}

struct Form {
  const char* name;
  std::string text;
};

std::vector<Form> FormsOf(const std::string& b64) {
  const size_t third = b64.size() / 3;
  return {
      {"plain", b64},
      {"CR LF every 76", Wrapped(b64, 76, "\r\n")},
      {"&#13;&#10; every 76", Wrapped(b64, 76, "&#13;&#10;")},
      {"&#xD;&#xA; every 76", Wrapped(b64, 76, "&#xD;&#xA;")},
      {"&#10; every 64 with blanks", Wrapped(b64, 64, "\n  &#10;\t")},
      {"CDATA around all", "<![CDATA[" + b64 + "]]>"},
      {"CDATA in the middle", Around(Around(b64, 2 * third, "]]>"), third + 1, "<![CDATA[")},
      {"CDATA with line breaks", "<![CDATA[" + Wrapped(b64, 76, "\r\n") + "]]>"},
      {"comment inside a group", Around(b64, 5, "<!-- made by a device -->")},
      {"comments on every line", Wrapped(b64, 76, "<!---->\n")},
      {"processing instruction", Around(b64, third + 2, "<?device note?>")},
      {"referenced letters", Referenced(b64, 7)},
      {"blank runs", WithBlankRuns(b64)},
      {"blanks before the end tag", b64 + "\r\n   \t"},
      {"everything", Referenced(b64.substr(0, third), 11) + "<!-- x --><![CDATA[" +
                         Wrapped(b64.substr(third, third), 76, "\r\n") + "]]>" +
                         Wrapped(b64.substr(2 * third), 76, "&#13;&#10;")},
  };
}

const size_t kPieces[] = {1, 2, 3, 5, 31, 33, 64, 1000, SIZE_MAX};

// Both readers, every piece size, with and without a sink: the same outcome; `expected` when given.
void ExpectSameReading(const std::string& xml, const Base64Reading* expected) {
  const Base64Reading runtime = ReadBase64Element(xml, SIZE_MAX, Base64Reader::kRuntime);
  if (expected != nullptr) {
    ASSERT_EQ(runtime, *expected) << "the runtime's reader disagrees with the test";
  }
  for (const size_t piece : zr::testing::Rows(kPieces)) {
    for (const size_t sink_room : zr::testing::Rows({size_t{0}, size_t{1} << 20})) {
      SCOPED_TRACE(::testing::Message() << "receive pieces of " << piece << ", sink room " << sink_room);
      EXPECT_EQ(ReadBase64Element(xml, piece, Base64Reader::kRuntime), runtime);
      const Base64Reading ours = ReadBase64Element(xml, piece, Base64Reader::kOurs, sink_room);
      EXPECT_EQ(ours.ok, runtime.ok);
      EXPECT_TRUE(ours.bytes == runtime.bytes)
          << ours.bytes.size() << " bytes, the runtime " << runtime.bytes.size();
      EXPECT_EQ(ours.reference, runtime.reference);
    }
  }
}

TEST(Base64TextForms, EveryFormReadsAsThePlainText) {
  for (const size_t size : zr::testing::Rows({600, 601, 602})) {
    const std::vector<unsigned char> data = RandomBytes(size, static_cast<unsigned>(size));
    const Base64Reading expected{true, std::string(data.begin(), data.end()), ""};
    for (const Form& form : zr::testing::Rows(FormsOf(Base64Of(data)))) {
      SCOPED_TRACE(::testing::Message() << form.name << ", " << size << " bytes");
      ExpectSameReading("<b>" + form.text + "</b>", &expected);
    }
  }
}

constexpr char kXop[] = "xmlns:xop='http://www.w3.org/2004/08/xop/include'";
constexpr char kXsi[] = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

std::string Reference(const std::string& part, const std::string& content = "") {
  const std::string start = std::string("<xop:Include ") + kXop + " href='cid:" + part + "'";
  return content.empty() ? start + "/>" : start + ">" + content + "</xop:Include>";
}

TEST(Base64TextForms, ShortTextsAndPaddingReadAlike) {
  const struct {
    std::string text;
    std::string bytes;
    std::string reference = "";
  } cases[] = {
      {"/9j/&#13;&#10;4AAQ", std::string("\xff\xd8\xff\xe0\x00\x10", 6), ""},
      {"TQ&#61;=", "M", ""},
      {"TWE&#x3D;", "Ma", ""},
      {"TWE=&#10;", "Ma", ""},
      {"TW&#x46;u", "Man", ""},
      {"TQ", "M", ""},
      {"<![CDATA[]]>", "", ""},
      {"", "", ""},
      {"<!-- -->", "", ""},
      {"TWFu<![CDATA[TWFu]]>TWFu", "ManManMan", ""},
      {"TW<!--x-->Fu", "Man", ""},
      // An MTOM reference in place of the text, among blanks and comments: no text, the bytes come
      // from the part it names.
      {Reference("image"), "", "cid:image"},
      {"\r\n  " + Reference("image") + "\r\n", "", "cid:image"},
      {"<!-- a -->" + Reference("image") + "<!-- b --> &#10;<?note?>", "", "cid:image"},
      {"<xop:Include " + std::string(kXop) + " href='cid:image'> <!-- c --> </xop:Include>", "", "cid:image"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.text);
    const Base64Reading expected{true, c.bytes, c.reference};
    ExpectSameReading("<b>" + c.text + "</b>", &expected);
  }
  // An element marked nil or given by an href attribute holds nothing.
  const struct {
    std::string xml;
    std::string reference;
  } empty_elements[] = {
      {"<b " + std::string(kXsi) + " xsi:nil='true'/>", ""},
      {"<b " + std::string(kXsi) + " xsi:nil='true'> <!-- none -->\r\n</b>", ""},
      {"<b href='cid:image'/>", "cid:image"},
      {"<b href='cid:image'>\r\n  </b>", "cid:image"},
  };
  for (const auto& c : zr::testing::Rows(empty_elements)) {
    SCOPED_TRACE(c.xml);
    const Base64Reading expected{true, "", c.reference};
    ExpectSameReading(c.xml, &expected);
  }
}

// Texts both refuse, and texts the message ends inside.
TEST(Base64TextForms, BrokenTextsFailWithBothReaders) {
  for (const char* xml :
       zr::testing::Rows({"<b>TWFu&#33;</b>", "<b>TW&lt;Fu</b>", "<b>TW&amp;Fu</b>", "<b>TW&#321;Fu</b>",
                          "<b>TWFu&#x10041;</b>", "<b>TW&#Fu</b>", "<b>TWFu\xc3\xa9</b>", "<b>TWFu",
                          "<b>TW<![CDATA[Fu", "<b>TW<!-- Fu", "<b>TWFu&#13"})) {
    SCOPED_TRACE(xml);
    const Base64Reading failed;
    ExpectSameReading(xml, &failed);
  }
  // A reference whose own end is missing, or that the message ends inside or after.
  for (const std::string& xml : zr::testing::Rows(
           {"<b><xop:Include " + std::string(kXop) + " href='cid:image'></b>", "<b>" + Reference("image"),
            "<b><xop:Include " + std::string(kXop) + " href='cid:im",
            "<b><xop:Include " + std::string(kXop) + " href='cid:image'>"})) {
    SCOPED_TRACE(xml);
    const Base64Reading failed;
    ExpectSameReading(xml, &failed);
  }
}

// The runtime's steps take these and lose what they hold; ours refuse them, at every receive piece
// size, into a sink or not. An element inside the text ends the runtime's text there, and the
// runtime then skips the element and every character up to the closing tag; after an MTOM reference
// it skips whatever else the element holds, and it skips all an element marked nil or given by an
// href holds.
TEST(Base64TextForms, TextsTheRuntimeCutsShortAreRefused) {
  const std::string long_text = Base64Of(RandomBytes(3000, 3));  // 4,000 characters
  const std::string texts[] = {
      "TQ==TWFu", "TQ==&#84;WFu", "TW\x01Fu", "TWFu>TWFu", "TWFu\"TWFu", "TW&#0;Fu",
      "TWFu" + Reference("image"),
      // Anything with an MTOM reference but blanks and comments.
      Reference("image") + "TWFu", Reference("image") + "\r\n" + long_text,
      Reference("image") + Reference("more"), Reference("image") + "<!-- x -->" + Reference("more"),
      Reference("image", Reference("inner")), Reference("image", "TWFu"), Reference("image") + "<c/>",
      "<xop:Include " + std::string(kXop) + "/>", "<xop:Include " + std::string(kXop) + " href=''/>",
      Reference(std::string(1100, 'k')),  // longer than the runtime keeps
  };
  // The runtime's MTOM step takes any element other than a reference for an error of its own.
  const std::string texts_with_elements[] = {
      "TWFu<child/>",
      "<child/>TWFu",
      "TW<c/>Fu",
      "/9j/<zrscn:x/>4AAQSkY=",
      "TWFu<c>TWFu</c>TWFu",
      "TWFu<c><![CDATA[TWFu]]></c>",
      "TW<!-- x --><c/>Fu",
      "<![CDATA[TWFu]]><c/>",
      long_text + "<zrscn:note>x</zrscn:note>" + long_text,
      long_text + "\r\n<c a='1'/>\r\n" + long_text,
  };
  struct Element {
    std::string xml;
    bool runtime_reads;
  };
  std::vector<Element> elements;
  for (const std::string& text : zr::testing::Steps(texts)) {
    elements.push_back({"<b>" + text + "</b>", true});
  }
  for (const std::string& text : zr::testing::Steps(texts_with_elements)) {
    elements.push_back({"<b>" + text + "</b>", false});
  }
  // An element marked nil or given by an href attribute that holds anything.
  for (const std::string& start : zr::testing::Steps(
           {"<b " + std::string(kXsi) + " xsi:nil='true'>", std::string("<b href='cid:image'>")})) {
    for (const std::string& content :
         zr::testing::Steps({std::string("TWFu"), long_text, Reference("more"), std::string("=")})) {
      elements.push_back({start + content + "</b>", true});
    }
  }
  elements.push_back({"<b href='cid:" + std::string(1100, 'k') + "'/>", true});
  // A reference to another element of the message by its id: the runtime's steps read it as holding
  // nothing, the value to come from whichever element carries the id.
  elements.push_back({"<b href='#image'/>", true});
  elements.push_back({"<b href='#image'> </b>", true});
  // Marked nil and given by an href: the runtime takes the nil and leaves the part unread.
  for (const char* nil : zr::testing::Steps({"true", "1"})) {
    const std::string start = "<b " + std::string(kXsi) + " xsi:nil='" + nil + "' href='cid:image'";
    elements.push_back({start + "/>", true});
    elements.push_back({start + "> <!-- none --> </b>", true});
  }
  for (const auto& [xml, runtime_reads] : zr::testing::Rows(elements)) {
    SCOPED_TRACE(xml.substr(0, 80));
    EXPECT_FALSE(ElementHoldsOneThing(xml));
    if (runtime_reads) {
      EXPECT_TRUE(ReadBase64Element(xml, SIZE_MAX, Base64Reader::kRuntime).ok);
    }
    for (const size_t piece : zr::testing::Rows(kPieces)) {
      for (const size_t sink_room : zr::testing::Rows({size_t{0}, size_t{1} << 20})) {
        EXPECT_FALSE(ReadBase64Element(xml, piece, Base64Reader::kOurs, sink_room).ok)
            << "receive pieces of " << piece << ", sink room " << sink_room;
      }
    }
  }
}

// Inside a device's answer: the image reads whole in any form, and a text our reader refuses fails
// the whole answer instead of leaving it without its image.
TEST(Base64TextForms, AnAnswerReadsItsImageWholeOrFails) {
  const std::string fixture = Fixture("retrieve_image_response.xml");
  const std::string plain = "/9j/4AAQSkY=";
  const std::string jpeg_start("\xff\xd8\xff\xe0\x00\x10\x4a\x46", 8);
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {"/9j/&#13;&#10;4AAQSkY=", true},   {"<![CDATA[/9j/4AAQSkY=]]>", true},
      {"/9j/<!-- c -->4AAQSkY=", true},   {"/9j/&#33;4AAQSkY=", false},
      {"/9j/4AAQ&amp;SkY=", false},       {"/9j/4AAQSkY=TWFu", false},
      {"/9j/<zrscn:x/>4AAQSkY=", false},  {"/9j/<zrscn:note>x</zrscn:note>4AAQSkY=", false},
      {"/9j/<?device x?>4AAQSkY=", true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.text);
    std::string xml = fixture;
    xml.replace(xml.find(plain), plain.size(), c.text);
    TestContext ctx;
    _zrscn__retrieve_USCOREimageResponse response;
    const int rc = ReadElement(ctx.get(), xml, "zrscn:retrieve_imageResponse", response);
    if (!c.reads) {
      EXPECT_NE(rc, SOAP_OK);
      // The context reads the next answer as usual.
      EXPECT_EQ(ReadElement(ctx.get(), fixture, "zrscn:retrieve_imageResponse", response), SOAP_OK);
      continue;
    }
    ASSERT_EQ(rc, SOAP_OK);
    ASSERT_NE(response.image_USCOREdata, nullptr);
    const xsd__base64Binary& data = response.image_USCOREdata->__item;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size)),
              jpeg_start);
  }
}

// The image element in the answer holds one thing: whatever else comes with an MTOM reference, and
// anything in an element marked nil or given by an href, fails the answer with SOAP_TYPE, as a
// refused text does, and so do an element both marked nil and given by an href and a second image
// element; an empty nil element leaves the answer without image data, and another unknown element
// is skipped.
TEST(Base64TextForms, AnAnswerFailsOnAnImageElementHoldingMoreThanOneThing) {
  const std::string fixture = Fixture("retrieve_image_response.xml");
  const std::string element = "<zrscn:image_data>/9j/4AAQSkY=</zrscn:image_data>";
  const std::string start = "<zrscn:image_data " + std::string(kXop) + " " + kXsi;
  const std::string include = "<xop:Include href='cid:image'/>";
  const std::string second = "<zrscn:image_data>QUJD</zrscn:image_data>";
  const struct {
    std::string element;
    int rc;
    bool image = false;  // with SOAP_OK: the answer holds the element's image
  } cases[] = {
      {start + ">" + include + "/9j/4AAQSkY=</zrscn:image_data>", SOAP_TYPE},
      {start + ">" + include + "<xop:Include href='cid:more'/></zrscn:image_data>", SOAP_TYPE},
      {start + "><xop:Include href='cid:image'>" + include + "</xop:Include></zrscn:image_data>", SOAP_TYPE},
      {start + " href='cid:image'>/9j/4AAQSkY=</zrscn:image_data>", SOAP_TYPE},
      {start + " xsi:nil='true'>/9j/4AAQSkY=</zrscn:image_data>", SOAP_TYPE},
      {start + "><xop:Include/></zrscn:image_data>", SOAP_TYPE},
      {start + " xsi:nil='true'> <!-- none --> </zrscn:image_data>", SOAP_OK},
      {start + " xsi:nil='true' href='cid:image'/>", SOAP_TYPE},
      {start + " xsi:nil='1' href='cid:image'> </zrscn:image_data>", SOAP_TYPE},
      {element + second, SOAP_TYPE},
      {start + ">" + include + "</zrscn:image_data>" + second, SOAP_TYPE},
      {start + " xsi:nil='true'/>" + second, SOAP_TYPE},
      {element + "<zrscn:image_note>QUJD</zrscn:image_note>", SOAP_OK, true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.element);
    std::string xml = fixture;
    xml.replace(xml.find(element), element.size(), c.element);
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    _zrscn__retrieve_USCOREimageResponse response;
    EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:retrieve_imageResponse", response), c.rc);
    if (c.rc == SOAP_OK && c.image) {
      ASSERT_NE(response.image_USCOREdata, nullptr);
      EXPECT_EQ(response.image_USCOREdata->__item.__size, 8);
    } else if (c.rc == SOAP_OK) {
      EXPECT_EQ(response.image_USCOREdata, nullptr);
    }
    // The context reads the next answer as usual.
    EXPECT_EQ(ReadElement(ctx.get(), fixture, "zrscn:retrieve_imageResponse", response), SOAP_OK);
  }
}

// A multipart answer whose root part (Content-ID <root>) holds `image_element` in the image answer,
// followed by `parts`.
std::string MultipartAnswer(const std::string& image_element, const std::string& parts) {
  const std::string envelope =
      "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://www.w3.org/2003/05/soap-envelope' "
      "xmlns:zrscn='http://zrscan.example/ws/zr-wsdl/job/scan_operation' " +
      std::string(kXop) +
      "><SOAP-ENV:Body><zrscn:retrieve_imageResponse><zrscn:result>SUCCESS</zrscn:result>" + image_element +
      "</zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return "--part\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
         "Content-Transfer-Encoding: binary\r\nContent-ID: <root>\r\n\r\n" +
         envelope + "\r\n" + parts + "--part--\r\n";
}

std::string Part(const std::string& id, const std::string& bytes, const std::string& encoding = "binary") {
  return "--part\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: " + encoding +
         "\r\nContent-ID: " + id + "\r\n\r\n" + bytes + "\r\n";
}

// Reads `message` as the scan service's proxy reads an answer; the image bytes in `image` when it read,
// and in `handed_out` where the answer's image element has them.
int ReadImageAnswer(soap* ctx, const std::string& message, std::string* image,
                    std::string_view* handed_out = nullptr) {
  std::istringstream in(message);
  ctx->is = &in;
  _zrscn__retrieve_USCOREimageResponse response;
  response.soap_default(ctx);
  int rc = SOAP_OK;
  if (soap_begin_recv(ctx) != SOAP_OK || soap_envelope_begin_in(ctx) != SOAP_OK ||
      soap_recv_header(ctx) != SOAP_OK || soap_body_begin_in(ctx) != SOAP_OK ||
      response.soap_get(ctx, "zrscn:retrieve_imageResponse", nullptr) == nullptr ||
      soap_body_end_in(ctx) != SOAP_OK || soap_envelope_end_in(ctx) != SOAP_OK ||
      soap_end_recv(ctx) != SOAP_OK) {
    rc = ctx->error != SOAP_OK ? ctx->error : SOAP_ERR;
  }
  ctx->is = nullptr;
  image->clear();
  if (rc == SOAP_OK && response.image_USCOREdata != nullptr &&
      response.image_USCOREdata->__item.__ptr != nullptr) {
    const xsd__base64Binary& data = response.image_USCOREdata->__item;
    image->assign(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
    if (handed_out != nullptr) {
      *handed_out = std::string_view(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
    }
  }
  return rc;
}

// The runtime hands out a part as it came: a reference to the root part read as an empty chunk (and
// the scan went on without it), a part in a transfer encoding as its encoded text, of two parts under
// one id the first, and for a reference longer than its buffer the part its start names. Each fails the
// answer, by either road to a part: an xop:Include in the image element or an href attribute on it.
TEST(Base64TextForms, AnAnswerFailsOnAnAttachmentItWouldMisread) {
  const struct {
    const char* name;
    std::string reference;  // the image element's href
    std::string parts;
    int rc;
    std::string image = "";  // with SOAP_OK
  } cases[] = {
      {"the image part", "cid:image", Part("<image>", "ABCDEF"), SOAP_OK, "ABCDEF"},
      {"an id without brackets", "cid:image", Part("image", "ABCDEF"), SOAP_OK, "ABCDEF"},
      {"an escaped reference", "cid:im%61ge", Part("<image>", "ABCDEF"), SOAP_OK, "ABCDEF"},
      {"another part besides", "cid:image", Part("<image>", "ABCDEF") + Part("<other>", "GHI"), SOAP_OK,
       "ABCDEF"},
      {"the root part", "cid:root", Part("<image>", "ABCDEF"), SOAP_TYPE},
      {"a base64 part", "cid:image", Part("<image>", "QUJDREVG", "base64"), SOAP_MIME_ERROR},
      {"a quoted-printable part", "cid:image", Part("<image>", "AB=3DEF", "quoted-printable"),
       SOAP_MIME_ERROR},
      {"two parts under one id", "cid:image", Part("<image>", "ABCDEF") + Part("<image>", "GHIJKL"),
       SOAP_MIME_ERROR},
      // The runtime records an encoding it does not know as none, and of one given twice the last.
      {"an encoding with a comment", "cid:image", Part("<image>", "QUJDREVG", "base64 (the chunk)"),
       SOAP_MIME_ERROR},
      {"an encoding with a blank after it", "cid:image", Part("<image>", "QUJDREVG", "base64 "),
       SOAP_MIME_ERROR},
      {"a quoted encoding", "cid:image", Part("<image>", "QUJDREVG", "\"base64\""), SOAP_MIME_ERROR},
      {"an encoding of its own", "cid:image", Part("<image>", "QUJDREVG", "x-base64"), SOAP_MIME_ERROR},
      {"an encoding given twice", "cid:image",
       Part("<image>", "QUJDREVG", "base64\r\nContent-Transfer-Encoding: binary"), SOAP_MIME_ERROR},
      {"binary given twice", "cid:image",
       Part("<image>", "ABCDEF", "binary\r\ncontent-transfer-encoding: binary"), SOAP_MIME_ERROR},
      {"an encoding continued on the next line", "cid:image",
       Part("<image>", "QUJDREVG", "binary\r\n base64"), SOAP_MIME_ERROR},
      {"an encoding of the part before", "cid:image",
       Part("<other>", "QUJD", "base64 (x)") + Part("<image>", "ABCDEF"), SOAP_MIME_ERROR},
      // The runtime takes any character for a '-' in a header's name, and after a CR that ends no line
      // drops one character and reads on in the same line.
      {"an encoding under a name the runtime matches", "cid:image",
       Part("<image>", "QUJDREVG", "binary\r\nContent_Transfer_Encoding: base64 (x)"), SOAP_MIME_ERROR},
      {"an encoding after a CR that ends no line", "cid:image",
       Part("<image>", "QUJDREVG", "binary\rXContent-Transfer-Encoding: base64"), SOAP_MIME_ERROR},
      {"binary with a comment and blanks", "cid:image", Part("<image>", "ABCDEF", " BINARY (as sent) "),
       SOAP_OK, "ABCDEF"},
      {"8bit", "cid:image", Part("<image>", "ABCDEF", "8Bit"), SOAP_OK, "ABCDEF"},
      {"a missing part", "cid:image", Part("<other>", "ABCDEF"), SOAP_MIME_HREF},
      // The runtime also takes a reference in its percent-escaped form: "cid:wh%6Fle" names <whole> too.
      {"a part under the escaped reference's plain id first", "cid:wh%6Fle",
       Part("<whole>", "ABC") + Part("<wh%6Fle>", "ABCDEF"), SOAP_MIME_ERROR},
      {"a part under the escaped reference's plain id second", "cid:wh%6Fle",
       Part("<wh%6Fle>", "ABCDEF") + Part("<whole>", "ABC"), SOAP_MIME_ERROR},
      {"an escaped id without brackets", "cid:wh%6Fle", Part("whole", "ABC") + Part("<wh%6Fle>", "ABCDEF"),
       SOAP_MIME_ERROR},
      {"an id the reference names only escaped", "cid:whole",
       Part("<whole>", "ABCDEF") + Part("<wh%6Fle>", "GHI"), SOAP_OK, "ABCDEF"},
      // The runtime keeps the start of a longer reference, which names another part.
      {"a reference longer than the runtime keeps", "cid:" + std::string(1100, 'k'),
       Part("<" + std::string(1019, 'k') + ">", "ABCDEF"), SOAP_TYPE},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    for (const bool include : zr::testing::Rows({true, false})) {
      SCOPED_TRACE(::testing::Message() << c.name << (include ? ", xop:Include" : ", href"));
      const std::string element =
          include ? "<zrscn:image_data><xop:Include href='" + c.reference + "'/></zrscn:image_data>"
                  : "<zrscn:image_data href='" + c.reference + "'/>";
      TestContext ctx;
      soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
      std::string image;
      EXPECT_EQ(ReadImageAnswer(ctx.get(), MultipartAnswer(element, c.parts), &image), c.rc);
      EXPECT_EQ(image, c.image);
      // The context reads the next answer as usual.
      const std::string sound = include
                                    ? "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>"
                                    : "<zrscn:image_data href='cid:image'/>";
      EXPECT_EQ(ReadImageAnswer(ctx.get(), MultipartAnswer(sound, Part("<image>", "ABC")), &image), SOAP_OK);
      EXPECT_EQ(image, "ABC");
    }
  }
}

// An HTTP answer holding a MIME message whose type parameters end with `parameters`.
std::string HttpMultipartAnswer(const std::string& parameters, const std::string& message) {
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; "
         "type=\"application/xop+xml\"" +
         parameters + "\r\nContent-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
}

// The runtime reads the parts before the one a `start` parameter names as the message's as it begins
// the message, the first without opening it, so their headers (and the encoding they give) go unread
// on a context whose reader hooks come with its first base64 element: a reference to such a part
// fails the answer, while one to a part after the message's reads as usual. It fails alike on a
// context that has the hooks from the message's start (one that read an answer before, or whose
// image sink is set), where the image part third before the message's was handed out: an answer
// reads the same on every context.
TEST(Base64TextForms, AnAnswerFailsOnAPartBeforeTheMessagesWhoseHeadersWentUnread) {
  const std::string root = MultipartAnswer("<zrscn:image_data href='cid:image'/>", "");
  const std::string root_part = root.substr(0, root.size() - std::string("--part--\r\n").size());
  const struct {
    const char* name;
    std::string message;
    std::string image;  // empty: the answer fails (how, depends on where the runtime was)
  } cases[] = {
      {"the message's part first", root_part + Part("<image>", "ABCDEF") + "--part--\r\n", "ABCDEF"},
      {"another part before the message's",
       Part("<other>", "QUJD", "base64 (x)") + root_part + Part("<image>", "ABCDEF") + "--part--\r\n",
       "ABCDEF"},
      {"the image part before the message's, in base64",
       Part("<image>", "QUJD", "base64 (x)") + root_part + "--part--\r\n", ""},
      {"the image part before the message's", Part("<image>", "ABCDEF") + root_part + "--part--\r\n", ""},
      {"the image part second before the message's, in base64",
       Part("<other>", "ABC") + Part("<image>", "QUJD", "base64 (x)") + root_part + "--part--\r\n", ""},
      {"the image part third before the message's, in base64",
       Part("<other>", "ABC") + Part("<another>", "ABC") + Part("<image>", "QUJD", "base64 (x)") + root_part +
           "--part--\r\n",
       ""},
      {"the image part third before the message's",
       Part("<other>", "ABC") + Part("<another>", "ABC") + Part("<image>", "ABCDEF") + root_part +
           "--part--\r\n",
       ""},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    std::string image;
    // A context that read an answer before has the reader's hooks from the message's start, as the
    // scan's context has them once its image sink is set; a fresh one reads each answer alike
    // (PartRoads.EveryRoadReadsWhatTheRuntimeReads).
    ASSERT_EQ(
        ReadImageAnswer(ctx.get(),
                        HttpMultipartAnswer("", root_part + Part("<image>", "ABC") + "--part--\r\n"), &image),
        SOAP_OK);
    const int rc = ReadImageAnswer(ctx.get(), HttpMultipartAnswer("; start=\"<root>\"", c.message), &image);
    EXPECT_EQ(rc == SOAP_OK, !c.image.empty()) << "rc " << rc;
    EXPECT_EQ(image, c.image);
  }
}

// An HTTP answer holding a DIME message whose first record holds a SOAP 1.1 envelope with the image answer,
// its image element given by `href`, then a record of `bytes` for each of `parts` (id, bytes).
std::string DimeAnswer(const std::string& href,
                       const std::vector<std::pair<std::string, std::string>>& parts) {
  const std::string envelope =
      "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:zrscn='http://zrscan.example/ws/zr-wsdl/job/scan_operation'><SOAP-ENV:Body>"
      "<zrscn:retrieve_imageResponse><zrscn:result>SUCCESS</zrscn:result><zrscn:image_data href='" +
      href + "'/></zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  std::string message = DimeRecord(0x04, 0x20, "", "http://schemas.xmlsoap.org/soap/envelope/", envelope);
  for (const auto& part : zr::testing::Steps(parts)) {
    const size_t at = static_cast<size_t>(&part - parts.data());
    message += DimeRecord(at + 1 == parts.size() ? 0x02 : 0, 0x10, parts[at].first,
                          "application/octet-stream", parts[at].second);
  }
  // The runtime takes a message for DIME by its content type.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

// DIME records are named by the same matching as MIME parts: a reference that names two records
// fails the answer, whichever comes first.
TEST(Base64TextForms, AnAnswerFailsOnDimeRecordsOneReferenceNames) {
  const struct {
    const char* name;
    std::string href;
    std::vector<std::pair<std::string, std::string>> records;
    int rc;
    std::string image = "";  // with SOAP_OK
  } cases[] = {
      {"one record", "uuid:whole", {{"uuid:whole", "ABCDEF"}}, SOAP_OK, "ABCDEF"},
      {"an escaped reference", "uuid:wh%6Fle", {{"uuid:whole", "ABCDEF"}}, SOAP_OK, "ABCDEF"},
      {"another record besides",
       "uuid:whole",
       {{"uuid:whole", "ABCDEF"}, {"uuid:wh%6Fle", "GHI"}},
       SOAP_OK,
       "ABCDEF"},
      {"two records under one id",
       "uuid:whole",
       {{"uuid:whole", "ABC"}, {"uuid:whole", "ABCDEF"}},
       SOAP_DIME_ERROR},
      {"the plain id first",
       "uuid:wh%6Fle",
       {{"uuid:whole", "ABC"}, {"uuid:wh%6Fle", "ABCDEF"}},
       SOAP_DIME_ERROR},
      {"the escaped id first",
       "uuid:wh%6Fle",
       {{"uuid:wh%6Fle", "ABCDEF"}, {"uuid:whole", "ABC"}},
       SOAP_DIME_ERROR},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    std::string image;
    EXPECT_EQ(ReadImageAnswer(ctx.get(), DimeAnswer(c.href, c.records), &image), c.rc);
    EXPECT_EQ(image, c.image);
    // The context reads the next answer as usual.
    EXPECT_EQ(ReadImageAnswer(ctx.get(), DimeAnswer("uuid:image", {{"uuid:image", "ABC"}}), &image), SOAP_OK);
    EXPECT_EQ(image, "ABC");
  }
}

// An HTTP answer holding a MIME message whose first part is a DIME message (`records` after the one
// holding a SOAP 1.2 envelope with the image answer, its image element given by `href`), followed by
// `parts`: the runtime reads the records first, then the parts.
std::string DimeInMimeAnswer(const std::string& href,
                             const std::vector<std::pair<std::string, std::string>>& records,
                             const std::string& parts) {
  const std::string envelope =
      "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://www.w3.org/2003/05/soap-envelope' "
      "xmlns:zrscn='http://zrscan.example/ws/zr-wsdl/job/scan_operation'><SOAP-ENV:Body>"
      "<zrscn:retrieve_imageResponse><zrscn:result>SUCCESS</zrscn:result><zrscn:image_data href='" +
      href + "'/></zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  std::string dime = DimeRecord(records.empty() ? 0x06 : 0x04, 0x10, "", "application/soap+xml", envelope);
  for (size_t at = 0; at < records.size(); ++at) {
    dime += DimeRecord(at + 1 == records.size() ? 0x02 : 0, 0x10, records[at].first,
                       "application/octet-stream", records[at].second);
  }
  const std::string message = "--part\r\nContent-Type: application/dime\r\nContent-ID: <root>\r\n\r\n" +
                              dime + "\r\n" + parts + "--part--\r\n";
  return HttpMultipartAnswer("", message);
}

// A reference names the records of a DIME message inside a MIME answer and the MIME parts after it
// alike, the records first: a record and a part it names both fail the answer, whichever holds the
// chunk.
TEST(Base64TextForms, AnAnswerFailsOnADimeRecordAndAMimePartOneReferenceNames) {
  const struct {
    const char* name;
    std::string href;
    std::vector<std::pair<std::string, std::string>> records;
    std::string parts;
    int rc;
    std::string image = "";  // with SOAP_OK
  } cases[] = {
      {"the record alone", "whole", {{"whole", "ABCDEF"}}, Part("<other>", "GHI"), SOAP_OK, "ABCDEF"},
      {"the part alone", "whole", {{"other", "GHI"}}, Part("<whole>", "ABCDEF"), SOAP_OK, "ABCDEF"},
      {"a short record before the part",
       "whole",
       {{"whole", "ABC"}},
       Part("<whole>", "ABCDEF"),
       SOAP_MIME_ERROR},
      {"the record before a short part",
       "whole",
       {{"whole", "ABCDEF"}},
       Part("<whole>", "ABC"),
       SOAP_MIME_ERROR},
      {"a record under the plain id before the escaped part",
       "wh%6Fle",
       {{"whole", "ABC"}},
       Part("<wh%6Fle>", "ABCDEF"),
       SOAP_MIME_ERROR},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    std::string image;
    EXPECT_EQ(ReadImageAnswer(ctx.get(), DimeInMimeAnswer(c.href, c.records, c.parts), &image), c.rc);
    EXPECT_EQ(image, c.image);
  }
}

// How a context's receive calls cut what it reads from its input stream: the first call returns at
// most `first` bytes, every other one at most `piece`.
struct ReceiveCuts {
  size_t first;
  size_t piece;
};

// Has `ctx` receive its input stream in the pieces `cuts` gives.
void CutReceives(soap* ctx, ReceiveCuts* cuts) {
  ctx->user = cuts;
  ctx->frecv = [](soap* context, char* buffer, size_t room) {
    auto* cut = static_cast<ReceiveCuts*>(context->user);
    const size_t count = std::min(room, cut->first != 0 ? cut->first : cut->piece);
    cut->first = 0;
    context->is->read(buffer, static_cast<std::streamsize>(count));
    return static_cast<size_t>(context->is->gcount());
  };
}

// Has nobody take the parts `ctx` reads: the runtime reads each into its own blocks.
void LeavePartsToTheRuntime(soap* ctx) {
  ctx->fmimewriteopen = [](soap*, void*, const char*, const char*, const char*, soap_mime_encoding) -> void* {
    return nullptr;
  };
}

// Reads `answer` as the scan service's proxy reads one, its bytes cut into receives by `cuts`; the
// image bytes in `image` when it read. Without a sink the runtime reads the parts alone.
int ReadCutAnswer(const std::string& answer, ReceiveCuts cuts, std::string* image, Base64Sink* sink = nullptr) {
  TestContext ctx;
  soap_set_imode(ctx.get(), SOAP_ENC_MTOM);
  if (sink == nullptr) {
    LeavePartsToTheRuntime(ctx.get());
  } else if (!SetBase64Sink(ctx.get(), sink)) {
    return SOAP_EOM;
  }
  CutReceives(ctx.get(), &cuts);
  const int rc = ReadImageAnswer(ctx.get(), answer, image);
  ReleaseInflateState(ctx.get());
  return rc;
}

// The image element's part read into its sink (the bytes between CRs taken from the runtime's buffer
// in runs, the rest and each delimiter read by the runtime) holds exactly what the runtime's own
// reading of the part gives, and the answer fails where that one fails: CRs, line ends and starts of
// the delimiter that it does not complete, one it completes with a character after it, a part of
// several of the runtime's blocks and buffers, on every cut of the answer into receives.
TEST(Base64TextForms, AnImagePartReadIntoItsSinkHoldsWhatTheRuntimeReads) {
  const std::vector<unsigned char> random = RandomBytes(150000, 11);
  const std::string noise(random.begin(), random.end());
  const std::string near = "\r\r\n\r\n-\r\n--\r\n--par\r\n--pa\rrt\n--part\r";
  const struct {
    const char* name;
    std::string bytes;
  } parts[] = {
      {"no CR", std::string(70000, 'x')},
      {"starts of the delimiter", near + noise.substr(0, 3000) + near + noise.substr(3000, 70000) + near},
      {"random bytes", noise},
      {"the delimiter with more after it", noise.substr(0, 5000) + "\r\n--part-x" + noise.substr(5000, 100)},
      {"the delimiter with blanks after it", noise.substr(0, 5000) + "\r\n--part \t" + noise.substr(5000, 100)},
      {"empty", ""},
  };
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  for (const auto& part : zr::testing::Rows(parts)) {
    const std::string message = MultipartAnswer(element, Part("<image>", part.bytes));
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; type=\"application/xop+xml\"\r\n"
        "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
    const size_t body = answer.find(part.bytes.empty() ? "\r\n--part--" : part.bytes);
    std::vector<ReceiveCuts> cuts;
    for (const size_t piece :
         zr::testing::Steps({size_t{1}, size_t{7}, size_t{100}, size_t{4096}, SIZE_MAX})) {
      cuts.push_back({0, piece});
    }
    // Receives ending inside the runs of the part, and at each byte of its start.
    for (size_t at = 0; at < 12; ++at) {
      cuts.push_back({body + at, 3000});
    }
    for (const ReceiveCuts& cut : zr::testing::Rows(cuts)) {
      SCOPED_TRACE(::testing::Message() << part.name << ", first receive " << cut.first << ", then " << cut.piece);
      std::string runtime_image;
      const int runtime_rc = ReadCutAnswer(answer, cut, &runtime_image);
      RoomSink sink(SIZE_MAX);
      std::string sink_image;
      EXPECT_EQ(ReadCutAnswer(answer, cut, &sink_image, &sink), runtime_rc);
      EXPECT_TRUE(sink_image == runtime_image) << sink_image.size() << " bytes, the runtime's " << runtime_image.size();
      if (runtime_rc == SOAP_OK && !part.bytes.empty()) {
        EXPECT_TRUE(sink.bytes().size() > part.bytes.size() &&
                    std::string_view(reinterpret_cast<const char*>(sink.bytes().data()), part.bytes.size()) == part.bytes)
            << "the part went to the sink";
      }
    }
  }
}

// The headers of the part after the image part are read as they came however the image part and its
// closing delimiter are cut into receives, also when the image part goes to its sink (of which
// only the last bytes are kept while it is read): an encoding the runtime would misread fails the
// answer as it does when the part goes to the runtime's memory, a sound one reads.
TEST(Base64TextForms, ThePartAfterAnImagePartInItsSinkHasItsHeadersReadOnEveryCut) {
  const std::vector<unsigned char> random = RandomBytes(3 * 65536 + 5000, 13);
  const std::string image(random.begin(), random.end());
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const struct {
    const char* name;
    std::string after;
    int rc;
  } cases[] = {
      {"a sound part after", Part("<after>", "GHI", "8bit"), SOAP_OK},
      {"a base64 part after", Part("<after>", "R0hJ", "base64"), SOAP_MIME_ERROR},
      {"an encoding given twice after", Part("<after>", "GHI", "binary\r\nContent-Transfer-Encoding: base64"),
       SOAP_MIME_ERROR},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    const std::string message = MultipartAnswer(element, Part("<image>", image) + c.after);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; type=\"application/xop+xml\"\r\n"
        "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
    const size_t end = answer.find(image) + image.size();  // the image part's closing delimiter
    std::vector<ReceiveCuts> cuts;
    for (const size_t piece : zr::testing::Steps({size_t{1000}, size_t{4096}, size_t{65536}, SIZE_MAX})) {
      cuts.push_back({0, piece});
    }
    // A receive ending at each byte around the delimiter, the rest in small and in large receives.
    for (size_t at = 0; at < 12; ++at) {
      for (const size_t piece : zr::testing::Steps({size_t{3}, size_t{65536}})) {
        cuts.push_back({end - 4 + at, piece});
      }
    }
    for (const ReceiveCuts& cut : zr::testing::Rows(cuts)) {
      SCOPED_TRACE(::testing::Message() << c.name << ", first receive " << cut.first << ", then " << cut.piece);
      std::string runtime_image;
      EXPECT_EQ(ReadCutAnswer(answer, cut, &runtime_image), c.rc);
      RoomSink sink(SIZE_MAX);
      std::string sink_image;
      EXPECT_EQ(ReadCutAnswer(answer, cut, &sink_image, &sink), c.rc);
      EXPECT_TRUE(sink_image == runtime_image) << sink_image.size() << " bytes, the runtime's " << runtime_image.size();
      EXPECT_EQ(sink_image.size(), c.rc == SOAP_OK ? image.size() : 0);
    }
  }
}

// Where a block the runtime received while it reads the image part is left to it: the part's bytes
// are taken at once up to where the closing delimiter ("\r\n--part") may begin, but for the block's
// last byte, which the runtime reads again. A CR among the block's last bytes that the
// bytes after it show begins no delimiter is the part's like any other; a CR the block's end may
// leave the delimiter's start to stops the run there, and so does the whole delimiter.
TEST(Base64TextForms, AnImagePartTakesEachBlockUpToWhereItsDelimiterMayBegin) {
  const std::string delimiter = "\r\n--part";
  const std::string front = "0123456789abcdef";
  struct Case {
    std::string name;
    std::string block;
    size_t left_at;  // where the runtime reads on in the block
  };
  std::vector<Case> cases = {
      {"no CR", front, front.size() - 1},
      {"a CR and another byte at the end", front + "\rx", front.size() + 1},
      {"a line end, dashes and another boundary at the end", front + "\r\n--pax", front.size() + 6},
      {"the delimiter but its last byte, then another", front + "\r\n--parx", front.size() + 7},
      {"the whole delimiter", front + delimiter + "xyz", front.size()},
      {"the delimiter's start before the delimiter", front + "\r\n--pa" + delimiter, front.size() + 6},
      {"a CR before the delimiter's start at the end", front + "\r\r\n--", front.size() + 1},
  };
  for (size_t cut = 1; cut < delimiter.size(); ++cut) {
    cases.push_back({"the delimiter's first " + std::to_string(cut) + " bytes at the end",
                     front + delimiter.substr(0, cut), front.size()});
  }
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    soap_multipart entry{};
    char boundary[] = "part";
    ctx->mime.last = &entry;
    ctx->mime.boundary = boundary;
    RoomSink sink(SIZE_MAX);
    // The part opens with one byte of it in the runtime's buffer, which is taken.
    ctx->buf[0] = 'A';
    ctx->bufidx = 0;
    ctx->buflen = 1;
    void* part = OpenPartReader(ctx.get(), &sink, nullptr);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(ctx->bufidx, 1U);
    std::memcpy(ctx->buf, c.block.data(), c.block.size());
    ctx->bufidx = 0;
    ctx->buflen = c.block.size();
    PartReceived(ctx.get(), part);
    EXPECT_EQ(ctx->bufidx, c.left_at);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.bytes().data()), 1 + c.left_at),
              "A" + c.block.substr(0, c.left_at));
    ctx->mime.last = nullptr;
    ctx->mime.boundary = nullptr;
  }
}

// The image part read into its sink holds what the runtime's own reading gives, the part's bytes,
// wherever a receive ends near its closing delimiter or near bytes that begin like one: the delimiter
// cut at each of its bytes (the part ending exactly where a receive ends among them), a line end and
// dashes of another boundary, the delimiter but its last byte, the delimiter's start between CRs, a
// CR followed by other bytes, a line end alone.
TEST(Base64TextForms, AnImagePartCutNearItsDelimiterReadsAsTheRuntimeReadsIt) {
  const std::vector<unsigned char> random = RandomBytes(8000, 17);
  const std::string noise(random.begin(), random.end());
  const std::string delimiter = "\r\n--part";
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const struct {
    const char* name;
    std::string near;  // placed in the middle of the part; none: the cuts fall on the part's end
  } cases[] = {
      {"the part's end", ""},
      {"a line end and dashes of another boundary", "\r\n--other"},
      {"the delimiter but its last byte", "\r\n--parx"},
      {"the delimiter's start between CRs", "\r\r\n--pa\r\r\n-"},
      {"a CR followed by another byte", "\rX"},
      {"a line end alone", "\r\n"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    const std::string bytes = noise.substr(0, 4000) + c.near + noise.substr(4000);
    const std::string message = MultipartAnswer(element, Part("<image>", bytes));
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; type=\"application/xop+xml\"\r\n"
        "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
    const size_t body = answer.find(bytes);
    const size_t at = c.near.empty() ? body + bytes.size() : body + 4000;
    const size_t span = c.near.empty() ? delimiter.size() : c.near.size();
    for (size_t first = at - 1; first <= at + span + 1; ++first) {
      for (const size_t piece : zr::testing::Rows({size_t{3}, size_t{65536}})) {
        SCOPED_TRACE(::testing::Message() << c.name << ", first receive " << first << ", then " << piece);
        std::string runtime_image;
        EXPECT_EQ(ReadCutAnswer(answer, {first, piece}, &runtime_image), SOAP_OK);
        RoomSink sink(SIZE_MAX);
        std::string sink_image;
        EXPECT_EQ(ReadCutAnswer(answer, {first, piece}, &sink_image, &sink), SOAP_OK);
        EXPECT_TRUE(runtime_image == bytes) << runtime_image.size() << " bytes";
        EXPECT_TRUE(sink_image == bytes) << sink_image.size() << " bytes";
      }
    }
  }
}

// How a part's bytes are read: by the runtime alone, or taken from its buffer into the context's
// memory (a part no element names, and the image part without a sink), or into the image's sink.
enum class PartRoad { kRuntime, kContextMemory, kSink };

struct PartsRead {
  int rc = SOAP_OK;
  std::string image;  // the image part's bytes, as the image element got them
  std::string other;  // the bytes of the part no element names
};

// Reads `answer` with its receives cut by `cuts`, the parts by `road`.
PartsRead ReadParts(const std::string& answer, ReceiveCuts cuts, PartRoad road) {
  PartsRead read;
  TestContext ctx;
  soap_set_imode(ctx.get(), SOAP_ENC_MTOM);
  RoomSink sink(SIZE_MAX);
  if (road == PartRoad::kRuntime) {
    LeavePartsToTheRuntime(ctx.get());
  } else if (road == PartRoad::kSink && !SetBase64Sink(ctx.get(), &sink)) {
    read.rc = SOAP_EOM;
    return read;
  }
  CutReceives(ctx.get(), &cuts);
  read.rc = ReadImageAnswer(ctx.get(), answer, &read.image);
  for (const soap_multipart* part = ctx->mime.list; read.rc == SOAP_OK && part != nullptr; part = part->next) {
    if (part->id != nullptr && std::string_view(part->id) == "<other>") {
      read.other.assign(part->ptr, part->size);
    }
  }
  ReleaseInflateState(ctx.get());
  return read;
}

// A part taken from the runtime's buffer, into the context's memory or the image's sink, holds what
// the runtime's own reading gives, and the answer fails where that one fails, on every form: bytes
// without a CR, random ones, line ends over and over, line ends and dashes over and over, starts of
// the delimiter it does not complete, the delimiter with other bytes after it, a CR at the end, none;
// under a short boundary, a long one, one of dashes and one with a byte the runtime never matches;
// plain and compressed, with receives of a byte, of a few, of its buffer, and ending at each byte
// around the part's start and its delimiter.
TEST(Base64TextForms, APartTakenFromTheBufferHoldsWhatTheRuntimeReads) {
  const std::vector<unsigned char> random = RandomBytes(6000, 23);
  const std::string noise(random.begin(), random.end());
  const auto repeated = [](const std::string& unit, size_t size) {
    std::string text;
    while (text.size() < size) {
      text += unit;
    }
    return text.substr(0, size);
  };
  const std::string boundaries[] = {"part", std::string(1000, 'b'), "--", "p\xE9rt"};
  for (const std::string& boundary : zr::testing::Rows(boundaries)) {
    const std::string delimiter = "\r\n--" + boundary;
    const std::string near = "\r\r\n\r\n-\r\n--" + delimiter.substr(0, delimiter.size() - 1) + "\r" +
                             delimiter.substr(0, delimiter.size() / 2) + "\r\n\r";
    const struct {
      const char* name;
      std::string bytes;
    } forms[] = {
        {"no CR", std::string(6000, 'x')},
        {"random bytes", noise},
        {"line ends", repeated("\r\n", 6000)},
        {"line ends and dashes", repeated("\r\n--", 6000)},
        {"starts of the delimiter", near + noise.substr(0, 2000) + near + near + noise.substr(2000, 2000) + near},
        {"the delimiter with more after it", noise.substr(0, 3000) + delimiter + "-x" + noise.substr(3000, 100)},
        {"a CR at the end", noise.substr(0, 5000) + "\r"},
        {"empty", ""},
    };
    for (const auto& form : zr::testing::Rows(forms)) {
      const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
      const auto part = [&](const char* id) {
        return "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-ID: " + id + "\r\n\r\n" +
               form.bytes + "\r\n";
      };
      std::string message = MultipartAnswer(element, part("<image>") + part("<other>"));
      // MultipartAnswer writes the delimiters of the boundary "part".
      for (size_t at = 0; (at = message.find("--part", at)) != std::string::npos; at += boundary.size() + 2) {
        message.replace(at, 6, "--" + boundary);
      }
      for (const bool gzip : zr::testing::Rows({false, true})) {
        const std::string body = gzip ? Compressed(message, true) : message;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"" + boundary +
                                   "\"; type=\"application/xop+xml\"\r\n" +
                                   (gzip ? "Content-Encoding: gzip\r\n" : "") +
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::vector<ReceiveCuts> cuts;
        for (const size_t piece : zr::testing::Steps({size_t{1}, size_t{7}, size_t{4096}, SIZE_MAX})) {
          cuts.push_back({0, piece});
        }
        if (!gzip) {
          const size_t start = answer.find(form.bytes.empty() ? delimiter : form.bytes, answer.find("<image>"));
          const size_t end =
              answer.find(delimiter + "\r\nContent-Type: application/octet-stream\r\nContent-ID: <other>");
          for (size_t at = 0; at < 6; ++at) {
            cuts.push_back({start + at, 3000});
            cuts.push_back({end - 4 + at, 5});
          }
        }
        for (const ReceiveCuts& cut : zr::testing::Rows(cuts)) {
          SCOPED_TRACE(::testing::Message() << form.name << ", boundary of " << boundary.size() << " bytes"
                                            << (gzip ? ", compressed" : "") << ", first receive " << cut.first
                                            << ", then " << cut.piece);
          const PartsRead runtime = ReadParts(answer, cut, PartRoad::kRuntime);
          for (const PartRoad road : zr::testing::Rows({PartRoad::kContextMemory, PartRoad::kSink})) {
            const PartsRead taken = ReadParts(answer, cut, road);
            EXPECT_EQ(taken.rc, runtime.rc);
            EXPECT_TRUE(taken.image == runtime.image) << taken.image.size() << " bytes, the runtime's " << runtime.image.size();
            EXPECT_TRUE(taken.other == runtime.other) << taken.other.size() << " bytes, the runtime's " << runtime.other.size();
          }
        }
      }
    }
  }
}

// A compressed answer whose stream's check (the zlib stream's Adler-32, the gzip member's CRC-32 or
// length) is broken fails however its bytes are cut into receives: also when the message completes
// in one receive and the check arrives in a later one, which the runtime reads only as it drains the
// stream after the message. A sound one reads whole on every cut.
TEST(Base64TextForms, ACompressedAnswerWithABrokenCheckFailsOnEveryCut) {
  const std::vector<unsigned char> random = RandomBytes(6000, 7);
  const std::string image(random.begin(), random.end());
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const std::string message = MultipartAnswer(element, Part("<image>", image));
  for (const bool gzip : zr::testing::Rows({false, true})) {
    const std::string sound = Compressed(message, gzip);
    // The last bytes of a zlib stream are its Adler-32; a gzip member ends in its CRC-32 and length.
    std::vector<std::pair<std::string, size_t>> checks = {
        {"sound", 0}, {"the last check byte changed", 1}, {"the first check byte changed", 4}};
    if (gzip) {
      checks.emplace_back("the CRC changed", 8);
    }
    for (const auto& [name, from_end] : zr::testing::Rows(checks)) {
      std::string body = sound;
      if (from_end != 0) {
        body[body.size() - from_end] ^= 0x5a;
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; "
          "type=\"application/xop+xml\"\r\nContent-Encoding: " +
          std::string(gzip ? "gzip" : "deflate") + "\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      const size_t headers = answer.size() - body.size();
      std::vector<ReceiveCuts> cuts;
      for (const size_t piece :
           zr::testing::Steps({size_t{1}, size_t{7}, size_t{100}, size_t{4096}, SIZE_MAX})) {
        cuts.push_back({0, piece});
      }
      // The message's bytes in one receive, then the check's.
      for (const size_t tail : zr::testing::Steps({size_t{1}, size_t{4}, size_t{8}, size_t{12}})) {
        cuts.push_back({answer.size() - tail, SIZE_MAX});
      }
      cuts.push_back({headers, SIZE_MAX});
      for (const ReceiveCuts& cut : zr::testing::Rows(cuts)) {
        SCOPED_TRACE(::testing::Message() << (gzip ? "gzip, " : "deflate, ") << name << ", first receive "
                                          << cut.first << ", then " << cut.piece);
        std::string read;
        const int rc = ReadCutAnswer(answer, cut, &read);
        if (from_end == 0) {
          EXPECT_EQ(rc, SOAP_OK);
          EXPECT_TRUE(read == image) << read.size() << " bytes";
        } else {
          EXPECT_NE(rc, SOAP_OK) << read.size() << " bytes";
        }
      }
    }
  }
}

// The same for a chunked answer whose chunk after the message is one the runtime refuses as it drains
// the body (a size past what it takes): the answer fails on every cut, and a sound one reads whole.
TEST(Base64TextForms, AChunkedAnswerWithABrokenChunkAfterTheMessageFailsOnEveryCut) {
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const std::string message = MultipartAnswer(element, Part("<image>", "ABCDEF"));
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", message.size());
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; "
      "type=\"application/xop+xml\"\r\nTransfer-Encoding: chunked\r\n\r\n" +
      std::string(size) + message + "\r\n";
  for (const auto& [tail, reads] :
       zr::testing::Rows({std::pair<std::string, bool>{"0\r\n\r\n", true},
                          std::pair<std::string, bool>{"ffffffffffffffff\r\nABC", false}})) {
    for (const ReceiveCuts& cut :
         zr::testing::Rows({ReceiveCuts{0, 1}, ReceiveCuts{0, 7}, ReceiveCuts{answer.size(), SIZE_MAX},
                            ReceiveCuts{0, SIZE_MAX}})) {
      SCOPED_TRACE(::testing::Message() << (reads ? "sound" : "a size past the limit") << ", first receive "
                                        << cut.first << ", then " << cut.piece);
      std::string read;
      const int rc = ReadCutAnswer(answer + tail, cut, &read);
      EXPECT_EQ(rc == SOAP_OK, reads) << "rc " << rc;
      EXPECT_EQ(read, reads ? "ABCDEF" : "");
    }
  }
}

// Hostile answers kept as files (tests/data/answers, also the seeds of the reader's fuzzing): a DIME
// record and a MIME part under one id, a deflated answer whose check is broken, a chunked answer with a
// broken chunk after the message, a DIME record declaring 4 GiB. Each fails however it is cut into
// receives.
TEST(Base64TextForms, TheKeptHostileAnswersFailOnEveryCut) {
  for (const char* name : zr::testing::Rows({"dime_record_and_mime_part_under_one_id.http",
                                             "deflate_answer_with_broken_check.http",
                                             "chunked_answer_with_broken_chunk_after_message.http",
                                             "dime_record_declaring_four_gibibytes.http"})) {
    const std::string answer = DataFile(std::string("answers/") + name);
    ASSERT_FALSE(answer.empty()) << name;
    for (const ReceiveCuts& cut :
         zr::testing::Rows({ReceiveCuts{0, 1}, ReceiveCuts{0, 7}, ReceiveCuts{0, 1000},
                            ReceiveCuts{answer.size() - 4, SIZE_MAX}, ReceiveCuts{0, SIZE_MAX}})) {
      SCOPED_TRACE(::testing::Message() << name << ", first receive " << cut.first << ", then " << cut.piece);
      std::string image;
      EXPECT_NE(ReadCutAnswer(answer, cut, &image), SOAP_OK) << image.size() << " bytes";
    }
  }
}

// A part's headers in every form a sound device writes them read as the bytes the part carries:
// any identity encoding in any case, none at all, a header folded onto a second line, a part's
// headers cut by the end of one block the runtime reads and the start of the next (at each byte of
// the encoding's line), and the part after one longer than the reader keeps of what came before.
TEST(Base64TextForms, AnAnswerReadsItsPartsInEverySoundForm) {
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const std::string big(3 * 65536 + 17, 'b');
  const auto bare = [](const std::string& id, const std::string& bytes, const std::string& headers) {
    return "--part\r\nContent-Type: application/octet-stream\r\n" + headers + "Content-ID: " + id +
           "\r\n\r\n" + bytes + "\r\n";
  };
  struct Case {
    std::string name;
    std::string parts;
    std::string image;
  };
  std::vector<Case> cases = {
      {"binary", Part("<image>", "ABCDEF"), "ABCDEF"},
      {"BINARY", Part("<image>", "ABCDEF", "BINARY"), "ABCDEF"},
      {"7bit", Part("<image>", "ABCDEF", "7bit"), "ABCDEF"},
      {"8bit", Part("<image>", "ABCDEF", "8bit"), "ABCDEF"},
      {"no encoding given", bare("<image>", "ABCDEF", ""), "ABCDEF"},
      {"a folded header before it",
       bare("<image>", "ABCDEF", "X-Note: one\r\n two\r\nContent-Transfer-Encoding: binary\r\n"), "ABCDEF"},
      {"a part longer than the reader keeps, then another",
       Part("<image>", big) + Part("<other>", "GHI", "8bit"), big},
      {"a long part before it", Part("<other>", big) + Part("<image>", "ABCDEF", "7bit"), "ABCDEF"},
  };
  // The runtime reads the message in blocks of its buffer's size: the image part's encoding line is
  // put across the end of the first block at each of its bytes.
  const std::string line = "Content-Transfer-Encoding: binary\r\n";
  const std::string probe = MultipartAnswer(element, Part("<pad>", "") + Part("<image>", "ABCDEF"));
  const size_t at = probe.rfind(line);
  ASSERT_LT(at, size_t{SOAP_BUFLEN});
  for (size_t cut = 1; cut < line.size(); ++cut) {
    const std::string pad(SOAP_BUFLEN - at - cut, 'p');
    cases.push_back({"the encoding's line cut after " + std::to_string(cut) + " bytes",
                     Part("<pad>", pad) + Part("<image>", "ABCDEF"), "ABCDEF"});
  }
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    std::string image;
    EXPECT_EQ(ReadImageAnswer(ctx.get(), MultipartAnswer(element, c.parts), &image), SOAP_OK);
    EXPECT_EQ(image.size(), c.image.size());
    EXPECT_TRUE(image == c.image);
  }
}

// `answer` (HTTP headers ending in its Content-Length, then the message) with gzip over its message.
std::string GzipOver(const std::string& answer) {
  const size_t length = answer.rfind("Content-Length: ");
  const size_t body_at = answer.find("\r\n\r\n") + 4;
  const std::string body = Compressed(answer.substr(body_at), true);
  EXPECT_FALSE(body.empty());
  return answer.substr(0, length) + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A DIME answer whose image element names the record "image": a record first whose many chunks each
// carry fields (which name nothing, yet the runtime keeps them), taking most of the message's margin,
// then `records`, whole, the last of them ending the message.
std::string PaddedDimeAnswer(const std::string& records) {
  const std::string envelope = DimeAnswer("image", {});
  std::string message = envelope.substr(envelope.find("\r\n\r\n") + 4);
  message += DimeRecord(0x01, 0x10, "pad", "application/octet-stream", "d");
  for (int i = 0; i < 14500; ++i) {
    message += DimeRecord(0x01, 0, "i", "t", "d", SIZE_MAX, "o");
  }
  message += DimeRecord(0, 0, "", "", "d");
  message += records;
  return "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

// The record `id` carrying `data` in chunks of `chunk` bytes, the last of them ending the message.
std::string DimeChunks(const std::string& id, const std::string& data, size_t chunk) {
  std::string chunks;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const bool first = at == 0;
    chunks += DimeRecord(at + chunk >= data.size() ? 0x02 : 0x01, first ? 0x10 : 0, first ? id : "",
                         first ? "application/octet-stream" : "", data.substr(at, chunk));
  }
  return chunks;
}

// Processor time this thread has spent.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A sink with room for `room` bytes from the start, as the image's buffer has once the device
// announced the image's size: its bytes land where they stay.
class FixedSink : public Base64Sink {
 public:
  explicit FixedSink(size_t room) : bytes_(new unsigned char[room]), room_(room) {}
  unsigned char* Reserve(size_t total) override { return total <= room_ ? bytes_.get() : nullptr; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t room_;
};

// An attachment outside the image's sink (a record no element names, or the image's own in the
// retrieval mode that keeps chunks apart) costs what one in the sink costs: a record's room grew in
// steps of what the message's margin left, each a copy of all it held, so that 16 MiB cost several
// times what the image's did, and an answer of a few hundred kilobytes of gzip seconds. Each DIME
// answer spends most of the margin first (a record in chunks that carry fields), which leaves growth
// steps of about a megabyte. The image's MTOM part without a sink, which the runtime reads itself, is
// held to the same. Each answer is read beside a sound one of as many bytes whose image element names
// them, read into a sink, in the same run; both give their bytes whole. What growing moved decides
// (no more than the sound one moved, or one move of the record's bytes: copies of all held at
// each step come to several times that); the processor time, a coarser sign of the same, is held
// within a wide factor.
TEST(Base64TextForms, AnAttachmentOutsideTheSinkCostsWhatTheImagesDoes) {
  constexpr size_t kBytes = 8 * 1024 * 1024;
  const std::string data(kBytes, 'd');
  // Each answer is made once: at these sizes making them costs more than reading them.
  const std::string named = PaddedDimeAnswer(DimeChunks("image", data, kBytes));
  const std::string in_chunks = PaddedDimeAnswer(DimeChunks("image", data, 2 * 1024 * 1024));
  const std::string named_gzip = GzipOver(named);
  const std::string unnamed_gzip = GzipOver(PaddedDimeAnswer(
      DimeRecord(0, 0x10, "image", "application/octet-stream", "AB") + DimeChunks("other", data, kBytes)));
  const std::string mtom = HttpMultipartAnswer(
      "", MultipartAnswer("<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>",
                          Part("<image>", data)));
  const struct {
    const char* name;
    const std::string& sound;   // the image element names the bytes, read into a sink
    const std::string& answer;  // read without one
    bool named;                 // whether the image element names the bytes in `answer`
  } rows[] = {
      {"a DIME record the image names, without a sink", named, named, true},
      {"a DIME record in chunks of 2 MiB the image names, without a sink", in_chunks, in_chunks, true},
      {"a DIME record no element names, gzip", named_gzip, unnamed_gzip, false},
      {"an MTOM part the image names, without a sink", mtom, mtom, true},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    double seconds[2] = {};
    size_t moved[2] = {};
    for (const bool sound : zr::testing::Rows({true, false})) {
      TestContext ctx;
      soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
      FixedSink sink(kBytes + 1);
      if (sound) {
        ASSERT_TRUE(SetBase64Sink(ctx.get(), &sink));
      }
      std::string image;
      const size_t moved_before = AttachmentBytesMoved();
      const double start = ThreadSeconds();
      const int rc = ReadImageAnswer(ctx.get(), sound ? row.sound : row.answer, &image);
      seconds[sound ? 0 : 1] = ThreadSeconds() - start;
      moved[sound ? 0 : 1] = AttachmentBytesMoved() - moved_before;
      ASSERT_EQ(rc, SOAP_OK);
      if (sound || row.named) {
        EXPECT_TRUE(image == data) << image.size() << " bytes";
      } else {
        // The record no element names is the list's last.
        const soap_multipart* record = ctx->dime.list;
        while (record != nullptr && record->next != nullptr) {
          record = record->next;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(std::string_view(record->ptr, record->size) == data) << record->size << " bytes";
      }
      ReleaseInflateState(ctx.get());
    }
    EXPECT_LE(moved[1], std::max(moved[0], kBytes))
        << "sound " << moved[0] << " bytes moved, this one " << moved[1];
    EXPECT_LE(seconds[1], 3 * seconds[0]) << "sound " << seconds[0] << " s, this one " << seconds[1] << " s";
  }
}

// The bytes an answer hands out outside a sink live as long as the context's memory keeps the
// objects read with them: the next answer on the context unmapped them, so that a first answer's image
// read after a second showed the second's bytes, or faulted. Each form's image, not in a sink, read
// twice on one context, the first then read again; with soap_end before each answer, what the
// context's attachments hold stays what its last answer carries.
TEST(Base64TextForms, AnAnswersBytesOutsideTheSinkLiveAsLongAsTheContextsMemory) {
  constexpr size_t kBytes = 256 * 1024;
  const auto dime = [](const std::string& data) { return DimeAnswer("image", {{"image", data}}); };
  const auto mtom = [](const std::string& data) {
    return HttpMultipartAnswer(
        "", MultipartAnswer("<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>",
                            Part("<image>", data)));
  };
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> answer;
  } rows[] = {{"a DIME record", dime}, {"an MTOM part", mtom}};
  const std::string first_bytes(kBytes, '1');
  const std::string second_bytes(kBytes, '2');
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    const size_t held_before = AttachmentPlaceBytes();
    TestContext ctx;
    soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
    std::string image;
    std::string_view first;
    std::string_view second;
    ASSERT_EQ(ReadImageAnswer(ctx.get(), row.answer(first_bytes), &image, &first), SOAP_OK);
    ASSERT_EQ(ReadImageAnswer(ctx.get(), row.answer(second_bytes), &image, &second), SOAP_OK);
    EXPECT_TRUE(second == second_bytes);
    ASSERT_EQ(first.size(), kBytes);
    EXPECT_EQ(first.find_first_not_of('1'), std::string_view::npos) << "the first answer's image changed";
    // Memory freed, the places go with it at the next answer.
    soap_destroy(ctx.get());
    soap_end(ctx.get());
    ASSERT_EQ(ReadImageAnswer(ctx.get(), row.answer(first_bytes), &image), SOAP_OK);
    const size_t one_answer = AttachmentPlaceBytes();
    for (int i = 0; i < 3; ++i) {
      soap_destroy(ctx.get());
      soap_end(ctx.get());
      ASSERT_EQ(ReadImageAnswer(ctx.get(), row.answer(first_bytes), &image), SOAP_OK);
    }
    EXPECT_EQ(AttachmentPlaceBytes(), one_answer);
    ReleaseAnswerBytes(ctx.get());
    EXPECT_EQ(AttachmentPlaceBytes(), held_before);
  }
}

// The same parts behind HTTP headers, as a device sends them: the reference read in the runtime's
// first block and the image part's headers in a later one, whatever lies between.
TEST(Base64TextForms, AnHttpAnswerReadsItsPartsAcrossTheRuntimesBlocks) {
  const std::string element = "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  for (const size_t pad : zr::testing::Rows(
           {size_t{0}, size_t{SOAP_BUFLEN} / 2, size_t{SOAP_BUFLEN} + 100, 3 * size_t{SOAP_BUFLEN}})) {
    for (const bool pad_part : zr::testing::Rows({true, false})) {
      SCOPED_TRACE(::testing::Message()
                   << pad << " bytes " << (pad_part ? "in a part before" : "in the image"));
      const std::string image = pad_part ? "ABCDEF" : std::string(pad, 'i') + "ABCDEF";
      const std::string parts =
          pad_part ? Part("<pad>", std::string(pad, 'p')) + Part("<image>", image) : Part("<image>", image);
      const std::string body = MultipartAnswer(element, parts + Part("<after>", "GHI", "8bit"));
      const std::string message =
          "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"; "
          "type=\"application/xop+xml\"; "
          "start=\"<root>\"; start-info=\"application/soap+xml\"\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      TestContext ctx;
      soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
      std::string read;
      EXPECT_EQ(ReadImageAnswer(ctx.get(), message, &read), SOAP_OK);
      EXPECT_EQ(read.size(), image.size());
      EXPECT_TRUE(read == image);
    }
  }
}

}  // namespace
}  // namespace zr::schema::testing
