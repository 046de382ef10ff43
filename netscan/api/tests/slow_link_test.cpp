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
#include <thread>
#include <vector>

#include "device_fixture.h"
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

// A device serving the image by `transfer`, with `faults` (a JSON list's members).
std::string ImageScenario(const std::string& transfer, const std::string& faults) {
  return R"({"image": {"size": )" + std::to_string(kImageBytes) + R"(, "chunk_size": )" +
         std::to_string(kImageBytes) + R"(, "transfer": ")" + transfer + R"("}, "faults": [)" + faults + "]}";
}

// Settings for a handle on a relay before a device, with the receive time-out: the device's
// certificate names the device's address, not the relay's.
InitSettings RelaySettings(bool tls, int timeout) {
  return QuickSettings(tls ? ZRSCN_FLAG_IGNORE_CERT_NAME : 0, timeout);
}

void OpenTheSession(ScanSessionHandle h) {
  OpenSessionReq open;
  openSessionReqInit(&open);
  EXPECT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
}

// Starts a job in retrieval `mode`, then retrieves the image with `relay` at `pace`, as that mode
// hands it out, on a thread of its own so that a call that never ends is seen and ended (the relay
// stops): the first result other than success or "creating", the bytes handed out, and how long the
// retrieval took.
int RetrieveAtPace(PacedRelay& relay, ScanSessionHandle h, int mode, const PacedRelay::Pace& pace,
                   std::string* image, Seconds* took) {
  StartScanReq req;
  startScanReqInit(&req);
  EXPECT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
  req.fileSeparation = mode;
  EXPECT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
  relay.SetPace(pace);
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
  relay.Stop();  // ends a call that is still waiting
  EXPECT_TRUE(ended) << "the answer held the call past the test's wait";
  return call.get();
}

class SlowLinkTest : public DeviceTest {
 protected:
  // A device serving the image by `transfer` with `faults` (a JSON list's members), behind a relay,
  // and a handle on the relay with the receive time-out, its session open.
  ScanSessionHandle ConnectBehindRelay(const std::string& transfer, const std::string& faults, bool tls,
                                       int timeout = kTimeoutSeconds) {
    StartDevice(ImageScenario(transfer, faults), tls);
    relay_ = std::make_unique<PacedRelay>();
    std::string error;
    if (!relay_->Start(device_->address(), tls, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    if (tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
    }
    ScanSessionHandle h = Connect((tls ? "https://" : "") + relay_->address(), RelaySettings(tls, timeout));
    OpenTheSession(h);
    return h;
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
      EXPECT_EQ(RetrieveAtPace(*relay_, h, mode, kSteady, &image, &took), ZRSCN_ALL_GET_COMPLETE);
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
      const int rc = RetrieveAtPace(*relay_, h, 0, pace.pace, &image, &took);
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
// holds its first image answer back, the relay pauses each answer where the row says; the rows wait
// side by side, each with a device and a relay of its own.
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
  struct Run {
    std::unique_ptr<zr::devicesim::SimulatedDevice> device;
    PacedRelay relay;
    ScanSessionHandle handle = nullptr;
    int rc = ZRSCN_SUCCESS;
    std::string image;
    Seconds took{};
    ~Run() {
      if (handle != nullptr) {
        ZRSCNExit(&handle);
      }
    }
  };
  // A device and a relay for each row, and a handle on the relay: a handle reads the CA it trusts as
  // it is made (its own device's), and none is made while the rows run. What failed, or empty.
  const auto start = [](const auto& row, Run& run) -> std::string {
    const std::string faults =
        R"({"operation": "retrieve_image", "times": 1, "delay_ms": )" + std::to_string(row.silent_ms) + "}";
    zr::devicesim::DeviceOptions options;
    options.tls = row.tls;
    std::string error;
    run.device = zr::devicesim::SimulatedDevice::StartFromJson(
        ImageScenario("base64", row.silent_ms > 0 ? faults : ""), options, &error);
    if (run.device == nullptr || !run.relay.Start(run.device->address(), row.tls, &error)) {
      return error;
    }
    if (row.tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", run.device->ca_file().string());
    }
    const std::string address = (row.tls ? "https://" : "") + run.relay.address();
    const InitSettings settings = RelaySettings(row.tls, kWaitSeconds);
    const int rc = ZRSCNInit_s(address.c_str(), &settings, &run.handle);
    return rc == ZRSCN_SUCCESS ? std::string() : "ZRSCNInit_s(" + address + ") gave " + std::to_string(rc);
  };
  std::vector<std::unique_ptr<Run>> runs;
  std::string not_started;
  for (const auto& row : zr::testing::Steps(rows)) {  // the rows are judged below
    runs.push_back(std::make_unique<Run>());
    if (const std::string error = start(row, *runs.back()); !error.empty() && not_started.empty()) {
      not_started = std::string(row.name) + ": " + error;
    }
  }
  ASSERT_TRUE(not_started.empty()) << not_started;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&row = rows[i], &run = *runs[i]] {
      SCOPED_TRACE(row.name);
      if (run.handle != nullptr) {
        OpenTheSession(run.handle);
        run.rc = RetrieveAtPace(run.relay, run.handle, 0, row.pace, &run.image, &run.took);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    const Run& run = *runs[static_cast<size_t>(&row - rows)];
    EXPECT_EQ(run.rc, row.rc) << run.took.count() << " s";
    if (row.rc == ZRSCN_ALL_GET_COMPLETE) {
      EXPECT_TRUE(run.image == ExpectedImage()) << run.image.size() << " bytes";
    } else {
      EXPECT_GE(run.took.count(), kWaitSeconds - 0.1) << "the wait ended before the time-out";
      EXPECT_LT(run.took.count(), kWaitSeconds + (row.tls ? kTlsCloseSeconds : 0) + kSlackSeconds);
    }
  }
  for (const auto& run : runs) {
    if (run->handle != nullptr) {
      EXPECT_EQ(ZRSCNExit(&run->handle), ZRSCN_SUCCESS);
    }
    run->relay.Stop();
    run->device->Stop();
  }
}

}  // namespace
}  // namespace orameksulve::testing
