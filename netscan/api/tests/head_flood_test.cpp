// A device whose head floods in, and the open session's call on it (a 30 s receive time-out): a
// flood for ever, or a head past a margin, ends with 28 within 40 s of its start, on the one
// connection the call made; a head that ends within the margins leaves the answer sound. The rows of
// each table run side by side, each with a peer and a handle of its own, so that a test takes about
// as long as its slowest row: the rows just above the floor take seconds each to reach the margin.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device_fixture.h"
#include "header_flood_peer.h"
#include "netacquire.h"
#include "platform/base/environment.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace orameksulve::testing {
namespace {

using Seconds = std::chrono::duration<double>;
using Flood = HeaderFloodPeer::Flood;

struct HeadFloodRow {
  const char* name;
  bool tls;
  Flood flood;
  bool ends = flood.lines == SIZE_MAX;  // the call ends within the test's bound, with 28 unless said
  size_t most_sent = SIZE_MAX;          // the device's bytes by the time the call ended
  int result = ends ? ZRSCN_TRANSPORT_ERROR : ZRSCN_SUCCESS;  // the call's
  std::vector<Flood> later = {};  // what the connections after the first answer (a redirect's)
};

// In a flood's status: the peer's own address.
constexpr std::string_view kPeerAddress = "{peer}";

constexpr double kJustAboveTheFloor = 71'680;  // 1.09 times the floor
constexpr double kFast = 600'000;
constexpr size_t kLineBytes = 8;  // "X-A: b" CR LF
constexpr size_t kSoundLines = 48'000;
// The header lines the runtime may keep, and the bytes of as many of those lines as a head may hold
// line ends (131,072): twice the kept lines' margin.
constexpr size_t kMostKeptLines = 65'536;
constexpr size_t kHeadLineEndsBytes = 2 * kMostKeptLines * kLineBytes;

// What 20 ms carry at `rate`, in whole lines, and `extra` bytes more (a line cut across reads).
size_t Piece(double rate, size_t extra = 0) {
  return static_cast<size_t>(rate * 0.02) / kLineBytes * kLineBytes + extra;
}

Flood Lines(size_t lines, double rate, size_t piece) {
  Flood flood;
  flood.lines = lines;
  flood.bytes_per_second = rate;
  flood.piece = piece;
  return flood;
}

Flood Head(const std::string& status, const std::string& line, size_t lines, double rate, size_t piece) {
  Flood flood = Lines(lines, rate, piece);
  flood.status = status;
  flood.line = line;
  return flood;
}

// The same flood with `end` after its lines in place of the device's answer.
Flood EndedBy(Flood flood, const std::string& end) {
  flood.end = end;
  return flood;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

class HeadFloodTest : public DeviceTest {
 protected:
  void ExpectTheHeadsEnd(const std::vector<HeadFloodRow>& rows);
  void ExpectHeaderLinesEndAtTheirMargin(size_t (*piece)(double rate));
};

// A handle freed when the test leaves it.
struct OwnedHandle {
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle != nullptr) {
      ZRSCNExit(&handle);
    }
  }
  ScanSessionHandle handle = nullptr;
};

// How a row's call went.
struct Outcome {
  bool ended = false;  // within the test's wait
  int rc = ZRSCN_SUCCESS;
  Seconds took{};
  size_t sent = 0;  // as the call ended
  size_t connections = 0;
};

