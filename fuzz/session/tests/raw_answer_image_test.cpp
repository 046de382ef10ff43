// The fuzz target's own reading of an image answer, against answers written out here: a part in a
// transfer encoding of encoded text, however its value is written, is no image any reader may hand
// out; a part whose bytes are as they came is the image.
#include "fuzz/session/raw_answer_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/rows/table_rows.h"

namespace zr::fuzz {
namespace {

// A MIME answer whose envelope names its image by reference, the image part in `encoding`.
std::string MimeAnswer(const std::string& encoding, const std::string& part) {
  const std::string body =
      "--zr-part\r\n"
      "Content-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
      "Content-Transfer-Encoding: binary\r\n"
      "Content-ID: <root@zr>\r\n\r\n"
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\" "
      "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"><SOAP-ENV:Body><zrscn:retrieve_imageResponse>"
      "<zrscn:result>SUCCESS</zrscn:result><zrscn:image_data><xop:Include href=\"cid:chunk-0@zr\"/>"
      "</zrscn:image_data></zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n"
      "--zr-part\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: " +
      encoding +
      "\r\n"
      "Content-ID: <chunk-0@zr>\r\n\r\n" +
      part + "\r\n--zr-part--\r\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"zr-part\"; "
         "type=\"application/xop+xml\"; start-info=\"application/soap+xml\"\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(RawAnswerImage, APartOfEncodedTextIsNoImageHoweverItsEncodingIsWritten) {
  const std::string part = "SGVsbG8sIHNjYW5uZXIh";
  const struct Case {
    const char* label;
    std::string encoding;
    bool unreadable;
  } cases[] = {
      {"binary", "binary", false},
      {"8bit", "8bit", false},
      {"base64", "base64", true},
      {"base64 in capitals", "BASE64", true},
      {"base64 and a blank", "base64 ", true},
      {"base64 and a comment", "base64 (the chunk)", true},
      {"a comment, then base64", "(the chunk) base64", true},
      {"quoted-printable and a tab", "quoted-printable\t", true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    bool unreadable = false;
    const std::optional<std::string> image = TellAnswerImage(MimeAnswer(c.encoding, part), &unreadable);
    EXPECT_EQ(unreadable, c.unreadable);
    if (c.unreadable)
      EXPECT_FALSE(image.has_value());
    else
      EXPECT_EQ(image, std::optional<std::string>(part));
  }
}

}  // namespace
}  // namespace zr::fuzz
