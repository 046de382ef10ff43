// The fuzz target's own reading of an image answer, against answers written out here: a part in a
// transfer encoding of encoded text, however its value is written, is no image any reader may hand
// out; a part whose bytes are as they came is the image; a part is named by its Content-ID or, where
// it has none, by its form's name; and markup the runtime's XML reader skips holds nothing.
#include "fuzz/session/raw_answer_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/rows/table_rows.h"

namespace zr::fuzz {
namespace {

constexpr char kPart[] = "SGVsbG8sIHNjYW5uZXIh";
constexpr char kInclude[] = "<xop:Include href=\"cid:chunk-0@zr\"/>";

// A MIME answer whose envelope's image element holds `image_element`, with one part after the
// message's for each entry of `parts` (its header lines, CR LF after each) holding `part`; the
// message's part holds `after_envelope` after the envelope.
std::string MimeAnswer(const std::string& image_element, const std::vector<std::string>& parts,
                       const std::string& part = kPart, const std::string& after_envelope = "") {
  std::string body =
      "--zr-part\r\n"
      "Content-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
      "Content-Transfer-Encoding: binary\r\n"
      "Content-ID: <root@zr>\r\n\r\n"
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\" "
      "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"><SOAP-ENV:Body><zrscn:retrieve_imageResponse>"
      "<zrscn:result>SUCCESS</zrscn:result><zrscn:image_data>" +
      image_element +
      "</zrscn:image_data></zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>" +
      after_envelope + "\r\n";
  for (const std::string& headers : parts)
    body += "--zr-part\r\nContent-Type: application/octet-stream\r\n" + headers + "\r\n" + part + "\r\n";
  body += "--zr-part--\r\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"zr-part\"; "
         "type=\"application/xop+xml\"; start-info=\"application/soap+xml\"\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What the reading tells of an answer.
struct Told {
  std::optional<std::string> image;
  bool unreadable = false;
};

Told Tell(const std::string& answer) {
  Told told;
  told.image = TellAnswerImage(answer, &told.unreadable);
  return told;
}

TEST(RawAnswerImage, APartOfEncodedTextIsNoImageHoweverItsEncodingIsWritten) {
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
    const Told told = Tell(MimeAnswer(
        kInclude, {"Content-Transfer-Encoding: " + c.encoding + "\r\nContent-ID: <chunk-0@zr>\r\n"}));
    EXPECT_EQ(told.unreadable, c.unreadable);
    EXPECT_EQ(told.image, c.unreadable ? std::nullopt : std::optional<std::string>(kPart));
  }
}

// The runtime takes a part's id from its Content-ID; a part without one (a form's part) it names by
// its Content-Disposition's name, decoded as it decodes a header's items.
TEST(RawAnswerImage, APartIsNamedByItsContentIdOrElseByItsFormName) {
  std::string filler;
  for (int i = 0; i < 2000; ++i)
    filler += "X-Filler-" + std::to_string(i) + ": ffffffffffffffffffff\r\n";
  const std::string long_name(1100, 'n');
  const struct Case {
    const char* label;
    std::vector<std::string> parts;  // each part's header lines
    std::string reference = "cid:chunk-0@zr";
    std::optional<std::string> image = std::nullopt;
    bool unreadable = false;
  } cases[] = {
      {"by its Content-ID", {"Content-ID: <chunk-0@zr>\r\n"}, "cid:chunk-0@zr", kPart},
      {"by its form's name",
       {"Content-Disposition: form-data; name=\"chunk-0@zr\"\r\n"},
       "cid:chunk-0@zr",
       kPart},
      {"by a form's name in base64",
       {"Content-Transfer-Encoding: base64\r\nContent-Disposition: form-data; name=\"chunk-0@zr\"\r\n"},
       "cid:chunk-0@zr",
       std::nullopt,
       true},
      {"by a form's name in base64 behind 2,000 header lines",
       {filler +
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: form-data; name=\"chunk-0@zr\"\r\n"},
       "cid:chunk-0@zr",
       std::nullopt,
       true},
      {"by a form's name besides a part of that Content-ID",
       {"Content-ID: <chunk-0@zr>\r\n", "Content-Disposition: form-data; name=\"chunk-0@zr\"\r\n"},
       "cid:chunk-0@zr",
       std::nullopt,
       true},
      {"by a name in capitals, unquoted and escaped, after a comma",
       {"Content-Disposition: attachment, NAME=chunk-0%40zr\r\n"},
       "cid:chunk-0@zr",
       kPart},
      {"by the first disposition that gives a name",
       {"Content-Disposition: form-data\r\nContent-Disposition: form-data; name=\"chunk-0@zr\"\r\n"},
       "cid:chunk-0@zr",
       kPart},
      {"not by a later disposition's name",
       {"Content-Disposition: form-data; name=\"other\"\r\nContent-Disposition: form-data; "
        "name=\"chunk-0@zr\"\r\n"}},
      {"not by a name beside a Content-ID",
       {"Content-ID: <other@zr>\r\nContent-Disposition: form-data; name=\"chunk-0@zr\"\r\n"}},
      {"not by a name before a Content-ID",
       {"Content-Disposition: form-data; name=\"chunk-0@zr\"\r\nContent-ID: <other@zr>\r\n"}},
      {"not by a name inside a quoted item",
       {"Content-Disposition: form-data; filename=\"a;name=chunk-0@zr\"\r\n"}},
      {"not by a name with a blank before its '='",
       {"Content-Disposition: form-data; name =\"chunk-0@zr\"\r\n"}},
      {"not by a name longer than the runtime keeps",
       {"Content-Disposition: form-data; name=\"" + long_name + "\"\r\n"},
       "cid:" + long_name},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const Told told = Tell(MimeAnswer("<xop:Include href=\"" + c.reference + "\"/>", c.parts,
                                      c.unreadable ? "SGVsbG8=" : kPart));
    EXPECT_EQ(told.unreadable, c.unreadable);
    EXPECT_EQ(told.image, c.image);
  }
}

// Between tags the runtime's XML reader skips comments (past their first "--"), processing instructions
// (past their first '?') and blocks opened by "<!" or "<%", each to the '>' that closes it, counting the
// '<' on the way, whatever blanks follow the '<': a reference inside one is none. It reads no further than
// the envelope's end tag: a tag, a comment or a block left open after it leaves the image as it was (where a
// stray '<' there made the reading tell nothing), and so does an image element after it.
TEST(RawAnswerImage, MarkupTheRuntimeSkipsHoldsNothing) {
  const std::string include = kInclude;
  const struct Case {
    const char* label;
    std::string element;
    std::optional<std::string> image;
    std::string after_envelope = "";
  } cases[] = {
      {"a reference", include, kPart},
      {"a reference after a comment and an instruction", "<!-- a --><?b c?>" + include, kPart},
      {"a reference after a comment that ends at its first '>' past \"--\"", "<!-- a -- b>" + include, kPart},
      {"a reference after an instruction that ends at its first '>' past a '?'", "<?pi ? >" + include, kPart},
      {"a reference after an instruction with a '>' before its first '?'", "<?a>b?>" + include, kPart},
      {"a reference between an instruction's first '?' and a later \"?>\"", "<?a?b>" + include + "<?c?>",
       kPart},
      {"a reference inside an instruction, a '<' after its '?'", "<?a?<b>" + include + ">", ""},
      {"a reference inside a comment, a '<' after its \"--\"", "<!-- a --<b>" + include + ">", ""},
      {"a reference after an instruction with a blank after its '<'", "< ?a?>" + include, kPart},
      {"a reference inside a comment with a blank after its '<'", "< !-- " + include + " -->", ""},
      {"a reference inside \"<%...>\"", "<%" + include.substr(1), ""},
      {"a reference inside \"<!...>\"", "<!" + include.substr(1), ""},
      {"a reference inside a block, nested", "<%a" + include + "b>", ""},
      {"a reference inside a comment", "<!-- " + include + " -->", ""},
      {"base64 text around a block", "SGVs<% a <b> %>bG8=", "Hello"},
      {"a block left open", "<%" + include, std::nullopt},
      {"a stray '<' after the envelope", include, kPart, "\r\n<"},
      {"a tag left open after the envelope", include, kPart, "<zrscn:image_data href='cid:other"},
      {"a comment left open after the envelope", include, kPart, "<!-- " + include},
      {"an image element after the envelope", include, kPart,
       "<zrscn:image_data>SGVsbG8=</zrscn:image_data><"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const Told told = Tell(MimeAnswer(c.element, {"Content-ID: <chunk-0@zr>\r\n"}, kPart, c.after_envelope));
    EXPECT_FALSE(told.unreadable);
    EXPECT_EQ(told.image, c.image);
  }
}

}  // namespace
}  // namespace zr::fuzz
