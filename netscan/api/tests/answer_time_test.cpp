// The receive time-out bounds an answer by the rate its bytes came at, and what it costs after they
// arrived: answers read on a platform clock moved on by each block the reader takes.
#include "netscan/api/session/answer_time.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/transport.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"
#include "platform/clock/clock.h"
#include "stdsoap2.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

// What reading one inflated block costs, on the fake clock.
constexpr uint32_t kBlockCostMs = 100;

zr::FakeClock* g_clock = nullptr;

// Stands for the work of reading each block the runtime received: the clock moves on by its cost.
int CostOfBlock(soap* /*context*/, const char* /*bytes*/, size_t /*count*/) {
  g_clock->Advance(kBlockCostMs);
  return SOAP_OK;
}

std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

// The answer `element` of get_service_information with `padding` (blanks) before its result, as an
// HTTP answer, gzip over its body when `compressed`.
std::string ServiceInformationAnswer(const std::string& element, const std::string& padding, bool compressed) {
  const std::string body = "<" + element + " xmlns:zrscn=\"" + zr::schema::kScanOperationNamespace + "\">" +
                           padding + "<zrscn:result>SUCCESS</zrscn:result></" + element + ">";
  const std::string sent = compressed ? Gzip(body) : body;
  EXPECT_FALSE(sent.empty());
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n") +
         (compressed ? "Content-Encoding: gzip\r\n" : "") + "Content-Length: " + std::to_string(sent.size()) +
         "\r\n\r\n" + sent;
}

// Blanks that compress to about a quarter: each one of four, at random.
std::string MixedBlanks(size_t count) {
  std::minstd_rand pick(7);
  std::string blanks(count, ' ');
  for (char& blank : blanks) {
    blank = " \t\r\n"[pick() % 4];
  }
  return blanks;
}

// A context set up as the session sets up a proxy's, with the receive time-out `timeout` (seconds)
// and the reader or block hook `first` puts in under the session's own. Null when it cannot be.
soap* PreparedContext(int timeout, void (*first)(soap*)) {
  const std::optional<ServiceEndpoints> endpoints = BuildServiceEndpoints("127.0.0.1");
  soap* context = soap_new();
  if (!endpoints || context == nullptr) {
    ADD_FAILURE() << "no context";
    soap_free(context);
    return nullptr;
  }
  first(context);
  TransportSettings settings;
  settings.receive_timeout = timeout;
  PeerTrust trust;
  EXPECT_EQ(PrepareContext(context, settings, *endpoints, true, trust), SOAP_OK);
  return context;
}