// Runs `rows` side by side and checks how each call ended: its result, on as many connections as
// the row's answers, and for a row that ends, within 40 s and the bytes it may take.
void HeadFloodTest::ExpectTheHeadsEnd(const std::vector<HeadFloodRow>& rows) {
  constexpr int kTimeout = 30;
  constexpr double kMostSeconds = 40;
  // Each row's peer and handle first: a handle reads the CA it trusts as it is made (its own peer's),
  // and none is made while calls run.
  std::vector<std::unique_ptr<HeaderFloodPeer>> peers;
  std::vector<OwnedHandle> handles(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const HeadFloodRow& row = rows[i];
    auto peer = std::make_unique<HeaderFloodPeer>();
    std::string error;
    ASSERT_TRUE(peer->Start(device_->address(), row.tls, &error)) << row.name << ": " << error;
    std::vector<Flood> floods = row.later;
    floods.insert(floods.begin(), row.flood);
    for (Flood& flood : zr::testing::Steps(floods)) {
      if (const size_t at = flood.status.find(kPeerAddress); at != std::string::npos) {
        flood.status.replace(at, kPeerAddress.size(), peer->address());
      }
    }
    peer->SetFloods(floods);
    if (row.tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", peer->ca_file().string());
    }
    const InitSettings settings = QuickSettings(0, kTimeout);
    const std::string address = (row.tls ? "https://" : "") + peer->address();
    EXPECT_EQ(ZRSCNInit_s(address.c_str(), &settings, &handles[i].handle), ZRSCN_SUCCESS) << row.name;
    peers.push_back(std::move(peer));
  }
  std::vector<std::future<Outcome>> calls;
  for (size_t i = 0; i < rows.size(); ++i) {
    calls.push_back(std::async(std::launch::async, [h = handles[i].handle, peer = peers[i].get()] {
      Outcome outcome;
      const auto begun = std::chrono::steady_clock::now();
      OpenSessionReq open;
      openSessionReqInit(&open);
      outcome.rc = ZRSCNOpenSession(h, &open);
      outcome.took = std::chrono::steady_clock::now() - begun;
      outcome.sent = peer->BytesSent();
      return outcome;
    }));
  }
  const auto ended = [](const std::future<Outcome>& call) {
    return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  zr::testing::WaitUntil(
      [&] {
        for (const auto& call : calls) {
          if (!ended(call)) {
            return false;
          }
        }
        return true;
      },
      std::chrono::milliseconds(static_cast<int>(kMostSeconds * 1000) + 5000));
  std::vector<Outcome> outcomes(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool in_time = ended(calls[i]);
    peers[i]->Stop();  // ends a call that is still reading
    outcomes[i] = calls[i].get();
    outcomes[i].ended = in_time;
    outcomes[i].connections = peers[i]->Connections();
    if (handles[i].handle != nullptr) {
      EXPECT_EQ(ZRSCNExit(&handles[i].handle), ZRSCN_SUCCESS) << rows[i].name;
    }
  }
  for (const HeadFloodRow& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    const Outcome& outcome = outcomes[static_cast<size_t>(&row - rows.data())];
    EXPECT_TRUE(outcome.ended) << "the head held the call past the test's wait";
    EXPECT_EQ(outcome.connections, 1 + row.later.size()) << "the call connected as its answers did not say";
    EXPECT_EQ(outcome.rc, row.result) << outcome.sent << " bytes sent, " << outcome.took.count() << " s";
    if (row.ends) {
      EXPECT_LT(outcome.took.count(), kMostSeconds) << outcome.sent << " bytes sent";
      EXPECT_LE(outcome.sent, row.most_sent) << "the margin let the head on";
    }
  }
}

// Header lines past their margin (a block of the runtime's memory each, 65,536 of them) end the
// answer with 28 however they come: whole lines in every read, lines cut across reads, a byte a send
// (over TLS a record a byte), just above the floor and at 600,000 bytes a second, on HTTP and HTTPS,
// within seconds of the margin, long before a 30 s time-out and the floor would end them (at either
// rate they never would). Just above the floor, in pieces of whole or cut lines, the call ends
// before the device sent as many line ends as a head may hold: the margin itself ended it. A head
// that ends with the line past the margin (its empty line a lone LF, which the runtime has read
// before it hands that line on, so no read follows) fails as well instead of giving its status, 404,
// as the call's result: only the margin where the lines are counted can end it. Fewer lines than the
// margin, sent the same ways, leave the answer sound, and as many as the margin give the device's 404.
void HeadFloodTest::ExpectHeaderLinesEndAtTheirMargin(size_t (*piece)(double rate)) {
  const size_t slow_piece = piece(kJustAboveTheFloor);
  // A byte a piece (over TLS a record a byte) may leave a busy client reading behind the device.
  const size_t most_sent = slow_piece > 1 ? kHeadLineEndsBytes : SIZE_MAX;
  const std::string not_found = "HTTP/1.1 404 Not Found\r\n";
  Flood past_the_margin =
      EndedBy(Head(not_found, "X-A: b\r\n", kMostKeptLines + 1, kFast, piece(kFast)), "\n");
  Flood at_the_margin = EndedBy(Head(not_found, "X-A: b\r\n", kMostKeptLines, kFast, piece(kFast)), "\n");
  // Pieces shorter than a line: the margin is met and passed by the head's last lines, which come as
  // the pieces do; the lines before them come in bulk, as a record a byte for all of them costs
  // more processor time than the test's 40 s on a busy machine.
  if (piece(kFast) < past_the_margin.line.size()) {
    past_the_margin.bulk = (kMostKeptLines - 64) * past_the_margin.line.size();
    at_the_margin.bulk = past_the_margin.bulk;
  }
  ExpectTheHeadsEnd({
      {"HTTP, for ever just above the floor", false, Lines(SIZE_MAX, kJustAboveTheFloor, slow_piece), true,
       most_sent},
      {"HTTP, for ever at 600,000 bytes a second", false, Lines(SIZE_MAX, kFast, piece(kFast))},
      {"HTTP, 48,000 lines at 600,000 bytes a second", false, Lines(kSoundLines, kFast, piece(kFast))},
      {"HTTPS, for ever just above the floor", true, Lines(SIZE_MAX, kJustAboveTheFloor, slow_piece), true,
       most_sent},
      {"HTTPS, for ever at 600,000 bytes a second", true, Lines(SIZE_MAX, kFast, piece(kFast))},
      {"HTTPS, 48,000 lines at 600,000 bytes a second", true, Lines(kSoundLines, kFast, piece(kFast))},
      {"HTTP, a 404 whose head ends with the line past the margin", false, past_the_margin, true},
      {"HTTPS, a 404 whose head ends with the line past the margin", true, past_the_margin, true},
      {"HTTP, a 404 of as many lines as the margin", false, at_the_margin, false, SIZE_MAX, 404},
  });
}

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerInWholeLines) {
  StartDevice();  // answers the sound rows' requests
  ExpectHeaderLinesEndAtTheirMargin([](double rate) { return Piece(rate); });
}

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerInLinesCutAcrossReads) {
  StartDevice();
  ExpectHeaderLinesEndAtTheirMargin([](double rate) { return Piece(rate, 3); });
}

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerAByteAtATime) {
  StartDevice();
  ExpectHeaderLinesEndAtTheirMargin([](double) { return size_t{1}; });
}

