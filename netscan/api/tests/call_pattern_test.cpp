// How transport results and device answers become result codes: HTTP statuses (start operations
// apart), the one redirect, sleeping devices, the device's result texts and broken answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <chrono>
#include <cstring>

#include "device_fixture.h"
#include "device_port_check.h"
#include "platform/base/environment.h"
#include "testing/rows/table_rows.h"

namespace orameksulve::testing {
namespace {

// The ASSERT ends only this helper, not the calling test: after a failed open the test runs on,
// and its own checks fail as well.
void OpenSession(ScanSessionHandle h) {
  OpenSessionReq open;
  openSessionReqInit(&open);
  ASSERT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
}

// Sets only the file separation and leaves the rest as startScanReqInit made it. The result code
// is returned unchecked, since several tests expect a failure here.
int StartScan(ScanSessionHandle h, int mode = 2) {
  StartScanReq req;
  startScanReqInit(&req);
  req.fileSeparation = mode;
  return ZRSCNStartScan(h, &req);
}

// The filled record is thrown away: callers want only the code, which may be a ZRSCN value or a
// bare HTTP status such as 404.
int GetCapability(ScanSessionHandle h) {
  ScanCapability capability;
  std::memset(&capability, 0, sizeof capability);
  return ZRSCNGetCapability(h, &capability);
}

// Builds a scenario with one fault. `fields` is pasted in as raw JSON, so it brings its own
// quotes: Fault("start_scan", R"("http_status": 500)") gives {"faults": [{"operation":
// "start_scan", "http_status": 500}]}. As the tests below show, a fault without "times" hits one
// request, "times": 0 hits every matching one, and "skip": 1 lets the first matching request
// through.
std::string Fault(const std::string& operation, const std::string& fields) {
  return R"({"faults": [{"operation": ")" + operation + R"(", )" + fields + "}]}";
}

// Logs in, opens, asks and closes, so that several different operations are recorded, then checks
// each request for the same action in the recorded action, the action header and the SOAP body.
TEST_F(DeviceTest, EveryRequestCarriesItsActionThreeTimes) {
  StartDevice(
      R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "users": [{"name": "u", "password": "p"}]}})");
  ScanSessionHandle h = ConnectHttp();
  LoginReq login{const_cast<char*>("u"), const_cast<char*>("p"), 0};
  ASSERT_EQ(ZRSCNLogin(h, &login), ZRSCN_SUCCESS);
  OpenSession(h);
  int memory = 0;
  ASSERT_EQ(ZRSCNGetMemorySize(h, &memory), ZRSCN_SUCCESS);
  ASSERT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
  for (const auto& request : zr::testing::Rows(device_->Requests())) {
    SCOPED_TRACE(request.operation);
    const std::string suffix = "/" + request.operation;
    // Must come before the substr below: with an action shorter than the suffix the unsigned
    // subtraction would wrap and substr would throw.
    ASSERT_GE(request.action.size(), suffix.size());
    EXPECT_EQ(request.action.substr(request.action.size() - suffix.size()), suffix);
    EXPECT_EQ(request.action_header, request.action);
    // The search text starts after the namespace prefix, so the check does not depend on the
    // prefix the runtime picks. The "</" behind the action makes sure the element holds nothing
    // more.
    EXPECT_NE(request.body.find("Action>" + request.action + "</"), std::string::npos) << "wsa:Action";
    EXPECT_NE(request.content_type.find("application/soap+xml"), std::string::npos);
  }
  ExpectNoViolations();
}

