// The device's HTTP request reader on a real socket pair: framing, keep-alive and its bounds.
#include "testing/devicesim/http_message.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace zr::devicesim {
namespace {

// Feeds `bytes` into one end of a socket pair (then closes it) and reads requests from the other end.
struct Feed {
  // The bytes are sent from a thread of their own, because a socket buffer can be smaller than the
  // input and sending everything before the first read could then block for good. The thread holds
  // its own copies of the descriptor and the bytes.
  explicit Feed(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    stream = MakePlainStream(fds[0]);
    writer = std::thread([fd = fds[1], bytes] {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return where SIGPIPE would end the test program.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
      // Closing gives the reader its end of stream, which the cut-short cases and the final
      // kClosed depend on.
      close(fd);
    });
    reader = std::make_unique<HttpRequestReader>(*stream);
  }
  ~Feed() {
    // The reader works on *stream, so it goes first. The join comes last and cannot be left out:
    // destroying a joinable std::thread ends the program.
    reader.reset();
    stream.reset();  // unblocks the writer if the reader stopped early
    writer.join();
  }
  std::unique_ptr<ByteStream> stream;
  std::thread writer;
  std::unique_ptr<HttpRequestReader> reader;
};

TEST(HttpRequestReader, SplitsPipelinedRequestsAndJoinsChunks) {
  Feed feed(
      "POST /a HTTP/1.1\r\nContent-Length: 5\r\nX-One:  spaced  \r\n\r\nhello"
      "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n4;ext=1\r\ndefg\r\n0\r\n\r\n"
      "GET /c HTTP/1.0\r\n\r\n");
  HttpRequest request;
  std::string problem;
  ASSERT_EQ(feed.reader->Next(&request, &problem), ReadResult::kRequest) << problem;
  EXPECT_EQ(request.target, "/a");
  EXPECT_EQ(request.body, "hello");
  // The lookup ignores the case of the name, and the blanks around the value are gone.
  EXPECT_EQ(*request.Header("x-one"), "spaced");
  EXPECT_TRUE(request.KeepAlive());
  ASSERT_EQ(feed.reader->Next(&request, &problem), ReadResult::kRequest) << problem;
  EXPECT_EQ(request.target, "/b");
  // Chunks of 3 and 4 bytes are joined, and the extension after the second size is dropped.
  EXPECT_EQ(request.body, "abcdefg");
  EXPECT_FALSE(request.KeepAlive());
  ASSERT_EQ(feed.reader->Next(&request, &problem), ReadResult::kRequest) << problem;
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.KeepAlive()) << "HTTP/1.0 closes unless asked otherwise";
  // The stream ends between two requests here, which is a normal close and not a malformed
  // request.
  EXPECT_EQ(feed.reader->Next(&request, &problem), ReadResult::kClosed);
}

TEST(HttpRequestReader, RefusesBrokenOrOversizedFraming) {
  struct Case {
    const char* name;
    std::string bytes;
    // Part of the text the reader must report. It shows that the input was refused at the expected
    // stage; in the last row, for example, the size 10 is hexadecimal, so 16 bytes are due and 3
    // arrive.
    const char* problem;
  } cases[] = {
      {"header without end", "POST / HTTP/1.1\r\nHost: x\r\n", "inside the request header"},
      {"endless header", "POST / HTTP/1.1\r\nX: " + std::string(kMaxHeaderBytes + 10, 'a'), "longer than"},
      {"no request line", "garbage\r\n\r\n", "bad request line"},
      {"header line without colon", "POST / HTTP/1.1\r\nnocolon\r\n\r\n", "bad header line"},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", "bad Content-Length"},
      {"length beyond the bound", "POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n",
       "bad Content-Length"},
      {"body cut short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "inside the request body"},
      {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
      {"chunk cut short", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", "inside a chunk"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // Each row gets a new connection, since after broken framing there is no known place where a
    // next request would start.
    Feed feed(c.bytes);
    HttpRequest request;
    std::string problem;
    EXPECT_EQ(feed.reader->Next(&request, &problem), ReadResult::kMalformed);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace zr::devicesim
