// What an answer carried, read back from the bytes the device wrote: every form of body it sends.
#include "testing/devicesim/sent_answer.h"

#include <gtest/gtest.h>

#include "testing/devicesim/dime_message.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The version argument is the namespace URI bound to SOAP-ENV, the one thing here that tells SOAP
// 1.1 from 1.2. The element goes in after the result, and an empty one makes an answer without
// image data.
std::string Envelope(const char* version, const std::string& element) {
  return std::string("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + version +
         "\"><SOAP-ENV:Body><zrscn:retrieve_imageResponse><zrscn:result>SUCCESS</zrscn:result>" + element +
         "</zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Content-Length is counted from the body, so attachments and closing boundaries are included in
// it.
std::string Http(const std::string& content_type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The delimiter is fixed to "--b" and must match the boundary parameter in the cases below. Each
// case adds the closing "--b--" itself, after its last part.
std::string Part(const std::string& id, const std::string& type, const std::string& data) {
  return "--b\r\nContent-Type: " + type + "\r\nContent-ID: " + id + "\r\n\r\n" + data + "\r\n";
}

// The reference "cid:img" pairs with the Content-ID "<img>", so the angle brackets have to be
// ignored when the two are compared.
const std::string kInclude = "<zrscn:image_data><xop:Include href=\"cid:img\"/></zrscn:image_data>";

TEST(SentAnswer, ReadsEveryFormTheDeviceSends) {
  const std::string root = Part("<root>", "application/xop+xml", Envelope(kSoap12, kInclude));
  const std::string image = Part("<img>", "application/octet-stream", "ABC");
  // The envelope refers to "uuid:i", the id of the third record. The second has the same media
  // type, so the id is what tells the image from the other record.
  const std::string dime =
      SerializeDimeMessage({{0x20, "", "", kSoap11, Envelope(kSoap11, "<zrscn:image_data href=\"uuid:i\"/>")},
                            {0x10, "", "uuid:other", "application/octet-stream", "XYZ"},
                            {0x10, "", "uuid:i", "application/octet-stream", "ABC"}});
  const std::string multipart = "multipart/related; boundary=\"b\"; type=\"application/xop+xml\"";
  const struct {
    const char* name;
    std::string bytes;
    bool chunked;
    const char* envelope;
    const char* transfer;
    // Expected roles in wire order: the envelope is "message", the part it refers to is "image",
    // the rest are "other". For DIME inside MIME the records take the place of the part holding
    // them, and the outer "<img>" part is "other" because the DIME envelope refers to its own
    // record.
    std::vector<std::string> parts;
  } cases[] = {
      {"base64 text",
       Http("application/soap+xml", Envelope(kSoap12, "<zrscn:image_data>QUJD</zrscn:image_data>")),
       false,
       "1.2",
       "base64",
       {}},
      {"no image", Http("text/xml", Envelope(kSoap11, "")), false, "1.1", "", {}},
      {"chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<?xm\r\n" +
           [&] {
             // The first chunk already carried four characters, "<?xm", so the second starts at
             // the fifth. The cut inside the XML declaration shows that chunks must be joined
             // before the envelope is read.
             const std::string rest =
                 Envelope(kSoap11, "<zrscn:image_data>QUJD</zrscn:image_data>").substr(4);
             char size[16];
             // Chunk sizes are hexadecimal in HTTP, hence %zx. The zero-length chunk added below
             // ends the body.
             std::snprintf(size, sizeof size, "%zx\r\n", rest.size());
             return size + rest + "\r\n0\r\n\r\n";
           }(),
       true,
       "1.1",
       "base64",
       {}},
      {"a multipart answer",
       Http(multipart + "; start=\"<root>\"", root + image + "--b--\r\n"),
       false,
       "1.2",
       "mime",
       {"message", "image"}},
      {"the image part first",
       Http(multipart + "; start=\"<root>\"", image + root + "--b--\r\n"),
       false,
       "1.2",
       "mime",
       {"image", "message"}},
      {"no start parameter",
       Http(multipart, root + Part("<x>", "text/plain", "x") + image + "--b--\r\n"),
       false,
       "1.2",
       "mime",
       {"message", "other", "image"}},
      {"DIME", Http("application/dime", dime), false, "1.1", "dime", {"message", "other", "image"}},
      {"DIME inside MIME",
       Http(multipart, Part("<d>", "application/dime", dime) + image + "--b--\r\n"),
       false,
       "1.1",
       "dime",
       {"message", "other", "image", "other"}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const SentAnswer sent = ReadSentAnswer(c.bytes);
    EXPECT_EQ(sent.chunked, c.chunked);
    EXPECT_EQ(sent.envelope, c.envelope);
    EXPECT_EQ(sent.image_transfer, c.transfer);
    EXPECT_EQ(sent.parts, c.parts);
  }
}

}  // namespace
}  // namespace zr::devicesim
