// Every road by which the runtime reads a MIME part's bytes: a part after the message's, the rest of
// the message's own part after the envelope, a part before the message's (a `start` parameter names a
// later one), and parts under a boundary the part reader once handed back to the runtime. Each reads
// as the runtime's own reading gives it, at the cost of a part after the message's.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "netscan/schema/base64_encoder.h"
#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/tests/base64_element_reading.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

enum class Road {
  kAfter,   // a part after the message's, which the runtime opens
  kOwn,     // the rest of the message's own part after the envelope
  kBefore,  // a part before the message's
};

enum class Wire { kPlain, kGzip, kDeflate, kChunked, kGzipChunked };

struct AnswerForm {
  Road road = Road::kAfter;
  std::string boundary = "part";
  Wire wire = Wire::kPlain;
  int soap_version = 2;
  bool image_as_text = false;  // the image in the envelope as base64 text; else an MTOM part
  // Parts before the message's, each its header lines, an empty line and its bytes, which a `start`
  // parameter passes over (after the road's own part before the message's, where there is one); the
  // image part last among them where `image_before`, else after the message's.
  std::vector<std::string> before = {};
  bool image_before = false;
  std::string envelope_blanks = "";  // blanks in the envelope, before its body
};

const char kImageBytes[] = "\x01image\r\n--par\r\x00bytes";

std::string ImageBytes() { return std::string(kImageBytes, sizeof kImageBytes - 1); }

