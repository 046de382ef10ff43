// A device on a slow link keeps its scan: the receive time-out bounds each wait for the device's
// bytes, not the whole answer, and an answer ends only once its bytes came slower than a floor far
// below any link (64 KiB a second here, after the time-out's own slack). The device sits behind a
// relay that passes its image answers on at a steady rate, in a trickle, or not at all.
//
// The program runs on a platform clock scaled to a tenth of real time, as the suite's other
// programs often do: the runtime's socket waits stay real time, and so must the answer's bound. An
// answer of two seconds read on the scaled clock as it stands would look like twenty.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device_fixture.h"
#include "header_flood_peer.h"
#include "netacquire.h"
#include "paced_relay.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "testing/devicesim/image_pattern.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace orameksulve::testing {
namespace {

// Before anything reads the platform clock, which takes its scale once.
const bool kScaledClock = setenv("ZR_TIME_SCALE", "0.1", 1) == 0;

using Seconds = std::chrono::duration<double>;

constexpr int kTimeoutSeconds = 1;
// The rate below which an answer may end, and the image: one chunk whose answer takes about twice the
// time-out at twice that rate.
constexpr double kFloorBytesPerSecond = 64 * 1024;
constexpr size_t kImageBytes = 256 * 1024;
constexpr double kSteadyBytesPerSecond = 128 * 1024;
// What a loaded machine may add to the bound of an answer that ends: connecting, TLS, the device.
constexpr double kSlackSeconds = 2;

// A relay's paces: a link at a steady rate, the answer a few bytes at a time from its first byte (its
// header lines; over TLS the handshake) or after its first 4000 (the body, in the middle of a TLS
// record), a byte at a time never far enough apart for a wait to end, nothing at all.
constexpr PacedRelay::Pace kSteady{0, kSteadyBytesPerSecond, 4096};
constexpr PacedRelay::Pace kHeaderTrickle{0, 40 / 0.3, 40};
constexpr PacedRelay::Pace kBodyTrickle{4000, 40 / 0.3, 40};
constexpr PacedRelay::Pace kByteTrickle{0, 20, 1};
constexpr PacedRelay::Pace kSilent{0, 0, 1};

class SlowLinkTest : public DeviceTest {
 protected:
  // A device serving the image by `transfer` with `faults` (a JSON list's members), behind a relay,
  // and a handle on the relay with the receive time-out, its session open.
  ScanSessionHandle ConnectBehindRelay(const std::string& transfer, const std::string& faults, bool tls,
                                       int timeout = kTimeoutSeconds) {
    StartDevice(R"({"image": {"size": )" + std::to_string(kImageBytes) + R"(, "chunk_size": )" +
                    std::to_string(kImageBytes) + R"(, "transfer": ")" + transfer + R"("}, "faults": [)" +
                    faults + "]}",
                tls);
    relay_ = std::make_unique<PacedRelay>();
    std::string error;
    if (!relay_->Start(device_->address(), tls, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    // The device's certificate names the device's address, not the relay's.
    const InitSettings settings = QuickSettings(tls ? ZRSCN_FLAG_IGNORE_CERT_NAME : 0, timeout);
    if (tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
    }
    ScanSessionHandle h = Connect((tls ? "https://" : "") + relay_->address(), settings);
    OpenSessionReq open;
    openSessionReqInit(&open);
    EXPECT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
    return h;
  }

  // Starts a job in retrieval `mode`, then retrieves the image with the relay at `pace`, as that
  // mode hands it out, on a thread of its own so that a call that never ends is seen and ended (the
  // relay stops): the first result other than success or "creating", the bytes handed out, and how
  // long the retrieval took.
  int RetrieveAtPace(ScanSessionHandle h, int mode, const PacedRelay::Pace& pace, std::string* image,
                     Seconds* took) {
    StartScanReq req;
    startScanReqInit(&req);
    EXPECT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
    req.fileSeparation = mode;
    EXPECT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
    relay_->SetPace(pace);
    const auto begun = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [h, mode, image] {
      char* data = nullptr;
      int size = 0;
      int rc = ZRSCN_SUCCESS;
      for (int calls = 0; calls < 100; ++calls) {
        rc = mode == 2 ? ZRSCNRetrieveImage2(h, 5, &data, &size) : ZRSCNRetrieveImage(h, &data, &size);
        if (rc == ZRSCN_SUCCESS) {
          image->append(data, static_cast<size_t>(size));
        } else if (rc != ZRSCN_IMAGE_CREATING_NOW) {
          break;
        }
      }
      return rc;
    });
    const bool ended = zr::testing::WaitUntil(
        [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    *took = std::chrono::steady_clock::now() - begun;
    relay_->Stop();  // ends a call that is still waiting
    EXPECT_TRUE(ended) << "the answer held the call past the test's wait";
    return call.get();
  }

  void TearDown() override {
    DeviceTest::TearDown();
    relay_.reset();
  }

  std::unique_ptr<PacedRelay> relay_;
};

std::string ExpectedImage() {
  zr::devicesim::ImagePattern pattern;  // the scenario's default: the counter pattern
  return pattern.Bytes(0, kImageBytes);
}

// The image answer takes about twice the time-out in every form and retrieval mode, each wait for
// bytes far shorter than the time-out: the image arrives whole.
TEST_F(SlowLinkTest, ASteadyDeviceKeepsItsImageInEveryFormAndMode) {
  ASSERT_TRUE(kScaledClock && zr::TimeScale() == 0.1) << "the platform clock runs unscaled";
  for (const char* transfer : zr::testing::Rows({"base64", "mtom", "dime"})) {
    for (const int mode : zr::testing::Rows({0, 1, 2})) {
      SCOPED_TRACE(::testing::Message() << transfer << ", mode " << mode);
      ScanSessionHandle h = ConnectBehindRelay(transfer, "", false);
      ASSERT_NE(h, nullptr);
      std::string image;
      Seconds took{};
      EXPECT_EQ(RetrieveAtPace(h, mode, kSteady, &image, &took), ZRSCN_ALL_GET_COMPLETE);
      EXPECT_TRUE(image == ExpectedImage()) << image.size() << " bytes";
      EXPECT_GT(took.count(), 1.5 * kTimeoutSeconds) << "the answer came faster than the row means";
    }
  }
}

// On every road an answer slower than the floor ends within twice the time-out plus the bytes it sent
// at the floor, whether it trickles from its first byte or after a few thousand, or sends nothing at
// all; the same device at a steady rate keeps its image.
TEST_F(SlowLinkTest, AnAnswerSlowerThanTheFloorEndsWithinItsBound) {
  ASSERT_TRUE(kScaledClock && zr::TimeScale() == 0.1) << "the platform clock runs unscaled";
  const struct {
    const char* name;
    bool tls;
    const char* faults;
  } roads[] = {
      {"HTTP", false, ""},
      {"HTTPS", true, ""},
      {"HTTP, SOAP 1.1 in chunks", false,
       R"({"operation": "retrieve_image", "times": 0, "envelope": "1.1", "chunked": true})"},
  };
  const struct {
    const char* name;
    PacedRelay::Pace pace;
    bool sound;
  } paces[] = {
      {"steady", kSteady, true},
      {"a trickle from the first byte", kHeaderTrickle, false},
      {"a trickle after 4000 bytes", kBodyTrickle, false},
      {"a byte every 50 ms from the first", kByteTrickle, false},
      {"silent", kSilent, false},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const auto& pace : zr::testing::Rows(paces)) {
      SCOPED_TRACE(::testing::Message() << road.name << ", " << pace.name);
      ScanSessionHandle h = ConnectBehindRelay("base64", road.faults, road.tls);
      ASSERT_NE(h, nullptr);
      std::string image;
      Seconds took{};
      const int rc = RetrieveAtPace(h, 0, pace.pace, &image, &took);
      if (pace.sound) {
        EXPECT_EQ(rc, ZRSCN_ALL_GET_COMPLETE);
        EXPECT_TRUE(image == ExpectedImage()) << image.size() << " bytes";
        EXPECT_GT(took.count(), 1.5 * kTimeoutSeconds) << "the answer came faster than the row means";
      } else {
        EXPECT_EQ(rc, ZRSCN_TRANSPORT_ERROR);
        const double bound =
            2 * kTimeoutSeconds + static_cast<double>(relay_->PacedBytesSent()) / kFloorBytesPerSecond;
        EXPECT_LT(took.count(), bound + kSlackSeconds)
            << relay_->PacedBytesSent() << " bytes sent, bound " << bound << " s";
      }
    }
  }
}

// Each wait for the device's bytes may last the receive time-out, however few bytes came before: a
// device that says nothing for less than that before its image answer keeps its scan, and one silent
// for longer ends the call with 28 once the time-out has passed, on HTTP and HTTPS alike, well before
// the device answers (over HTTPS the runtime then waits up to five seconds more for the device's end of
// the TLS session as it closes the connection). No relay: the device itself holds each image
// answer back, in real time, as a device still scanning would.
TEST_F(SlowLinkTest, EachWaitForBytesLastsTheReceiveTimeOut) {
  constexpr int kWaitSeconds = 3;
  constexpr int kTlsCloseSeconds = 5;
  const struct {
    const char* name;
    bool tls;
    int silent_ms;
    int rc;
  } rows[] = {
      {"HTTP, silent for a third of the time-out", false, 1000, ZRSCN_ALL_GET_COMPLETE},
      {"HTTPS, silent for a third of the time-out", true, 1000, ZRSCN_ALL_GET_COMPLETE},
      {"HTTP, silent for five times the time-out", false, 15000, ZRSCN_TRANSPORT_ERROR},
      {"HTTPS, silent for five times the time-out", true, 15000, ZRSCN_TRANSPORT_ERROR},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    StartDevice(R"({"image": {"size": )" + std::to_string(kImageBytes) + R"(, "chunk_size": )" +
                    std::to_string(kImageBytes) +
                    R"(}, "faults": [{"operation": "retrieve_image", "times": 0, )" + R"("delay_ms": )" +
                    std::to_string(row.silent_ms) + "}]}",
                row.tls);
    if (row.tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
    }
    ScanSessionHandle h = Connect((row.tls ? "https://" : "") + device_->address(),
                                  QuickSettings(row.tls ? ZRSCN_FLAG_IGNORE_CERT_NAME : 0, kWaitSeconds));
    ASSERT_NE(h, nullptr);
    OpenSessionReq open;
    openSessionReqInit(&open);
    ASSERT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
    StartScanReq req;
    startScanReqInit(&req);
    ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
    req.fileSeparation = 0;
    ASSERT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
    std::string image;
    int rc = ZRSCN_SUCCESS;
    const auto begun = std::chrono::steady_clock::now();
    for (int calls = 0; calls < 100; ++calls) {
      char* data = nullptr;
      int size = 0;
      rc = ZRSCNRetrieveImage(h, &data, &size);
      if (rc == ZRSCN_SUCCESS) {
        image.append(data, static_cast<size_t>(size));
      } else if (rc != ZRSCN_IMAGE_CREATING_NOW) {
        break;
      }
    }
    const Seconds took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(rc, row.rc);
    if (row.rc == ZRSCN_ALL_GET_COMPLETE) {
      EXPECT_TRUE(image == ExpectedImage()) << image.size() << " bytes";
    } else {
      EXPECT_TRUE(image.empty()) << image.size() << " bytes";
      EXPECT_GE(took.count(), kWaitSeconds - 0.1) << "the wait ended before the time-out";
      EXPECT_LT(took.count(), kWaitSeconds + (row.tls ? kTlsCloseSeconds : 0) + kSlackSeconds);
    }
  }
}

// The wait for an answer's first byte is bounded by the time-out alone and not charged to the pauses
// in the answer: a device silent for most of the time-out before its image answer and again inside
// it, or pausing for most of it twice in its first 60,000 bytes, gives its image whole on HTTP and
// HTTPS (over TLS the relay's bytes begin with the handshake: the pauses lie past it). A pause longer
// than the time-out still ends the call with 28 once the time-out has passed. Real time: the device
// holds its first image answer back, the relay pauses each answer where the row says.
TEST_F(SlowLinkTest, TheWaitBeforeTheFirstByteIsNotChargedToTheAnswer) {
  constexpr int kWaitSeconds = 5;
  constexpr int kTlsCloseSeconds = 5;
  const struct {
    const char* name;
    bool tls;
    int silent_ms;  // before the device's first image answer
    PacedRelay::Pace pace;
    int rc;
  } rows[] = {
      {"HTTP, silent 3 s, then 3 s at byte 1,000",
       false,
       3000,
       {SIZE_MAX, 0, 4096, {{1000, 3000}}},
       ZRSCN_ALL_GET_COMPLETE},
      {"HTTPS, silent 3 s, then 3 s at byte 10,000",
       true,
       3000,
       {SIZE_MAX, 0, 4096, {{10'000, 3000}}},
       ZRSCN_ALL_GET_COMPLETE},
      {"HTTP, 4 s at byte 1,000 and at byte 60,000",
       false,
       0,
       {SIZE_MAX, 0, 4096, {{1000, 4000}, {60'000, 4000}}},
       ZRSCN_ALL_GET_COMPLETE},
      {"HTTPS, 4 s at byte 10,000 and at byte 70,000",
       true,
       0,
       {SIZE_MAX, 0, 4096, {{10'000, 4000}, {70'000, 4000}}},
       ZRSCN_ALL_GET_COMPLETE},
      {"HTTP, 7 s at byte 1,000", false, 0, {SIZE_MAX, 0, 4096, {{1000, 7000}}}, ZRSCN_TRANSPORT_ERROR},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    const std::string faults =
        R"({"operation": "retrieve_image", "times": 1, "delay_ms": )" + std::to_string(row.silent_ms) + "}";
    ScanSessionHandle h =
        ConnectBehindRelay("base64", row.silent_ms > 0 ? faults : "", row.tls, kWaitSeconds);
    ASSERT_NE(h, nullptr);
    std::string image;
    Seconds took{};
    const int rc = RetrieveAtPace(h, 0, row.pace, &image, &took);
    EXPECT_EQ(rc, row.rc) << took.count() << " s";
    if (row.rc == ZRSCN_ALL_GET_COMPLETE) {
      EXPECT_TRUE(image == ExpectedImage()) << image.size() << " bytes";
    } else {
      EXPECT_GE(took.count(), kWaitSeconds - 0.1) << "the wait ended before the time-out";
      EXPECT_LT(took.count(), kWaitSeconds + (row.tls ? kTlsCloseSeconds : 0) + kSlackSeconds);
    }
  }
}

// A device whose head floods in, and the open session's call on it (a 30 s receive time-out): a
// flood for ever, or a head past a margin, ends with 28 within 40 s of its start, on the one
// connection the call made; a head that ends within the margins leaves the answer sound. Each table
// below is a test of its own, so that every test stays well within its time however loaded the
// machine: the rows just above the floor take seconds each to reach the margin.
struct HeadFloodRow {
  const char* name;
  bool tls;
  HeaderFloodPeer::Flood flood;
  bool ends = flood.lines == SIZE_MAX;  // with 28
  size_t most_sent = SIZE_MAX;          // the device's bytes by the time the call ended
};

// In a flood's status: the peer's own address.
constexpr std::string_view kPeerAddress = "{peer}";

constexpr double kJustAboveTheFloor = 71'680;  // 1.09 times the floor
constexpr double kFast = 600'000;
constexpr size_t kLineBytes = 8;  // "X-A: b" CR LF
constexpr size_t kSoundLines = 48'000;
// The bytes of as many of those lines as a head may hold line ends (131,072): twice the kept lines'
// margin.
constexpr size_t kHeadLineEndsBytes = 131'072 * kLineBytes;

// What 20 ms carry at `rate`, in whole lines, and `extra` bytes more (a line cut across reads).
size_t Piece(double rate, size_t extra = 0) {
  return static_cast<size_t>(rate * 0.02) / kLineBytes * kLineBytes + extra;
}

HeaderFloodPeer::Flood Lines(size_t lines, double rate, size_t piece) {
  HeaderFloodPeer::Flood flood;
  flood.lines = lines;
  flood.bytes_per_second = rate;
  flood.piece = piece;
  return flood;
}

// The head floods run in a suite of their own, beside the slow link's other tests.
class HeadFloodTest : public SlowLinkTest {
 protected:
  void ExpectTheHeadEnds(const HeadFloodRow& row) {
    constexpr int kTimeout = 30;
    constexpr double kMostSeconds = 40;
    HeaderFloodPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start(device_->address(), row.tls, &error)) << error;
    HeaderFloodPeer::Flood flood = row.flood;
    if (const size_t at = flood.status.find(kPeerAddress); at != std::string::npos) {
      flood.status.replace(at, kPeerAddress.size(), peer.address());
    }
    peer.SetFlood(flood);
    if (row.tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", peer.ca_file().c_str());
    }
    ScanSessionHandle h = Connect((row.tls ? "https://" : "") + peer.address(), QuickSettings(0, kTimeout));
    ASSERT_NE(h, nullptr);
    const auto begun = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [h] {
      OpenSessionReq open;
      openSessionReqInit(&open);
      return ZRSCNOpenSession(h, &open);
    });
    const bool ended = zr::testing::WaitUntil(
        [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::milliseconds(static_cast<int>(kMostSeconds * 1000) + 5000));
    const Seconds took = std::chrono::steady_clock::now() - begun;
    const size_t sent = peer.BytesSent();
    peer.Stop();  // ends a call that is still reading
    EXPECT_TRUE(ended) << "the head held the call past the test's wait";
    const int rc = call.get();
    EXPECT_EQ(peer.Connections(), 1u) << "the call connected again";
    if (row.ends) {
      EXPECT_EQ(rc, ZRSCN_TRANSPORT_ERROR) << peer.BytesSent() << " bytes sent";
      EXPECT_LT(took.count(), kMostSeconds) << peer.BytesSent() << " bytes sent";
      EXPECT_LE(sent, row.most_sent) << "the margin let the head on";
    } else {
      EXPECT_EQ(rc, ZRSCN_SUCCESS) << took.count() << " s";
    }
  }

  // Header lines past their margin (a block of the runtime's memory each, 65,536 of them) end the
  // answer with 28 however they come: whole lines in every read, lines cut across reads, a byte a send
  // (over TLS a record a byte), just above the floor and at 600,000 bytes a second, on HTTP and HTTPS,
  // within seconds of the margin, long before a 30 s time-out and the floor would end them (at either
  // rate they never would). Just above the floor, in pieces of whole or cut lines, the call ends
  // before the device sent as many line ends as a head may hold: the margin itself ended it. Fewer
  // lines than the margin, sent the same ways, leave the answer sound.
  void ExpectHeaderLinesEndAtTheirMargin(size_t (*piece)(double rate)) {
    StartDevice();  // answers the sound rows' requests
    const size_t slow_piece = piece(kJustAboveTheFloor);
    // A byte a piece (over TLS a record a byte) may leave a busy client reading behind the device.
    const size_t most_sent = slow_piece > 1 ? kHeadLineEndsBytes : SIZE_MAX;
    const HeadFloodRow rows[] = {
        {"HTTP, for ever just above the floor", false, Lines(SIZE_MAX, kJustAboveTheFloor, slow_piece), true,
         most_sent},
        {"HTTP, for ever at 600,000 bytes a second", false, Lines(SIZE_MAX, kFast, piece(kFast))},
        {"HTTP, 48,000 lines at 600,000 bytes a second", false, Lines(kSoundLines, kFast, piece(kFast))},
        {"HTTPS, for ever just above the floor", true, Lines(SIZE_MAX, kJustAboveTheFloor, slow_piece), true,
         most_sent},
        {"HTTPS, for ever at 600,000 bytes a second", true, Lines(SIZE_MAX, kFast, piece(kFast))},
        {"HTTPS, 48,000 lines at 600,000 bytes a second", true, Lines(kSoundLines, kFast, piece(kFast))},
    };
    for (const auto& row : zr::testing::Rows(rows)) {
      SCOPED_TRACE(row.name);
      ExpectTheHeadEnds(row);
    }
  }
};

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerInWholeLines) {
  ExpectHeaderLinesEndAtTheirMargin([](double rate) { return Piece(rate); });
}

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerInLinesCutAcrossReads) {
  ExpectHeaderLinesEndAtTheirMargin([](double rate) { return Piece(rate, 3); });
}

TEST_F(HeadFloodTest, HeaderLinesPastTheirMarginEndTheAnswerAByteAtATime) {
  ExpectHeaderLinesEndAtTheirMargin([](double) { return size_t{1}; });
}

// A head whose lines reach no header hook ends the same way: lines without a colon (the runtime
// keeps nothing of them), a CR followed by another byte again and again (the runtime swallows the
// byte and the line never ends), and interim (100) heads for ever, on HTTP and HTTPS, at 600,000
// bytes a second and just above the floor, well within the 30 s time-out and the test's 40 s. A sound
// device's interim head before its answer, and a head of 48,000 lines without a colon, keep the
// answer.
HeaderFloodPeer::Flood Head(const std::string& status, const std::string& line, size_t lines, double rate,
                            size_t piece) {
  HeaderFloodPeer::Flood flood = Lines(lines, rate, piece);
  flood.status = status;
  flood.line = line;
  return flood;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerToo) {
  StartDevice();  // answers the sound rows' requests
  const HeadFloodRow rows[] = {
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
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

// The same heads just above the floor, where each takes seconds to reach its margin (a test for
// each transport, so that each stays well within its time).
TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerJustAboveTheFloorOverHttp) {
  StartDevice();
  const HeadFloodRow rows[] = {
      {"lines without a colon", false, Head(kOk, "XA-b-c\r\n", SIZE_MAX, kJustAboveTheFloor, 1432)},
      {"sound: 48,000 lines without a colon", false,
       Head(kOk, "XA-b-c\r\n", 48'000, kJustAboveTheFloor, 1432)},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

TEST_F(HeadFloodTest, HeadLinesNoHeaderHookSeesEndTheAnswerJustAboveTheFloorOverHttps) {
  StartDevice();
  const HeadFloodRow rows[] = {
      {"a CR and a byte, a byte at a time", true,
       Head(kOk + "X-A: b", "\rX", SIZE_MAX, kJustAboveTheFloor, 1)},
      {"interim heads", true, Head(kContinue, kContinue, SIZE_MAX, kJustAboveTheFloor, 1425)},
      {"sound: an interim head before the answer", true,
       Head(kContinue + kOk, "X-A: b\r\n", 10, kJustAboveTheFloor, 1425)},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

// What comes before the status line is counted with the head: CR LF pairs, blanks or NUL bytes,
// alone or after a byte-order mark, sent for ever just above the floor end with 28 within seconds
// (each byte counts as a line end), long before the 30 s time-out; a sound answer after two stray
// line ends, or after a byte-order mark, is kept. A test for each
// transport, so that each stays well within its time.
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
  for (const auto& row : zr::testing::Rows(BeforeTheStatusLine(false))) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

TEST_F(HeadFloodTest, WhatComesBeforeTheStatusLineIsCountedOverHttps) {
  StartDevice();
  for (const auto& row : zr::testing::Rows(BeforeTheStatusLine(true))) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

// A head a margin ends was never whole: its status line is not the answer's. A redirect with its
// Location before the flood is not followed, and no status becomes the call's result: each ends
// with 28 on the one connection, whether the lines were kept or not. A status line the runtime cannot
// read (it makes an HTTP 414 of it) ends with 28 the same way.
TEST_F(HeadFloodTest, AHeadPastItsMarginFailsWhateverItsStatusLine) {
  StartDevice();
  const std::string redirect =
      "HTTP/1.1 302 Found\r\nLocation: http://" + std::string(kPeerAddress) + ":9090/x\r\n";
  const std::string tls_redirect =
      "HTTP/1.1 302 Found\r\nLocation: https://" + std::string(kPeerAddress) + ":9091/x\r\n";
  const HeadFloodRow rows[] = {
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
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ExpectTheHeadEnds(row);
  }
}

}  // namespace
}  // namespace orameksulve::testing
