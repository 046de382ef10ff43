// HTTPS on port 9091 with certificates made at start, checked by curl as a TLS client.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// curl's exit status for a POST of get_service_information to the HTTPS port.
int CurlStatus(const SimulatedDevice& device, const std::string& ca_file, std::string* output) {
  SoapCall call = MakeCall("zrscn", "get_service_information");
  // --max-time bounds a handshake that hangs, so a device that never answers fails the test with
  // another exit status instead of blocking it.
  std::vector<std::string> argv = {
      ZR_TEST_CURL,
      "--silent",
      "--max-time",
      "20",
      "--data-binary",
      call.body,
      "-H",
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + call.action + "\"",
      "-H",
      "ZRSCN_SOAPAction: \"" + call.action + "\""};
  // An empty ca_file leaves curl with its default trust store, which does not know certificates
  // made at start.
  if (!ca_file.empty()) {
    argv.push_back("--cacert");
    argv.push_back(ca_file);
  }
  argv.push_back(device.HttpsBase() + call.path);
  return RunProgram(argv, output);
}

TEST(DeviceTls, PresentsTheCertificateItWasAskedFor) {
  constexpr int kVerifyFailed = 60;  // curl: peer certificate cannot be authenticated
  struct Case {
    CertificateKind kind;
    // Whether curl is given the device's CA file. The expired and wrong-name rows have it, so
    // missing trust cannot be what makes them fail. The self-signed certificate passes once its
    // file is given.
    bool trust_ca_file;
    int curl_status;
  } cases[] = {
      {CertificateKind::kTrusted, true, 0},
      {CertificateKind::kTrusted, false, kVerifyFailed},
      {CertificateKind::kSelfSigned, false, kVerifyFailed},
      {CertificateKind::kSelfSigned, true, 0},
      {CertificateKind::kExpired, true, kVerifyFailed},
      {CertificateKind::kWrongName, true, kVerifyFailed},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SCOPED_TRACE(c.trust_ca_file);
    DeviceOptions options;
    options.tls = true;
    options.certificate = c.kind;
    auto device = StartDevice("{}", options);
    ASSERT_TRUE(device);
    // The file has to exist for each kind, including the rows that do not hand it to curl.
    ASSERT_TRUE(std::filesystem::exists(device->ca_file()));
    std::string output;
    int status = CurlStatus(*device, c.trust_ca_file ? device->ca_file().string() : "", &output);
    EXPECT_EQ(status, c.curl_status) << output;
    // When curl refuses the certificate it ends before sending the POST, so the answer and the
    // record are checked for successful rows alone.
    if (c.curl_status == 0) {
      EXPECT_EQ(ElementText(output, "result"), "SUCCESS") << output;
      ASSERT_EQ(device->Requests().size(), 1u);
      EXPECT_TRUE(device->Requests()[0].tls);
    }
  }
}

TEST(DeviceTls, HttpStaysOnItsOwnPort) {
  DeviceOptions options;
  options.tls = true;
  auto device = StartDevice("{}", options);
  ASSERT_TRUE(device);
  // Turning TLS on adds the HTTPS port; plain HTTP must go on answering, and its requests are
  // recorded as not TLS.
  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_service_information")).status, 200);
  EXPECT_FALSE(device->Requests()[0].tls);
}

// A second in an optimised build; the sanitizers slow key generation several times over, and the
// tests share the machine with each other.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kStartLimit = std::chrono::seconds(5);
#else
constexpr auto kStartLimit = std::chrono::seconds(1);
#endif

TEST(SimulatedDevice, StartsWithTlsInUnderASecond) {
  DeviceOptions options;
  options.tls = true;
  auto begin = std::chrono::steady_clock::now();
  // The image is 1 GiB, so building it in advance would show in the start time along with the key
  // generation being measured.
  auto device = StartDevice(R"({"image": {"size": 1073741824}})", options);
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(device);
  EXPECT_LT(took, kStartLimit);
  // Copied before the reset, because the device that owns it is gone when the address is asked for
  // again.
  std::string address = device->address();
  device.reset();
  DeviceOptions again;
  again.address = address;
  EXPECT_TRUE(StartDevice("{}", again)) << "a stopped device frees its address";
}

TEST(SimulatedDevice, TwoDevicesTakeTwoAddresses) {
  auto first = StartDevice("{}");
  auto second = StartDevice("{}");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->address(), second->address());
  std::string error;
  DeviceOptions same;
  same.address = first->address();
  // Calls StartFromJson directly to get at the error text. The first device is still alive and
  // holds the address, so the second listener must fail.
  EXPECT_EQ(SimulatedDevice::StartFromJson("{}", same, &error), nullptr);
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

}  // namespace
}  // namespace zr::devicesim