void FreeContext(soap* context) {
  zr::schema::ReleaseInflateState(context);
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

// An answer may take twice the receive time-out plus its bytes, as they came over the connection, at
// 64 KiB a second; each block the reader takes moves the clock on, as a slow link or the work of reading it
// would. A compressed answer of a few tens of kilobytes that inflates to 16 MiB (256 of the runtime's
// blocks), all of which arrives in the first receives, fails with the runtime's timeout result one
// block after its bound at most: what it inflates to earns it no time. Given time enough the same
// answer reads; so do answers of 4 MiB that arrive at 640 KiB a second, plain or compressed to a
// quarter, in six times the time-out. Each context is set up as the session sets up its proxies.
TEST(AnswerTime, AnAnswerEndsOnceItsBytesCameSlowerThanTheFloor) {
  constexpr size_t kFloorBytesPerMs = 64 * 1024 / 1000;  // 64 KiB a second, rounded down
  const std::string element = "zrscn:get_service_informationResponse";
  const std::string bomb = ServiceInformationAnswer(element, std::string(16 * 1024 * 1024, ' '), true);
  ASSERT_LT(bomb.size(), 100u * 1024);
  const std::string plain = ServiceInformationAnswer(element, std::string(4 * 1024 * 1024, ' '), false);
  const std::string compressed = ServiceInformationAnswer(element, MixedBlanks(4 * 1024 * 1024), true);
  ASSERT_LT(compressed.size(), 2u * 1024 * 1024);
  const struct {
    const char* name;
    const std::string& answer;
    int timeout;  // the receive time-out, seconds
    int rc;
    uint64_t blocks;  // of the answer as the reader takes them
  } rows[] = {
      {"a compressed 16 MiB, 5 s", bomb, 5, SOAP_EOF, 256},
      {"a compressed 16 MiB, 2 s", bomb, 2, SOAP_EOF, 256},
      {"a compressed 16 MiB, time enough", bomb, 60, SOAP_OK, 256},
      {"4 MiB at 640 KiB a second, 1 s", plain, 1, SOAP_OK, 64},
      {"4 MiB compressed to a quarter at 640 KiB a second, 1 s", compressed, 1, SOAP_OK, 64},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    zr::FakeClock clock(false);
    g_clock = &clock;
    soap* context = PreparedContext(row.timeout, [](soap* fresh) { fresh->fpreparerecv = CostOfBlock; });
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(BoundAnswerTime(context));  // a second time changes nothing
    std::istringstream in(row.answer);
    context->is = &in;
    _zrscn__get__service__informationResponse response;
    response.soap_default(context);
    const uint64_t begun = zr::TickCount64();
    int rc = SOAP_OK;
    if (soap_begin_recv(context) != SOAP_OK || response.soap_get(context, element.c_str(), nullptr) == nullptr ||
        soap_end_recv(context) != SOAP_OK) {
      rc = context->error != SOAP_OK ? context->error : SOAP_ERR;
    }
    const uint64_t took = zr::TickCount64() - begun;
    EXPECT_EQ(rc, row.rc);
    if (row.rc == SOAP_OK) {
      EXPECT_EQ(response.result, "SUCCESS");
      EXPECT_GE(took, row.blocks * kBlockCostMs) << "every block was read";
    } else {
      EXPECT_LE(took, 2 * row.timeout * 1000u + row.answer.size() / kFloorBytesPerMs + 2 * kBlockCostMs);
    }
    context->is = nullptr;
    FreeContext(context);
    g_clock = nullptr;
  }
}

// The receive time-out the context's reader was given for its last wait, in microseconds.
double g_wait_given_us = 0;

size_t RecordWait(soap* context, char* /*out*/, size_t /*size*/) {
  const int timeout = context->recv_timeout;
  g_wait_given_us = timeout > 0 ? timeout * 1e6 : -static_cast<double>(timeout);
  return 0;
}

// A wait for bytes lasts the time-out, and never runs past what is left of the answer's time (twice
// the time-out and its bytes at the floor), whatever the time-out (seconds beyond what microseconds in
// an int can say included); the context keeps the caller's time-out for the next wait and the next
// answer. A whole time-out spent before the answer's first byte leaves the next wait the time-out.
TEST(AnswerTime, AWaitForBytesEndsWithTheAnswersTime) {
  const struct {
    const char* name;
    int timeout;  // the receive time-out, seconds
    uint32_t elapsed_ms;
    double wait_us;  // the wait the reader is given
  } rows[] = {
      {"time enough", 30, 0, 30e6},
      {"a time-out spent before the first byte", 30, 30'000, 30e6},
      {"a third of the answer's time left", 30, 40'000, 20e6},
      {"a second left", 30, 59'000, 1e6},
      {"an hour's time-out, 3000 s left", 3600, 4'200'000, 3000e6},
      {"a day's time-out, an hour left", 86'400, 169'200'000, 3600e6},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    zr::FakeClock clock(false);
    soap* context = PreparedContext(row.timeout, [](soap* fresh) { fresh->frecv = RecordWait; });
    ASSERT_NE(context, nullptr);
    for (int answer = 0; answer < 2; ++answer) {
      ASSERT_EQ(context->fprepareinitrecv(context), SOAP_OK);
      clock.Advance(row.elapsed_ms);
      g_wait_given_us = -1;
      char byte = 0;
      context->frecv(context, &byte, 1);
      EXPECT_DOUBLE_EQ(g_wait_given_us, row.wait_us) << "answer " << answer;
      EXPECT_EQ(context->recv_timeout, row.timeout) << "answer " << answer;
    }
    FreeContext(context);
  }
}

// What the reader hands out: `head` in pieces of at most 4 KiB, then `unit` over and over, a unit a
// read (nothing more when it is empty), up to 4 MiB in all, so that an answer nothing ends still ends
// here. Whole header lines a read are what the runtime reads without holding them to its count.
// `fed` counts the bytes handed out.
struct Feed {
  std::string head;
  std::string unit;
  size_t fed = 0;
};
Feed* g_feed = nullptr;

size_t FeedBytes(soap* /*context*/, char* out, size_t size) {
  constexpr size_t kMostFed = 4 * 1024 * 1024;
  Feed& feed = *g_feed;
  const std::string_view head(feed.head);
  const std::string_view piece = feed.fed < head.size() ? head.substr(feed.fed, 4096)
                                 : feed.fed < kMostFed  ? std::string_view(feed.unit)
                                                        : std::string_view();
  const size_t put = std::min(size, piece.size());
  piece.copy(out, put);
  feed.fed += put;
  return put;
}

// An answer is held to the largest message as the runtime counts it, its head included, and to twice
// that as its bytes came: header lines without a colon, which the runtime hands no one and never
// holds to that count, end once they pass it; chunks of a byte behind long extensions, whose framing
// it does not count, end once the bytes pass twice it. Both would go on for ever, fast enough for the
// answer's time (the clock stands still here). A sound answer in chunks of 64 bytes, its body just
// under the largest message, whose framing takes its bytes past it, reads whole.
TEST(AnswerTime, AnAnswerEndsPastTheLargestMessage) {
  constexpr size_t kLargest = 256 * 1024;
  const std::string element = "zrscn:get_service_informationResponse";
  const std::string whole = ServiceInformationAnswer(element, std::string(kLargest - 16 * 1024, ' '), false);
  std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string body = whole.substr(whole.find("\r\n\r\n") + 4);
  for (size_t at = 0; at < body.size(); at += 64) {
    const std::string chunk = body.substr(at, 64);
    std::ostringstream size;
    size << std::hex << chunk.size();
    chunked += size.str() + "\r\n" + chunk + "\r\n";
  }
  chunked += "0\r\n\r\n";
  ASSERT_GT(chunked.size(), kLargest);
  const struct {
    const char* name;
    Feed feed;
    bool sound;
    size_t most;  // bytes the reader may hand out before the answer ends
  } rows[] = {
      {"a sound answer in chunks of 64 bytes", {chunked, ""}, true, chunked.size()},
      {"header lines without a colon, for ever", {"HTTP/1.1 200 OK\r\n", "XAb\r\n"}, false, kLargest + 4096},
      {"chunks of a byte behind long extensions, for ever",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1;" + std::string(4000, 'a') + "\r\n \r\n"},
       false,
       2 * kLargest + 4096},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    zr::FakeClock clock(false);
    Feed feed = row.feed;
    g_feed = &feed;
    soap* context = PreparedContext(30, [](soap* fresh) { fresh->frecv = FeedBytes; });
    ASSERT_NE(context, nullptr);
    context->recv_maxlength = kLargest;
    _zrscn__get__service__informationResponse response;
    response.soap_default(context);
    int rc = SOAP_OK;
    if (soap_begin_recv(context) != SOAP_OK ||
        response.soap_get(context, element.c_str(), nullptr) == nullptr ||
        soap_end_recv(context) != SOAP_OK) {
      rc = context->error != SOAP_OK ? context->error : SOAP_ERR;
    }
    if (row.sound) {
      EXPECT_EQ(rc, SOAP_OK);
      EXPECT_EQ(response.result, "SUCCESS");
    } else {
      EXPECT_NE(rc, SOAP_OK);
      EXPECT_FALSE(rc >= 201 && rc <= 505) << "an HTTP status: " << rc;
    }
    EXPECT_LE(feed.fed, row.most);
    FreeContext(context);
    g_feed = nullptr;
  }
}

}  // namespace
}  // namespace orameksulve
