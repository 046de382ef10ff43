// Texts beyond ASCII cross the wire as exactly the caller's UTF-8 bytes, and texts read from an
// answer reach the caller as the device's bytes, whatever the process locale. Checked on the raw
// request bodies the simulated device recorded, not only through the generated reader: a login the
// device decrypts (the cipher keys on the user name), a file name and an e-mail subject sent with a
// send job, a DSM folder read from the device's list and sent back, and the service information.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "netacquire.h"
#include "testing/rows/table_rows.h"

namespace orameksulve::testing {
namespace {

struct TextCase {
  const char* label;
  std::string text;
};

// One sequence width per case; each case also carries an ASCII part, so a text is never just one
// character.
const TextCase kTexts[] = {
    {"2-byte sequences", "zo\xC3\xAB-\xC3\xA4"},                 // zoë-ä
    {"3-byte sequences", "\xE8\xA6\x8B\xE7\xA9\x8D \xE2\x82\xAC"},  // 見積 €
    {"4-byte sequences", "\xF0\x9D\x84\x9E note \xF0\x9F\x93\x84"},  // musical G clef, page
};

// The process locales a host may run in: the one a program has when it never calls setlocale, and
// a UTF-8 one.
const char* const kLocales[] = {"C", "C.UTF-8"};

// Switches the process locale for one scope and puts the previous one back.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

std::string Scenario(const std::string& text) {
  return R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "security_level": 3,
               "users": [{"name": ")" +
         text + R"(-user", "password": ")" + text + R"(-password"}]},
             "service_information": {"model_name": ")" +
         text + R"(-model"},
             "answers": {"get_dsm_send_destination":
               "<zrscn:destination><zrscn:scan_process_name>P</zrscn:scan_process_name><zrscn:scan_server>s</zrscn:scan_server><zrscn:psp_id>1</zrscn:psp_id><zrscn:folder>)" +
         text + R"(-folder</zrscn:folder></zrscn:destination>"}})";
}

// The request body of the last call of `operation`.
std::string BodyOf(const zr::devicesim::SimulatedDevice& device, const std::string& operation) {
  std::string body;
  for (const auto& request : device.Requests()) {
    if (request.operation == operation) {
      body = request.body;
    }
  }
  return body;
}

// Each byte above 0x7F taken for a Latin-1 character and encoded once more: what a conversion
// through the C locale makes of UTF-8.
std::string EncodedTwice(const std::string& utf8) {
  std::string out;
  for (const unsigned char c : utf8) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST_F(DeviceTest, TextsBeyondAsciiTravelAsTheirUtf8BytesInEveryLocale) {
  for (const char* locale : zr::testing::Rows(kLocales)) {
    LocaleScope scope(locale);
    if (!scope.active()) {
      ADD_FAILURE() << "locale " << locale << " is not available";
      continue;
    }
    for (const TextCase& c : zr::testing::Rows(kTexts)) {
      SCOPED_TRACE(std::string(c.label) + " in the locale " + locale);
      StartDevice(Scenario(c.text));
      ScanSessionHandle h = ConnectHttp();
      const std::string user = c.text + "-user";
      const std::string password = c.text + "-password";
      LoginReq login{const_cast<char*>(user.c_str()), const_cast<char*>(password.c_str()), 0};
      ASSERT_EQ(ZRSCNLogin(h, &login), ZRSCN_SUCCESS) << "the device decrypts the password under this user";
      EXPECT_NE(BodyOf(*device_, "login_system").find(">" + user + "<"), std::string::npos);
      EXPECT_EQ(BodyOf(*device_, "login_system").find(EncodedTwice(user)), std::string::npos);

      ServiceInfo info{};
      ASSERT_EQ(ZRSCNGetServiceInfo(h, &info), ZRSCN_SUCCESS);
      EXPECT_EQ(std::string(info.modelName), c.text + "-model");

      OpenSessionReq open;
      openSessionReqInit(&open);
      ASSERT_EQ(ZRSCNOpenSession2(h, &open), ZRSCN_SUCCESS);
      DsmSendDestination* dsm = nullptr;
      ASSERT_EQ(ZRSCNGetDsmSendDestination(h, &dsm), ZRSCN_SUCCESS);
      ASSERT_NE(dsm, nullptr);
      ASSERT_EQ(dsm[0].folderCount, 1);
      EXPECT_EQ(std::string(dsm[0].folders[0]), c.text + "-folder");

      StartScanToSendReq send;
      ZRSCNInitStartScanToSendReq(h, &send);
      ASSERT_EQ(ZRSCNGetScanToSendDefaultConf(h, &send), ZRSCN_SUCCESS);
      const std::string file_name = c.text + "-file";
      const std::string subject = c.text + "-subject";
      send.scan.fileNameAdditionalInformation = 0;
      send.scan.fileName = const_cast<char*>(file_name.c_str());
      MailInformationSetting mail{const_cast<char*>(subject.c_str()), nullptr, nullptr, nullptr};
      send.mailInformation = &mail;
      SendDestinations destinations{};
      destinations.dsmDestination = &dsm[0];
      send.destination = &destinations;
      ASSERT_EQ(ZRSCNStartScanToSend(h, &send), ZRSCN_SUCCESS);
      const std::string body = BodyOf(*device_, "start_scan_to_send");
      for (const std::string& sent : zr::testing::Rows({file_name, subject, c.text + "-folder"})) {
        EXPECT_NE(body.find(">" + sent + "<"), std::string::npos) << sent << "\nin " << body;
      }
      EXPECT_EQ(body.find(EncodedTwice(c.text)), std::string::npos);
      EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
      ExpectNoViolations();
      EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), locale) << "the library leaves the locale alone";
    }
  }
}

// Bytes that are no UTF-8 are not the library's to judge: they go out as the caller gave them
// (within the XML escaping of markup characters), and the device decides.
TEST_F(DeviceTest, BytesThatAreNoUtf8AreSentAsGiven) {
  const std::string latin1 = "Stra\xDF" "e \xE4";  // Latin-1, not UTF-8
  StartDevice();
  ScanSessionHandle h = ConnectHttp();
  OpenSessionReq open;
  openSessionReqInit(&open);
  ASSERT_EQ(ZRSCNOpenSession2(h, &open), ZRSCN_SUCCESS);
  StartScanReq request;
  ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, startScanReqInit(&request)), ZRSCN_SUCCESS);
  request.fileNameAdditionalInformation = 0;
  request.fileName = const_cast<char*>(latin1.c_str());
  ZRSCNStartScan(h, &request);
  EXPECT_NE(BodyOf(*device_, "start_scan").find(">" + latin1 + "<"), std::string::npos);
}

}  // namespace
}  // namespace orameksulve::testing