// A head whose lines reach no header hook ends the same way: lines without a colon (the runtime
// keeps nothing of them), a CR followed by another byte again and again (the runtime swallows the
// byte and the line never ends), and interim (100) heads for ever, on HTTP and HTTPS, at 600,000
// bytes a second and just above the floor, well within the 30 s time-out and the test's 40 s. A sound
// device's interim head before its answer, and a head of 48,000 lines without a colon, keep the
// answer.
TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerToo) {
  StartDevice();  // answers the sound rows' requests
  ExpectTheHeadsEnd({
      {"HTTP, lines without a colon", false, Head(kOk, "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTPS, lines without a colon", true, Head(kOk, "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a CR and a byte", false, Head(kOk + "X-A: b", "\rX", SIZE_MAX, kFast, 12'000)},
      {"HTTP, interim heads", false, Head(kContinue, kContinue, SIZE_MAX, kFast, 12'000)},
      {"HTTP, interim heads with lines", false,
       Head("", kContinue.substr(0, 23) + "XA-b-c\r\n\r\n", SIZE_MAX, kFast, 12'000)},
      {"sound: HTTP, an interim head before the answer", false,
       Head(kContinue + kOk, "X-A: b\r\n", 10, kFast, 4096)},
      {"sound: HTTPS, an interim head before the answer", true,
       Head(kContinue + kOk, "X-A: b\r\n", 10, kFast, 4096)},
      {"sound: HTTP, 48,000 lines without a colon", false, Head(kOk, "XA-b-c\r\n", 48'000, kFast, 12'000)},
  });
}

// The same heads just above the floor, where each takes seconds to reach its margin (a test for
// each transport).
TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerJustAboveTheFloorOverHttp) {
  StartDevice();
  ExpectTheHeadsEnd({
      {"lines without a colon", false, Head(kOk, "XA-b-c\r\n", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"sound: 48,000 lines without a colon", false,
       Head(kOk, "XA-b-c\r\n", 48'000, kJustAboveTheFloor, 1432)},
  });
}

TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerJustAboveTheFloorOverHttps) {
  StartDevice();
  ExpectTheHeadsEnd({
      {"a CR and a byte, a byte at a time", true,
       Head(kOk + "X-A: b", "\rX", SIZE_MAX, kJustAboveTheFloor, 1)},
      {"interim heads", true, Head(kContinue, kContinue, SIZE_MAX, kJustAboveTheFloor, 1425)},
      {"sound: an interim head before the answer", true,
       Head(kContinue + kOk, "X-A: b\r\n", 10, kJustAboveTheFloor, 1425)},
  });
}

// What comes before the status line is counted with the head: CR LF pairs, blanks or NUL bytes,
// alone or after a byte-order mark, sent for ever just above the floor end with 28 within seconds
// (each byte counts as a line end), long before the 30 s time-out; a sound answer after two stray
// line ends, or after a byte-order mark, is kept. A test for each transport.
std::vector<HeadFloodRow> BeforeTheStatusLine(bool tls) {
  return {
      {"CR LF pairs", tls, Head("", "\r\n", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"blanks", tls, Head("", " ", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"NUL bytes", tls, Head("", std::string(1, '\0'), SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"a byte-order mark, then blanks", tls, Head("\xEF\xBB\xBF", " ", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"a byte-order mark, then CR LF pairs", tls,
       Head("\xEF\xBB\xBF", "\r\n", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"sound: two line ends before the status line", tls,
       Head("\r\n\r\n" + kOk, "X-A: b\r\n", 10, kJustAboveTheFloor, 1432)},
      {"sound: a byte-order mark before the status line", tls,
       Head("\xEF\xBB\xBF" + kOk, "X-A: b\r\n", 10, kJustAboveTheFloor, 1432)},
  };
}

TEST_F(HeadFloodTest, WhatComesBeforeTheStatusLineIsCountedOverHttp) {
  StartDevice();
  ExpectTheHeadsEnd(BeforeTheStatusLine(false));
}

TEST_F(HeadFloodTest, WhatComesBeforeTheStatusLineIsCountedOverHttps) {
  StartDevice();
  ExpectTheHeadsEnd(BeforeTheStatusLine(true));
}

// A head a margin ends was never whole: its status line is not the answer's. A redirect with its
// Location before the flood is not followed, and no status becomes the call's result: each ends
// with 28 on the one connection, whether the lines were kept or not, and whether the head declared
// its answer in chunks or compressed before them. A status line the runtime cannot read (it makes an
// HTTP 414 of it) ends with 28 the same way. A sound redirect in chunks, its head of 48,000 lines,
// is followed to an answer in chunks of as many.
TEST_F(HeadFloodTest, AHeadPastItsMarginFailsWhateverItsStatusLine) {
  StartDevice(R"({"faults": [{"operation": "open_session", "chunked": true, "times": 0}]})");
  const std::string redirect =
      "HTTP/1.1 302 Found\r\nLocation: http://" + std::string(kPeerAddress) + ":9090/x\r\n";
  const std::string tls_redirect =
      "HTTP/1.1 302 Found\r\nLocation: https://" + std::string(kPeerAddress) + ":9091/x\r\n";
  const std::string in_chunks = "Transfer-Encoding: chunked\r\n";
  const std::string compressed = "Content-Encoding: gzip\r\n";
  ExpectTheHeadsEnd({
      {"HTTP, a redirect, lines without a colon", false,
       Head(redirect, "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTPS, a redirect, lines without a colon", true,
       Head(tls_redirect, "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a redirect, header lines", false, Head(redirect, "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, 201", false, Head("HTTP/1.1 201 Created\r\n", "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, 404", false, Head("HTTP/1.1 404 Not Found\r\n", "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, 505", false,
       Head("HTTP/1.1 505 HTTP Version Not Supported\r\n", "XA-b-c\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, 404, header lines", false,
       Head("HTTP/1.1 404 Not Found\r\n", "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a status line longer than the runtime reads", false,
       Head("HTTP/1.1 200", " ", SIZE_MAX, kFast, 12'000)},
      {"HTTP, NUL bytes after an interim head", false,
       Head(kContinue, std::string(1, '\0'), SIZE_MAX, kFast, 12'000)},
      {"HTTP, a redirect in chunks, header lines", false,
       Head(redirect + in_chunks, "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTPS, 201 in chunks, header lines", true,
       Head("HTTP/1.1 201 Created\r\n" + in_chunks, "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, 404 compressed, header lines", false,
       Head("HTTP/1.1 404 Not Found\r\n" + compressed, "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a redirect compressed, header lines", false,
       Head(redirect + compressed, "X-A: b\r\n", SIZE_MAX, kFast, 12'000)},
      {"sound: HTTP, a redirect in chunks, then an answer in chunks",
       false,
       EndedBy(Head(redirect + in_chunks, "X-A: b\r\n", kSoundLines, kFast, 12'000), "\r\n0\r\n\r\n"),
       false,
       SIZE_MAX,
       ZRSCN_SUCCESS,
       {Head(kOk, "X-A: b\r\n", kSoundLines, kFast, 12'000)}},
  });
}

// A status line the runtime cannot read is no answer's, and neither is what an interim head is
// followed by in its place. CR LF pairs after an interim head (the runtime takes the first for a
// status line, the second for the head's end, and would read the rest as a body until the largest
// message passed), a first line "X" and an empty line before them, a status whose code is no number
// or has a NUL before it (the runtime takes such a line for a request's, and makes an HTTP 405 of
// it the device never sent), a status past 599 (which the runtime reads on after, as after a
// request's method), a status past 65,535 (which the runtime keeps in 16 bits, so that 65,838 would
// read as a redirect it follows, 65,937 as a 401): each ends with 28 at once, on HTTP and HTTPS. A device's
// own 414, after an interim head too, is the call's result.
TEST_F(HeadFloodTest, AHeadWithoutAStatusLineEnds) {
  StartDevice();  // answers the sound rows' requests
  const std::string too_long = "HTTP/1.1 414 Request-URI Too Long\r\n";
  ExpectTheHeadsEnd({
      {"HTTP, CR LF pairs after an interim head", false, Head(kContinue, "\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTPS, CR LF pairs after an interim head", true, Head(kContinue, "\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a first line X, an empty line, then CR LF pairs", false,
       Head("X\r\n\r\n", "\r\n", SIZE_MAX, kFast, 12'000)},
      {"HTTP, a status code that is no number", false,
       Head("HTTP/1.1 abc\r\n", "X-A: b\r\n", 10, kFast, 4096), true},
      {"HTTP, a status past 599", false, Head("HTTP/1.1 4200 OK\r\n", "X-A: b\r\n", 10, kFast, 4096), true},
      {"HTTPS, a NUL before the status code", true,
       Head(std::string("HTTP/1.1 \0"
                        "200 OK\r\n",
                        18),
            "X-A: b\r\n", 10, kFast, 4096),
       true},
      {"HTTP, a status past 65,535 that the runtime would read as a redirect, with its Location", false,
       Head("HTTP/1.1 65838 Found\r\nLocation: http://" + std::string(kPeerAddress) + ":9090/x\r\n",
            "X-A: b\r\n", 10, kFast, 4096),
       true},
      {"HTTPS, a status past 65,535 that the runtime would read as 401", true,
       Head("HTTP/1.1 65937 Unauthorized\r\n", "X-A: b\r\n", 10, kFast, 4096), true},
      {"sound: HTTP, the device's own 414", false, Head(too_long, "X-A: b\r\n", 10, kFast, 4096), false,
       SIZE_MAX, 414},
      {"sound: HTTPS, an interim head, then the device's own 414", true,
       Head(kContinue + too_long, "X-A: b\r\n", 10, kFast, 4096), false, SIZE_MAX, 414},
  });
}

}  // namespace
}  // namespace orameksulve::testing
