// A scan job: the image arrives chunk by chunk and equals the scenario's pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// Runs scan jobs against simulated devices: StartScan opens a session and starts the job, and
// retrieve calls with its operation id then fetch the image until a result other than SUCCESS
// comes. The tests join the decoded chunks and compare them with bytes worked out from an
// ImagePattern or with the served file. The MTOM tests look at the raw answer instead. Each
// successful retrieve moves the job on by one chunk, so the number and order of calls decide which
// bytes arrive.
TEST(DeviceImage, ArrivesInItsChunksAndEqualsItsPattern) {
  auto device = StartDevice(
      R"({"image": {"size": 10000, "chunk_size": 3000, "pattern": "counter", "creating_answers": 2, "file_type": "TIFF"}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  std::vector<std::string> results;
  std::vector<std::size_t> sizes;
  std::string image;
  // Seven answers are expected; the bound keeps a job that does not finish from looping without
  // end.
  for (int i = 0; i < 20; ++i) {
    RawReply reply = Call(*device, RetrieveCall(id));
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string result = ElementText(reply.body, "result");
    results.push_back(result);
    if (result == "ALL_GET_COMPLETE")
      break;
    // An answer given while the image is still being created is listed in results but has no chunk
    // to check.
    if (result != "SUCCESS")
      continue;
    EXPECT_EQ(ElementText(reply.body, "file_type"), "TIFF");
    // The size is that of the whole image, also in an answer that carries only 3000 bytes of it.
    EXPECT_EQ(ElementText(reply.body, "file_size"), "10000");
    auto chunk = DecodeBase64(ElementText(reply.body, "image_data"));
    ASSERT_TRUE(chunk.has_value()) << reply.body;
    sizes.push_back(chunk->size());
    image += *chunk;
  }
  EXPECT_EQ(results, (std::vector<std::string>{"IMAGE_CREATING_NOW", "IMAGE_CREATING_NOW", "SUCCESS",
                                               "SUCCESS", "SUCCESS", "SUCCESS", "ALL_GET_COMPLETE"}));
  // 10000 bytes in chunks of 3000 leave 1000 for the last one.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 3000, 3000, 1000}));
  ImagePattern pattern;
  // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure message.
  EXPECT_TRUE(image == pattern.Bytes(0, 10000)) << "the image differs from its pattern";

  Call(*device, MakeCall("zrscn", "close_session", "<zrscn:operation_id>" + id + "</zrscn:operation_id>"));
  EXPECT_EQ(ElementText(Call(*device, RetrieveCall(id)).body, "result"), "INVALID_OPERATION_ID_ERROR")
      << "a closed session is gone";
}

TEST(DeviceImage, ServesARealFileAsItIs) {
  std::string contents;
  // The factor is odd, so any 256 steps in a row give each byte value once. Zero bytes and line
  // ends are therefore among the contents.
  for (int i = 0; i < 2500; ++i)
    contents += static_cast<char>((i * 7919) % 256);
  const std::string path = ::testing::TempDir() + "devicesim_served_page.bin";
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before the device is started.
  std::ofstream(path, std::ios::binary) << contents;
  auto device = StartDevice(R"({"image": {"file": ")" + path + R"(", "chunk_size": 1000}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  std::string image;
  // Three chunks (1000, 1000, 500) are due, and the fourth answer ends the loop.
  for (int i = 0; i < 10; ++i) {
    RawReply reply = Call(*device, RetrieveCall(id));
    const std::string result = ElementText(reply.body, "result");
    if (result != "SUCCESS")
      break;
    EXPECT_EQ(ElementText(reply.body, "file_size"), "2500") << "the file's size is the image's";
    // A chunk that cannot be decoded adds nothing, and the comparison after the loop then fails.
    image += DecodeBase64(ElementText(reply.body, "image_data")).value_or("");
  }
  EXPECT_TRUE(image == contents) << "the served image differs from the file";
  std::remove(path.c_str());

  Scenario scenario;
  std::string error;
  // A missing image file is refused while the scenario is parsed, before any device exists, and
  // the error names the JSON field.
  EXPECT_FALSE(ParseScenario(R"({"image": {"file": "/no/such/page.jpg"}})", &scenario, &error));
  EXPECT_NE(error.find("image.file"), std::string::npos) << error;
}

TEST(DeviceImage, StartsOverWithEachJobAndStopsWhenCancelled) {
  auto device = StartDevice(R"({"image": {"size": 100, "chunk_size": 60, "pattern": "text:xyz"}})");
  ASSERT_TRUE(device);
  // Built by hand to match the scenario's "text:xyz", so the expected bytes do not depend on
  // parsing that text.
  ImagePattern pattern;
  pattern.kind = ImagePattern::Kind::kText;
  pattern.text = "xyz";
  const std::string first_chunk = pattern.Bytes(0, 60);
  std::string id = StartScan(*device);
  // DecodeBase64 gives an optional; an empty one compares unequal to the chunk, so it needs no
  // check of its own.
  EXPECT_EQ(DecodeBase64(ElementText(Call(*device, RetrieveCall(id)).body, "image_data")), first_chunk);
  // 40 of the 100 bytes are still to come, so the refusal that follows is due to the cancelling
  // and not to the end of the image.
  Call(*device, MakeCall("zrscn", "cancel_scan", "<zrscn:operation_id>" + id + "</zrscn:operation_id>"));
  EXPECT_EQ(ElementText(Call(*device, RetrieveCall(id)).body, "result"), "JOB_CANCELED_ERROR");

  std::string again = StartScan(*device);
  // The second job on the same device begins at offset 0 again and does not go on at 60, where the
  // first one stopped.
  EXPECT_EQ(DecodeBase64(ElementText(Call(*device, RetrieveCall(again)).body, "image_data")), first_chunk);
}

TEST(DeviceImage, CanBeSentAsMtomAttachments) {
  auto device = StartDevice(R"({"image": {"size": 5000, "chunk_size": 5000, "transfer": "mtom"}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  RawReply reply = Call(*device, RetrieveCall(id));
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.Header("Content-Type").find("multipart/related"), std::string::npos) << reply.head;
  EXPECT_NE(reply.body.find("xop:Include"), std::string::npos);
  // The whole image fits one chunk, so its bytes must be found in one piece and not as base64
  // text.
  EXPECT_NE(reply.body.find(ImagePattern{}.Bytes(0, 5000)), std::string::npos)
      << "the raw bytes travel as a MIME part";
}

// Every MTOM answer as it goes out: the boundary its type names opens the body and closes it, occurs
// nowhere but in the delimiters, and the part the image element names carries the chunk whole, byte
// for byte, whatever the chunk holds (line ends, dashes, a delimiter begun) and however large it is.
TEST(DeviceImage, MtomAnswerCarriesEachChunkWholeBetweenItsDelimiters) {
  // The rows cover a short last chunk (5000 bytes as 2048, 2048 and 904), bytes that look like
  // line ends and delimiters, a single byte, and large chunks of mixed bytes.
  const struct {
    const char* pattern;
    size_t size;
    size_t chunk;
  } cases[] = {
      {"counter", 5000, 2048},
      {"text:\r\n--\r\n\r\n--==\n-", 3000, 1000},
      {"zero", 1, 1},
      {"random:7", 200000, 65536},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.pattern);
    std::string quoted;  // the pattern as a JSON string's text
    // JSON does not allow raw control characters inside a string. Only CR and LF are escaped, so a
    // new pattern with a quote, a backslash or another control character would need more here.
    for (const char* p = c.pattern; *p != '\0'; ++p)
      quoted += *p == '\r' ? std::string("\\r") : *p == '\n' ? std::string("\\n") : std::string(1, *p);
    auto device = StartDevice(std::string(R"({"image": {"transfer": "mtom", "pattern": ")") + quoted +
                              "\", \"size\": " + std::to_string(c.size) +
                              ", \"chunk_size\": " + std::to_string(c.chunk) + "}}");
    ASSERT_TRUE(device);
    ImagePattern pattern;
    ASSERT_TRUE(ImagePatternFromText(c.pattern, &pattern));
    const std::string id = StartScan(*device);
    for (size_t offset = 0; offset < c.size; offset += c.chunk) {
      SCOPED_TRACE("the chunk at " + std::to_string(offset));
      const RawReply reply = Call(*device, RetrieveCall(id));
      ASSERT_EQ(reply.status, 200);
      ASSERT_TRUE(reply.complete);
      ASSERT_EQ(reply.announced, reply.body.size());
      const std::string type = reply.Header("Content-Type");
      const size_t named = type.find("boundary=\"");
      ASSERT_NE(named, std::string::npos) << type;
      // 10 is the length of boundary=" with its opening quote; the value runs up to the closing
      // quote.
      const std::string boundary = type.substr(named + 10, type.find('"', named + 10) - named - 10);
      ASSERT_FALSE(boundary.empty());
      const std::string& body = reply.body;
      const std::string delimiter = "\r\n--" + boundary;
      // A delimiter starts with a line end, but the first one stands at the very start of the body
      // and has none. Comparing from index 2 of the delimiter leaves those two bytes out.
      ASSERT_EQ(body.compare(0, delimiter.size() - 2, delimiter, 2), 0) << "the body opens with a delimiter";
      // Each part: its header lines, an empty line, its bytes up to the next delimiter.
      std::vector<std::pair<std::string, std::string>> parts;  // headers, bytes
      size_t at = delimiter.size() - 2;
      size_t delimiters = 1;
      // Two dashes right after a boundary mark the closing delimiter. Each round moves on to a
      // later delimiter or fails the test, so the loop ends.
      while (body.compare(at, 2, "--") != 0) {
        ASSERT_EQ(body.compare(at, 2, "\r\n"), 0);
        // The search starts at the line end that closes the delimiter line, so a part without any
        // header lines would be found as well.
        const size_t bytes = body.find("\r\n\r\n", at);
        ASSERT_NE(bytes, std::string::npos);
        const size_t next = body.find(delimiter, bytes + 4);
        ASSERT_NE(next, std::string::npos);
        // The headers keep the line end before the first line and the one after the last, which
        // lets the Content-ID search below match a whole line wherever it stands. The bytes begin
        // after the four characters of the empty line.
        parts.emplace_back(body.substr(at, bytes + 2 - at), body.substr(bytes + 4, next - bytes - 4));
        at = next + delimiter.size();
        ++delimiters;
      }
      EXPECT_TRUE(body.substr(at) == "--" || body.substr(at) == "--\r\n")
          << "the closing delimiter ends the body";
      size_t occurrences = 0;
      // The bare boundary is counted, without its dashes, so that it would also be noticed inside
      // a header or in the chunk. Stepping on by one character finds overlapping matches too.
      for (size_t found = body.find(boundary); found != std::string::npos;
           found = body.find(boundary, found + 1))
        ++occurrences;
      EXPECT_EQ(occurrences, delimiters) << "the boundary occurs only in the delimiters";
      // The SOAP message comes first, then the image it refers to.
      ASSERT_EQ(parts.size(), 2u);
      const std::string& message = parts[0].second;
      // The reference names the part's id, with or without the "cid:" scheme.
      const size_t href = message.find("href=\"");
      ASSERT_NE(href, std::string::npos) << message;
      // 6 is the length of href=" with its quote.
      std::string cid = message.substr(href + 6, message.find('"', href + 6) - href - 6);
      if (cid.rfind("cid:", 0) == 0)
        cid.erase(0, 4);
      EXPECT_TRUE(parts[1].first.find("\r\nContent-ID: " + cid + "\r\n") != std::string::npos ||
                  parts[1].first.find("\r\nContent-ID: <" + cid + ">\r\n") != std::string::npos)
          << parts[1].first;
      // The last chunk is shorter when the size is no multiple of the chunk: 200000 bytes in
      // chunks of 65536 leave 3392.
      EXPECT_TRUE(parts[1].second == pattern.Bytes(offset, std::min(c.chunk, c.size - offset)))
          << "the image part holds the chunk whole";
    }
    // The loop fetched each chunk exactly once, so one more call must find the image used up.
    EXPECT_EQ(ElementText(Call(*device, RetrieveCall(id)).body, "result"), "ALL_GET_COMPLETE");
  }
}

}  // namespace
}  // namespace zr::devicesim