std::string Envelope(const AnswerForm& form) {
  const std::string image = ImageBytes();
  std::string text(Base64TextSize(image.size()), '\0');
  text.resize(EncodeBase64Plainly(reinterpret_cast<const unsigned char*>(image.data()), image.size(), text.data()));
  const std::string element =
      form.image_as_text ? "<zrscn:image_data>" + text + "</zrscn:image_data>"
                         : "<zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>";
  const std::string envelope_ns = form.soap_version == 2 ? "http://www.w3.org/2003/05/soap-envelope"
                                                         : "http://schemas.xmlsoap.org/soap/envelope/";
  return "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='" + envelope_ns +
         "' xmlns:zrscn='http://zrscan.example/ws/zr-wsdl/job/scan_operation' "
         "xmlns:xop='http://www.w3.org/2004/08/xop/include'>" +
         form.envelope_blanks + "<SOAP-ENV:Body><zrscn:retrieve_imageResponse>"
         "<zrscn:result>SUCCESS</zrscn:result>" +
         element + "</zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// An HTTP answer in `form` whose part on the form's road holds `bytes` (the part with the id <bytes>,
// or the rest of the message's own part), with the image part after the message's.
std::string Answer(const AnswerForm& form, const std::string& bytes) {
  const std::string delimiter = "--" + form.boundary + "\r\n";
  const auto part = [&](const std::string& id, const std::string& content) {
    return delimiter + "Content-Type: application/octet-stream\r\nContent-ID: " + id + "\r\n\r\n" + content + "\r\n";
  };
  const std::string root = delimiter + "Content-Type: application/xop+xml; type=\"application/soap+xml\"\r\n"
                           "Content-ID: <root>\r\n\r\n" + Envelope(form) + (form.road == Road::kOwn ? bytes : "") +
                           "\r\n";
  std::string message = form.road == Road::kBefore ? part("<bytes>", bytes) : "";
  for (const std::string& before : form.before) {
    message += delimiter + before + "\r\n";
  }
  const bool image_part = !form.image_as_text;
  if (image_part && form.image_before) {
    message += part("<image>", ImageBytes());
  }
  message += root;
  if (image_part && !form.image_before) {
    message += part("<image>", ImageBytes());
  }
  if (form.road == Road::kAfter) {
    message += part("<bytes>", bytes);
  }
  message += "--" + form.boundary + "--\r\n";
  const bool parts_before = form.road == Road::kBefore || !form.before.empty() || (image_part && form.image_before);
  std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"" + form.boundary +
                        "\"; type=\"application/xop+xml\"" + (parts_before ? "; start=\"<root>\"" : "") + "\r\n";
  switch (form.wire) {
    case Wire::kPlain:
      break;
    case Wire::kGzip:
    case Wire::kDeflate:
    case Wire::kGzipChunked:
      message = Compressed(message, form.wire != Wire::kDeflate);
      headers += std::string("Content-Encoding: ") + (form.wire == Wire::kDeflate ? "deflate" : "gzip") + "\r\n";
      if (form.wire != Wire::kGzipChunked) {
        break;
      }
      [[fallthrough]];
    case Wire::kChunked: {
      std::string chunks;
      for (size_t at = 0; at < message.size(); at += 70000) {
        const std::string chunk = message.substr(at, 70000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        chunks += size + chunk + "\r\n";
      }
      return headers + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n";
    }
  }
  return headers + "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
}

// A sink with room for whatever comes.
class GrowingSink : public Base64Sink {
 public:
  unsigned char* Reserve(size_t total) override {
    bytes_.resize(total);
    return reinterpret_cast<unsigned char*>(bytes_.data());
  }

 private:
  std::string bytes_;
};

struct Read {
  int rc = SOAP_OK;
  std::string image;
  std::string bytes;  // what the part on the road holds, as the runtime's entry of it gives it
};

// Reads `answer` as the scan service's proxy does, each receive at most `piece` bytes, through a
// context set up as the device contexts are (`ours`) or through the runtime alone; the image into
// `sink` when one is given.
Read ReadAnswer(const std::string& answer, Road road, size_t piece, bool ours, Base64Sink* sink = nullptr) {
  Read read;
  soap* ctx = soap_new();
  if (ours) {
    ApplyContextLimits(ctx);
  }
  soap_set_imode(ctx, SOAP_ENC_MTOM);
  if (sink != nullptr && !SetBase64Sink(ctx, sink)) {
    read.rc = SOAP_EOM;
  }
  std::istringstream in(answer);
  ctx->is = &in;
  ctx->user = &piece;
  ctx->frecv = [](soap* context, char* buffer, size_t room) {
    const size_t count = std::min(room, *static_cast<size_t*>(context->user));
    context->is->read(buffer, static_cast<std::streamsize>(count));
    return static_cast<size_t>(context->is->gcount());
  };
  _zrscn__retrieve_USCOREimageResponse response;
  response.soap_default(ctx);
  if (read.rc != SOAP_OK || soap_begin_recv(ctx) != SOAP_OK || soap_envelope_begin_in(ctx) != SOAP_OK ||
      soap_recv_header(ctx) != SOAP_OK || soap_body_begin_in(ctx) != SOAP_OK ||
      response.soap_get(ctx, "zrscn:retrieve_imageResponse", nullptr) == nullptr ||
      soap_body_end_in(ctx) != SOAP_OK || soap_envelope_end_in(ctx) != SOAP_OK || soap_end_recv(ctx) != SOAP_OK) {
    read.rc = read.rc != SOAP_OK ? read.rc : ctx->error != SOAP_OK ? ctx->error : SOAP_ERR;
  }
  if (read.rc == SOAP_OK) {
    if (response.image_USCOREdata != nullptr && response.image_USCOREdata->__item.__ptr != nullptr) {
      const xsd__base64Binary& data = response.image_USCOREdata->__item;
      read.image.assign(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
    }
    for (const soap_multipart* part = ctx->mime.list; part != nullptr; part = part->next) {
      const char* id = road == Road::kOwn ? "<root>" : "<bytes>";
      if (part->id != nullptr && std::strcmp(part->id, id) == 0 && part->ptr != nullptr) {
        read.bytes.assign(part->ptr, part->size);
      }
    }
  }
  ctx->is = nullptr;
  ReleaseInflateState(ctx);
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
  return read;
}

// Processor time this thread has spent.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string Repeated(const std::string& unit, size_t size) {
  std::string text;
  while (text.size() < size) {
    text += unit;
  }
  text.resize(size);
  return text;
}

// Each road in each wire form ends its part where the runtime's own reading does, so that the answer
// reads or fails as that one does, the image byte for byte and a part after the message's as the
// runtime's entry holds it, wherever the receives end: bytes
// that begin the delimiter without completing it, line ends, a CR at the end, none; the image as an
// MTOM part or as text in the envelope, SOAP 1.2 and 1.1, compressed and chunked, under a short and a
// long boundary. Each answer reads alike with the image's sink and without one: the part reader's
// slot is made with the sink before the answer, else with the first base64 element, after the parts
// before the message's. With a sink, an image part before the message's, behind two other parts, was
// handed out where the runtime's reading fails the answer; and parts before the message's whose last
// ended where the envelope began to be checked as header lines failed an answer the runtime reads
// whole (its envelope holding a CR that ends no line).
TEST(PartRoads, EveryRoadReadsWhatTheRuntimeReads) {
  const std::string near = "\r\r\n\r\n-\r\n--\r\n--par\r\n--pa\rrt\n--part\r";
  const std::string contents[] = {"", "no CR", "\r", Repeated("\r\n", 3000), near + Repeated("x\r\n-", 2000) + near,
                                  "\r\n--pa\r\n--par",
                                  // every start of the delimiter at every receive's end, through many blocks
                                  Repeated("\r\n--par\r\n--pa", 90000),
                                  // the delimiter, and the closing one, where the part's bytes go on
                                  "x\r\n--partial\r\n", "x\r\n--part--\r\nafter"};
  struct Row {
    const char* name;
    AnswerForm form;
    bool read = true;  // the runtime's reading gives the image where the road's part holds no CR
  };
  const std::vector<std::string> two_parts = {"Content-ID: <one>\r\n\r\none", "Content-ID: <two>\r\n\r\ntwo"};
  // One with an empty Content-ID; one without headers, whose bytes and the delimiter after them the
  // runtime reads as header lines of the message's part.
  const std::vector<std::string> odd_parts = {"Content-ID: <one>\r\n\r\none", "Content-ID: \r\n\r\nempty",
                                              "\r\nno headers"};
  const std::string cr_blanks = "\r \r\n";
  const Row rows[] = {
      {"after the message's, plain", {Road::kAfter}},
      {"the message's own, plain", {Road::kOwn}},
      {"the message's own, the image as text", {Road::kOwn, "part", Wire::kPlain, 2, true}},
      {"the message's own, SOAP 1.1, gzip", {Road::kOwn, "part", Wire::kGzip, 1}},
      {"the message's own, chunked, a long boundary", {Road::kOwn, std::string(1000, 'b'), Wire::kChunked}},
      {"before the message's, plain", {Road::kBefore}},
      {"before the message's, deflate", {Road::kBefore, "part", Wire::kDeflate}},
      {"before the message's, the image as text, SOAP 1.1", {Road::kBefore, "part", Wire::kPlain, 1, true}},
      {"after the message's, the longest boundary the runtime keeps whole",
       {Road::kAfter, std::string(sizeof(soap::msgbuf) - 4, 'b')}},
      {"after the message's, the image part before the message's behind two others",
       {Road::kAfter, "part", Wire::kPlain, 2, false, two_parts, true},
       false},
      {"after the message's, parts before the message's, one with an empty id, one without headers",
       {Road::kAfter, "part", Wire::kPlain, 2, false, odd_parts, false, cr_blanks}},
      {"before the message's and two more, gzip, chunked, a CR among the envelope's blanks",
       {Road::kBefore, "part", Wire::kGzipChunked, 2, false, two_parts, false, cr_blanks}},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    for (const std::string& content : zr::testing::Rows(contents)) {
      const std::string answer = Answer(row.form, content);
      for (const size_t piece : zr::testing::Rows({size_t{1}, size_t{7}, size_t{4096}, SIZE_MAX})) {
        SCOPED_TRACE(::testing::Message() << row.name << ", " << content.size() << " bytes, receives of " << piece);
        const Read runtime = ReadAnswer(answer, row.form.road, piece, false);
        if (content.find('\r') == std::string::npos) {
          ASSERT_EQ(runtime.rc == SOAP_OK, row.read) << runtime.rc;
          ASSERT_TRUE(runtime.image == (row.read ? ImageBytes() : ""));
        }
        for (const bool with_sink : zr::testing::Rows({false, true})) {
          SCOPED_TRACE(with_sink ? "the image's sink" : "no sink");
          GrowingSink sink;
          const Read read = ReadAnswer(answer, row.form.road, piece, true, with_sink ? &sink : nullptr);
          EXPECT_EQ(read.rc, runtime.rc);
          EXPECT_TRUE(read.image == runtime.image) << read.image.size() << " image bytes";
          // The message's own part after the message, and a part before it, hold bytes no reference
          // may name (the answer fails): where they are followed they are passed over, and where the
          // runtime read them in the block that began them they are its.
          EXPECT_TRUE(read.bytes == runtime.bytes || (row.form.road != Road::kAfter && read.bytes.empty()))
              << read.bytes.size() << " bytes, the runtime's " << runtime.bytes.size();
        }
      }
    }
  }
}

// A part on every road costs what a part of the same bytes after the message's costs, per byte: the
// runtime compared its delimiter afresh at each CR of the parts it read alone, the message's own part
// after the envelope, a part before the message's and those under a boundary it was left with, and
// line ends under a long boundary cost it hundreds of nanoseconds a byte (tens of kilobytes of gzip
// cost seconds). Each row's answer is read beside one whose part of the same bytes comes after the
// message's, in the same form (under the row's boundary, or a short one where the row's road is the
// part after the message's under the longest boundary), the fastest of three readings each; both give
// their image byte for byte. Both roads find the delimiter by one search (the bytes of the first
// road's part are passed over, the others' taken): quiet, they cost about the same; the runtime's
// reading took tens of times as long.
TEST(PartRoads, EveryRoadReadsAPartAtThePlainRoadsCost) {
  constexpr size_t kBytes = 4 * 1024 * 1024;
  const std::string long_boundary(1000, 'b');
  struct Row {
    const char* name;
    AnswerForm form;
    std::string plain_boundary;  // the boundary of the part after the message's it is read beside
  };
  const Row rows[] = {
      {"the message's own part", {Road::kOwn, long_boundary, Wire::kPlain, 2, true}, long_boundary},
      {"the message's own part, gzip", {Road::kOwn, long_boundary, Wire::kGzip, 2, true}, long_boundary},
      {"a part before the message's", {Road::kBefore, long_boundary}, long_boundary},
      {"a part before the message's, gzip, chunked", {Road::kBefore, long_boundary, Wire::kGzipChunked},
       long_boundary},
      {"a part under the longest boundary the runtime keeps whole",
       {Road::kAfter, std::string(sizeof(soap::msgbuf) - 4, 'b')}, "part"},
  };
  // The image of the rows of the message's own part is text in the envelope: the headers of a part
  // after it are found only within the last blocks received (base64_text_reader.cpp).
  const std::string bytes = Repeated("\r\n", kBytes);
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    AnswerForm plain = row.form;
    plain.road = Road::kAfter;
    plain.boundary = row.plain_boundary;
    const std::string answers[2] = {Answer(plain, bytes), Answer(row.form, bytes)};
    ASSERT_NE(answers[0], answers[1]);
    const Road roads[2] = {Road::kAfter, row.form.road};
    double seconds[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
      for (const int at : zr::testing::Rows({0, 1})) {
        const double start = ThreadSeconds();
        const Read read = ReadAnswer(answers[at], roads[at], SIZE_MAX, true);
        seconds[at] = std::min(seconds[at], ThreadSeconds() - start);
        ASSERT_EQ(read.rc, SOAP_OK) << (at == 0 ? "after the message's" : "this road");
        EXPECT_TRUE(read.image == ImageBytes());
        EXPECT_EQ(read.bytes.size(), roads[at] == Road::kAfter ? bytes.size() : 0);
      }
    }
    EXPECT_LE(seconds[1], 2 * seconds[0])
        << "a part after the message's took " << seconds[0] << " s, this road " << seconds[1] << " s";
  }
}

// An answer under a boundary the part reader's search cannot follow fails as soon as the boundary is
// known (from the answer's type, or from its first delimiter): one with a byte above 0x7F, which the
// runtime never matches, so that its own reading of
// such an answer fails too (it reads the message's own part to the end of the input); one with a CR,
// where the runtime starts no match inside a match that began before; one longer than the runtime's
// delimiter buffer, of which it looks for the start only; and an answer whose type names the part
// holding the message but no boundary, whose first part the runtime reads under a boundary it learns
// only from that part's delimiter.
TEST(PartRoads, AnAnswerUnderABoundaryTheReaderCannotFollowFails) {
  const std::string longer(sizeof(soap::msgbuf) - 3, 'b');
  struct Row {
    const char* name;
    std::string answer;
    bool runtime_fails;  // the runtime's own reading fails it as well
  };
  const auto with_type = [](const std::string& answer, const std::string& type) {
    const size_t at = answer.find("Content-Type: ") + 14;
    return answer.substr(0, at) + type + answer.substr(answer.find("\r\n", at));
  };
  const std::string high = Answer({Road::kAfter, "p\xE9rt"}, "bytes");
  AnswerForm text_image;
  text_image.image_as_text = true;
  const std::string body = "--p\xE9rt\r\nContent-Type: text/xml\r\n\r\n" + Envelope(text_image) + "\r\n--p\xE9rt--\r\n";
  const std::string alone = "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"p\xE9rt\"\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string cr_answer = Answer({Road::kAfter, "p\rrt"}, "bytes");
  const Row rows[] = {
      {"a byte above 0x7F", high, true},
      {"a byte above 0x7F, the message's part alone", alone, true},
      {"a byte above 0x7F, given by the first delimiter alone",
       with_type(alone, "multipart/related"), true},
      {"a CR, escaped in the type", with_type(cr_answer, "multipart/related; boundary=p%0Drt"), false},
      {"longer than the runtime keeps", Answer({Road::kAfter, longer}, "bytes"), false},
      {"a start and no boundary",
       with_type(Answer({Road::kBefore}, "bytes"), "multipart/related; start=\"<root>\""), false},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    for (const size_t piece : zr::testing::Rows({size_t{7}, SIZE_MAX})) {
      if (row.runtime_fails) {
        EXPECT_NE(ReadAnswer(row.answer, Road::kAfter, piece, false).rc, SOAP_OK);
      }
      EXPECT_EQ(ReadAnswer(row.answer, Road::kAfter, piece, true).rc, SOAP_MIME_ERROR);
    }
  }
}

// The parts after the message's count against the most an answer may carry alike whether the image
// part goes into the image's sink or into the context's memory: the sink's part went uncounted, so
// that with a sink the limit fell one part later.
TEST(PartRoads, TheImagePartCountsAgainstTheMostPartsWithOrWithoutASink) {
  for (const size_t parts : zr::testing::Rows({kMaxMimeParts, kMaxMimeParts + 1})) {
    // The image part and as many others as make `parts`.
    std::string answer = Answer({Road::kAfter}, "d");
    const std::string extra = "--part\r\nContent-Type: a\r\n\r\nd\r\n";
    std::string more;
    for (size_t i = 2; i < parts; ++i) {
      more += extra;
    }
    const size_t close = answer.rfind("--part--");
    answer.insert(close, more);
    const size_t length_at = answer.find("Content-Length: ") + 16;
    const size_t body = answer.find("\r\n\r\n") + 4;
    answer.replace(length_at, answer.find("\r\n", length_at) - length_at, std::to_string(answer.size() - body));
    for (const bool sink : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(::testing::Message() << parts << " parts after the message's, " << (sink ? "a sink" : "no sink"));
      GrowingSink image;
      const Read read = ReadAnswer(answer, Road::kAfter, SIZE_MAX, true, sink ? &image : nullptr);
      EXPECT_EQ(read.rc, parts > kMaxMimeParts ? SOAP_MIME_ERROR : SOAP_OK);
      if (read.rc == SOAP_OK) {
        EXPECT_TRUE(read.image == ImageBytes());
      }
    }
  }
}


}  // namespace
}  // namespace zr::schema::testing