// The device's own status is the call's result, over HTTP and HTTPS: a 414 too, which the runtime
// also makes of a status line it cannot read (that one ends with 28).
TEST_F(DeviceTest, HttpStatusIsReturnedExceptByStartOperations) {
  for (const bool tls : zr::testing::Rows({false, true})) {
    for (const int status : zr::testing::Rows({500, 404, 414})) {
      SCOPED_TRACE(::testing::Message() << status << (tls ? " over HTTPS" : " over HTTP"));
      // With "times": 0 the fault never wears out, so an attempt repeated inside the call would
      // meet the same status and could not hide it.
      StartDevice(Fault("get_capability", R"("http_status": )" + std::to_string(status) + R"(, "times": 0)"),
                  tls);
      ScanSessionHandle h = tls ? ConnectHttps() : ConnectHttp();
      EXPECT_EQ(GetCapability(h), status);
    }
  }

  // Start operations differ: the same 500 that get_capability passes on becomes
  // ZRSCN_TRANSPORT_ERROR here. A start that was redirected first behaves differently again, see
  // ARetriedStartOperationReturnsTheRetrysStatus.
  StartDevice(Fault("start_scan", R"("http_status": 500, "times": 0)"));
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  EXPECT_EQ(StartScan(h), ZRSCN_TRANSPORT_ERROR);
}

TEST_F(DeviceTest, RedirectToTheSameHostIsFollowedOnce) {
  // The redirect target contains the device's own address, which is known only once it runs. So it
  // starts with an empty scenario first, and RestartDevice then brings it back on the same address
  // with the fault.
  StartDevice("{}", true);
  const std::string https = device_->HttpsBase() + "/ws/zr-wsdl/job/scan_operation";
  // The plain-HTTP call is redirected to the same device's HTTPS port and repeated there.
  RestartDevice(Fault("get_capability", R"("redirect": ")" + https + R"(")"), true);
  // ConnectHttp does not set the CA file as ConnectHttps does, yet the redirected call needs it to
  // verify the device over TLS. TearDown removes the setting again.
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(GetCapability(h), ZRSCN_SUCCESS);
  const auto requests = device_->Requests();
  // Exactly two: the plain call that was answered with the redirect and its repetition. The
  // indexes below rely on this size.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].tls);
  EXPECT_TRUE(requests[1].tls);
  EXPECT_EQ(requests[1].operation, "get_capability");
  // Later calls stay on the new endpoints.
  EXPECT_EQ(GetCapability(h), ZRSCN_SUCCESS);
  EXPECT_TRUE(device_->Requests().back().tls);
}

// The capability is read over plain HTTP and only the later service information call is
// redirected, so the handle already holds results when it changes its endpoints.
TEST_F(DeviceTest, RedirectKeepsTheHandlesResultsAndTransportSettings) {
  StartDevice("{}", true, zr::devicesim::CertificateKind::kWrongName);
  const std::string https = device_->HttpsBase() + "/ws/zr-wsdl/job/scan_operation";
  RestartDevice(Fault("get_service_information", R"("redirect": ")" + https + R"(")"), true);
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
  // Only the handle's own flags let the certificate for another name pass after the upgrade.
  ScanSessionHandle h = Connect(device_->address(), QuickSettings(ZRSCN_FLAG_IGNORE_CERT_NAME));
  ScanCapability capability;
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  // An empty list would make the read of element 0 below invalid, so the count is checked first.
  ASSERT_GT(capability.colorSelectionCount, 0);
  // The value is copied before the redirect. Comparing it with the list afterwards shows whether
  // the switch released or overwrote memory that the caller still points to.
  const int first_color = capability.colorSelection[0];
  ServiceInfo info{};
  EXPECT_EQ(ZRSCNGetServiceInfo(h, &info), ZRSCN_SUCCESS);
  EXPECT_TRUE(device_->Requests().back().tls);
  EXPECT_EQ(capability.colorSelection[0], first_color) << "results handed out before stay valid";
}

// Covers the two refusals in turn: a redirect to another host, then one from HTTPS down to HTTP on
// the same host. In both the device must have seen exactly one request, which shows that the call
// was not repeated.
TEST_F(DeviceTest, RedirectElsewhereOrBackToPlainHttpIsRefused) {
  // Another device that listens and would answer, so only the host check can keep the call away.
  std::string error;
  auto other = zr::devicesim::SimulatedDevice::StartFromJson("{}", zr::devicesim::DeviceOptions{}, &error);
  ASSERT_TRUE(other != nullptr) << error;
  StartDevice(
      Fault("get_capability", R"("redirect": ")" + other->HttpBase() + R"(/ws/zr-wsdl/job/scan_operation")"));
  // If both devices shared an address, the redirect would count as one to the same host and the
  // test would prove nothing.
  ASSERT_NE(device_->address(), other->address());
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(GetCapability(h), ZRSCN_TRANSPORT_ERROR) << "another host";
  EXPECT_EQ(device_->Requests().size(), 1u);
  EXPECT_TRUE(other->Requests().empty()) << "the redirect reached the other device";
  other->Stop();

  StartDevice("{}", true);
  const std::string http = device_->HttpBase() + "/ws/zr-wsdl/job/scan_operation";
  RestartDevice(Fault("get_capability", R"("redirect": ")" + http + R"(")"), true);
  // Connect ends the handle of the first half before it makes this one, so the old value of h must
  // not be used after this point.
  h = ConnectHttps();
  EXPECT_EQ(GetCapability(h), ZRSCN_TRANSPORT_ERROR) << "downgrade to plain HTTP";
  EXPECT_EQ(device_->Requests().size(), 1u);
}

// The device redirects every start_scan to itself. The first redirect is followed, the second
// answer is again a 307, and that status is returned as it is, although a start operation turns a
// direct 500 into ZRSCN_TRANSPORT_ERROR.
TEST_F(DeviceTest, ASecondRedirectIsReturnedAsItsStatus) {
  StartDevice("{}");
  const std::string same = device_->HttpBase() + "/ws/zr-wsdl/job/scan_operation";
  RestartDevice(Fault("start_scan", R"("redirect": ")" + same + R"(", "times": 0, "redirect_status": 307)"));
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  EXPECT_EQ(StartScan(h), 307);
}

// The first start_scan request meets the redirect. The repeated one is the second request, which
// "skip": 1 of the other fault lets it hit, so it gets the 500. The caller sees 500 and not
// ZRSCN_TRANSPORT_ERROR, because the status belongs to the retry.
TEST_F(DeviceTest, ARetriedStartOperationReturnsTheRetrysStatus) {
  StartDevice("{}");
  const std::string same = device_->HttpBase() + "/ws/zr-wsdl/job/scan_operation";
  RestartDevice(R"({"faults": [{"operation": "start_scan", "redirect": ")" + same +
                R"("}, {"operation": "start_scan", "skip": 1, "http_status": 500}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  EXPECT_EQ(StartScan(h), 500);
}

TEST_F(DeviceTest, SleepingDeviceIsReportedByEveryOperation) {
  // The operation "*" matches all requests and "skip": 1 spares just the first, which is the
  // open_session below. Any request placed before it would use up the skip and make the open fail.
  StartDevice(R"({"faults": [{"operation": "*", "result": "DEEP_SLEEP_NOW_ERROR", "skip": 1, "times": 0}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);  // the first call is answered normally
  int mode = 0;
  EXPECT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(StartScan(h), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(GetCapability(h), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  // Deliberately left uninitialised: the -1 checked below must have been written by the call
  // itself, even though the device sent no configuration.
  StartScanReq defaults;
  EXPECT_EQ(ZRSCNGetDefaultConfiguration(h, &defaults), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(defaults.fileSeparation, -1) << "the record keeps its defaults";
  char* data = nullptr;
  int size = 0;
  EXPECT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  LoginReq login{const_cast<char*>("u"), nullptr, 0};
  EXPECT_EQ(ZRSCNLogin(h, &login), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  int memory = 0;
  // The memory size call is the exception: it has no code of its own for the sleeping device and
  // gives ZRSCN_UNKNOWN_ERROR.
  EXPECT_EQ(ZRSCNGetMemorySize(h, &memory), ZRSCN_UNKNOWN_ERROR);
}

// Each row lets the device answer one image request with a result text and checks the code, the
// size and whether the library closes the device session by itself afterwards.
TEST_F(DeviceTest, EveryImageResultTextHasItsCode) {
  struct Case {
    const char* text;
    int code;
    // True when close_session must be the last request the device saw. The rows with false are
    // states after which the session stays open.
    bool closes_session;
  };
  // Texts are compared with their case: "success" in lower case is as unknown as "SOMETHING_NEW",
  // whereas "SUCCESS" without data makes the call ask again, as
  // AnswerWithoutDataIsAskedAgainAtOnce shows. A new text needs its code and its closing behaviour
  // here.
  const Case cases[] = {
      {"IMAGE_CREATING_NOW", ZRSCN_IMAGE_CREATING_NOW, false},
      {"JAM_OCCURRED_ERROR", ZRSCN_JAM_OCCURRED_ERROR, false},
      {"JOB_SUSPENDED_ERROR", ZRSCN_JOB_SUSPENDED_ERROR, false},
      {"CONTINUE_SCAN", ZRSCN_CONTINUE_SCAN, false},
      {"DEEP_SLEEP_NOW_ERROR", ZRSCN_DEEP_SLEEP_NOW_ERROR, false},
      {"MODIFIED_SCAN_CONFIG", ZRSCN_MODIFIED_SCAN_CONFIG, true},
      {"INVALID_SCAN_CONFIG_ERROR", ZRSCN_INVALID_SCAN_CONFIG_ERROR, true},
      {"JOB_CANCELED_ERROR", ZRSCN_JOB_CANCELED_ERROR, true},
      {"SYSTEM_BUSY_ERROR", ZRSCN_SYSTEM_BUSY_ERROR, true},
      {"NOW_POWERSAVING_MODE_ERROR", ZRSCN_NOW_POWERSAVING_MODE_ERROR, true},
      {"INVALID_HOST_INFORMATION_ERROR", ZRSCN_INVALID_HOST_INFORMATION_ERROR, true},
      {"INVALID_ACCOUNT_CODE_ERROR", ZRSCN_INVALID_ACCOUNT_CODE_ERROR, true},
      {"INVALID_OPERATION_ID_ERROR", ZRSCN_INVALID_SESSION_ERROR, true},
      {"INTERNAL_ERROR", ZRSCN_INTERNAL_ERROR, true},
      {"PAGE_SIZE_NOT_DETECTED_ERROR", ZRSCN_PAGE_SIZE_NOT_DETECTED_ERROR, true},
      {"ALLOWED_SCAN_EXCEEDED_ERROR", ZRSCN_ALLOWED_SCAN_EXCEEDED_ERROR, true},
      {"NOT_SUPPORTED_ERROR", ZRSCN_NOT_SUPPORTED_ERROR, true},
      {"success", ZRSCN_UNKNOWN_ERROR, true},
      {"SOMETHING_NEW", ZRSCN_UNKNOWN_ERROR, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.text);
    // The std::string is needed because a literal and a const char* cannot be joined with +.
    StartDevice(Fault("retrieve_image", std::string(R"("result": ")") + c.text + "\""));
    ScanSessionHandle h = ConnectHttp();
    OpenSession(h);
    ASSERT_EQ(StartScan(h), ZRSCN_SUCCESS);
    char* data = nullptr;
    int size = 0;
    EXPECT_EQ(ZRSCNRetrieveImage(h, &data, &size), c.code);
    // size was 0 before the call, so -1 proves that the failing call wrote it.
    EXPECT_EQ(size, -1);
    EXPECT_EQ(Operations().back() == "close_session", c.closes_session);
    device_->Stop();
  }
}

// A second start with another file separation is refused while a job runs. The handle must go on
// with mode 1 and not take over the 2 of the refused request.
TEST_F(DeviceTest, StartScanAnswersWithoutChangingTheRunningJob) {
  StartDevice(R"({"image": {"size": 2000, "chunk_size": 1000},
                  "faults": [{"operation": "start_scan", "skip": 1, "result": "MODIFIED_SCAN_CONFIG"}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  ASSERT_EQ(StartScan(h, 1), ZRSCN_SUCCESS);
  EXPECT_EQ(StartScan(h, 2), ZRSCN_MODIFIED_SCAN_CONFIG);
  char* data = nullptr;
  int size = 0;
  ASSERT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_SUCCESS);
  // GetImage has to hand back the pointer and size that the previous RetrieveImage gave, which
  // holds only if the mode is unchanged.
  int kept = 0;
  EXPECT_EQ(ZRSCNGetImage(h, &kept), data) << "still mode 1: the chunk is its own buffer";
  EXPECT_EQ(kept, size);
}

// The user name goes in with the open request, so there is a login that closing could end. The
// device refuses the close, and any log-out request sent after it would show up as the last
// operation.
TEST_F(DeviceTest, CloseSessionAfterAFailedCloseDoesNotLogOut) {
  StartDevice(
      R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "users": [{"name": "u", "password": "p"}]},
                  "faults": [{"operation": "close_session", "result": "INTERNAL_ERROR"}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSessionReq open;
  openSessionReqInit(&open);
  open.userName = const_cast<char*>("u");
  open.password = const_cast<char*>("p");
  open.authMode = 0;
  ASSERT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
  EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_INTERNAL_ERROR);
  EXPECT_EQ(Operations().back(), "close_session");
}

// The last answer says it is gzip and starts like it (0x1F), but schema text follows: the SOAP
// runtime sets up an inflater that the failed read must not leave behind (the leak checker at the
// end of the run would see it).
TEST_F(DeviceTest, BrokenAnswersGiveTransportErrors) {
  const std::string gzip_lookalike = std::string(R"("content_encoding": "gzip", "body": "file:)") +
                                     ZR_SCHEMA_FIXTURES + R"(/gzip_magic_then_envelope.bin")";
  for (const bool tls : zr::testing::Rows({false, true})) {
    // Each fault is used up by the first call, so the second GetCapability on the same handle gets
    // a whole answer and shows that no broken state was left behind.
    for (const std::string& fault :
         zr::testing::Rows({std::string(R"("drop": true)"), std::string(R"("body": "truncated")"),
                            std::string(R"("body": "malformed")"), gzip_lookalike})) {
      SCOPED_TRACE(fault + (tls ? " over HTTPS" : " over HTTP"));
      StartDevice(Fault("get_capability", fault), tls);
      ScanSessionHandle h = tls ? ConnectHttps() : ConnectHttp();
      EXPECT_EQ(GetCapability(h), ZRSCN_TRANSPORT_ERROR);
      EXPECT_EQ(GetCapability(h), ZRSCN_SUCCESS) << "the handle stays usable";
    }
  }
}

TEST_F(DeviceTest, AnswerWithoutDataIsAskedAgainAtOnce) {
  StartDevice(R"({"image": {"size": 100, "chunk_size": 100},
                  "faults": [{"operation": "retrieve_image", "result": "SUCCESS", "times": 3}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  ASSERT_EQ(StartScan(h), ZRSCN_SUCCESS);
  char* data = nullptr;
  int size = 0;
  EXPECT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_SUCCESS);
  EXPECT_EQ(size, 100);
  // Two requests for open_session and start_scan, then four for the image: three SUCCESS answers
  // without data and the one that brings the 100 bytes.
  EXPECT_EQ(Operations().size(), 2u + 4u);
}

// Here the empty answers never end. The bounds only demand that the call asks again at least once
// and gives up before 100 requests, so the exact limit can change without breaking the test.
TEST_F(DeviceTest, AnswerWithoutDataIsNotAskedForever) {
  StartDevice(Fault("retrieve_image", R"("result": "SUCCESS", "times": 0)"));
  ScanSessionHandle h = ConnectHttp();
  OpenSession(h);
  ASSERT_EQ(StartScan(h), ZRSCN_SUCCESS);
  char* data = nullptr;
  int size = 0;
  EXPECT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_UNKNOWN_ERROR);
  size_t asked = 0;
  for (const auto& operation : Operations()) {
    // The comparison adds 1 for an image request and 0 for any other.
    asked += operation == "retrieve_image";
  }
  EXPECT_GT(asked, 1u);
  EXPECT_LT(asked, 100u);
}

// Listens on the device's HTTP port of `address`; false when the address cannot be had.
bool ListenOnDevicePort(int fd, const std::string& address) {
  // SO_REUSEADDR lets the bind succeed while closed connections on this address still linger in
  // TIME_WAIT, for instance when the tests are run twice in a row.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(9090);
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  // The order matters, as listen needs the bound address. If socket() failed and fd is -1, bind
  // fails too and the result is false.
  return ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 8) == 0;
}

// A listener that accepts connections and never answers.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // accept is never called: the kernel completes connections into the backlog by itself, so the
    // client connects, sends its request and then waits in vain.
    bound_ = ListenOnDevicePort(fd_, address);
  }
  ~SilentListener() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(Transport, TimesOutAgainstAListenerThatNeverAnswers) {
  ZR_EXPECT_DEVICE_PORTS_FREE();
  const std::string address = "127.0.83.17";
  SilentListener listener(address);
  ASSERT_TRUE(listener.bound());
  const InitSettings settings{0, 0, 1, 1, 1};
  ScanSessionHandle h = nullptr;
  // Init_s succeeds although nothing will ever answer, so the time-out is met only by the call
  // below.
  ASSERT_EQ(ZRSCNInit_s(address.c_str(), &settings, &h), ZRSCN_SUCCESS);
  const auto begin = std::chrono::steady_clock::now();
  int mode = 0;
  EXPECT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_TRANSPORT_ERROR);
  // A generous ceiling: it tells a call that times out from one that hangs, without failing on a
  // slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
}

// A listener that answers one connection with a status line and then one header line every
// 300 ms, never reaching the body, until it is stopped.
class TricklingListener {
 public:
  explicit TricklingListener(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    bound_ = ListenOnDevicePort(fd_, address);
    // Started last, because Serve reads fd_ and bound_, which are not protected and must be final
    // by then.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TricklingListener() {
    // The thread must have ended before fd_ is closed, since Serve polls and accepts on it.
    Stop();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  void Stop() {
    stop_ = true;
    // Stop runs twice, once from the test and once from the destructor. A thread can be joined
    // only once, so the second run finds it no longer joinable.
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  void Serve() {
    pollfd wait{fd_, POLLIN, 0};
    // poll returns 0 after each 100 ms without a client, which gives the loop a chance to see
    // stop_. A waiting connection or an error ends it.
    while (bound_ && !stop_ && ::poll(&wait, 1, 100) == 0) {
    }
    // accept would block for good if the loop ended through stop_ with no client waiting, so it is
    // skipped then and -1 leaves nothing to serve.
    const int peer = (!bound_ || stop_) ? -1 : ::accept(fd_, nullptr, nullptr);
    std::string line = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; peer >= 0 && !stop_; ++i) {
      // Without MSG_NOSIGNAL a client that has hung up would raise SIGPIPE and end the whole test
      // program. With it, send fails and the loop stops.
      if (::send(peer, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
        break;
      }
      // The first pass sends the status line, the next ones X-Line-0, X-Line-1 and so on. The
      // blank line that would end the headers is never sent.
      line = "X-Line-" + std::to_string(i) + ": still coming\r\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (peer >= 0) {
      ::close(peer);
    }
  }

  int fd_ = -1;
  bool bound_ = false;
  // Written by the test's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Data keeps arriving every 300 ms, so a limit on the single read would start afresh each time.
// Only a limit on the whole exchange can end this call.
TEST(Transport, WholeExchangeIsBoundByTheReceiveTimeOut) {
  ZR_EXPECT_DEVICE_PORTS_FREE();
  const std::string address = "127.0.83.18";
  TricklingListener device(address);
  ASSERT_TRUE(device.bound());
  const InitSettings settings{0, 0, 1, 1, 1};
  ScanSessionHandle h = nullptr;
  ASSERT_EQ(ZRSCNInit_s(address.c_str(), &settings, &h), ZRSCN_SUCCESS);
  const auto begin = std::chrono::steady_clock::now();
  // The call runs on another thread so that the test can stop waiting after 6 seconds and free it
  // by stopping the device.
  auto call = std::async(std::launch::async, [h] {
    int mode = 0;
    return ZRSCNGetAuthMode(h, &mode);
  });
  const bool ended = call.wait_for(std::chrono::seconds(6)) == std::future_status::ready;
  device.Stop();  // ends a call that is still waiting
  EXPECT_TRUE(ended) << "a header line now and then kept the call waiting";
  // get() waits until the call has returned, so the handle is no longer in use when ZRSCNExit
  // releases it below.
  EXPECT_NE(call.get(), ZRSCN_SUCCESS);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(7));
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
}

}  // namespace
}  // namespace orameksulve::testing
