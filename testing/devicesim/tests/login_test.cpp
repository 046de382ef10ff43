// Login with the encrypted password, and the user token that scan-service calls must carry afterwards.
#include <gtest/gtest.h>

#include "netscan/api/cipher/credential_cipher.h"
#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// Logs in to devices whose scenario knows a single user, then checks which calls are taken with
// the token that the login returns. ScenarioWithLevel fills the security level into this format
// string, Encrypt makes the password text for a level, and Login sends it. The device and Encrypt
// are given the same cipher configuration, so that what one encrypts the other can check. The last
// test finds requests in the device's list by index, so the order of its calls must stay as it is.
constexpr char kScenario[] = R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "security_level": %d,
    "users": [{"name": "alice", "password": "wonderland"}]}})";

std::string ScenarioWithLevel(int level) {
  // The level takes the place of the two characters %d. 16 spare bytes are more than the 11
  // characters of the longest 32-bit int, so the text is not cut off.
  char text[sizeof kScenario + 16];
  std::snprintf(text, sizeof text, kScenario, level);
  return text;
}

DeviceOptions WithCipherConfig() {
  DeviceOptions options;
  // The same file that Encrypt reads its keys from; with another one a correct password would not
  // be recognised.
  options.cipher_config = ZR_TEST_CIPHER_CONFIG;
  return options;
}

// The password as the client library sends it for `level`.
std::string Encrypt(const std::string& user, const std::string& password, int level) {
  auto keys = orameksulve::ReadCipherKeyTexts(ZR_TEST_CIPHER_CONFIG);
  EXPECT_TRUE(keys.has_value());
  orameksulve::SecretText out;
  // Level 0 takes the triple DES key, and any other level goes to the AES function, which is also
  // told the level.
  int n = level == 0 ? orameksulve::EncryptLoginPassword(user, password, keys->des, &out)
                     : orameksulve::EncryptLoginPasswordAes(user, password, level, keys->aes, &out);
  EXPECT_GT(n, 0);
  // The text is copied because the view refers to `out`, which ends with this function.
  return std::string(out.view());
}

RawReply Login(const SimulatedDevice& device, const std::string& user, const std::string& encrypted,
               const std::string& method = "LOCAL_AUTHENTICATION") {
  return Call(device, MakeCall("zrauth", "login_system",
                               "<zrauth:userid>" + user + "</zrauth:userid><zrauth:password>" + encrypted +
                                   "</zrauth:password><zrauth:authentication_method>" + method +
                                   "</zrauth:authentication_method>"));
}

TEST(DeviceLogin, AcceptsThePasswordInTheCipherOfItsSecurityLevel) {
  // One level for each of the two branches in Encrypt.
  for (int level : zr::testing::Rows({0, 3})) {
    SCOPED_TRACE(level);
    auto device = StartDevice(ScenarioWithLevel(level), WithCipherConfig());
    ASSERT_TRUE(device);
    RawReply status = Call(*device, MakeCall("zrauth", "get_authentication_status"));
    EXPECT_EQ(ElementText(status.body, "authentication_method"), "LOCAL_AUTHENTICATION");
    // The device must name its level, since a client has to know it to choose the cipher.
    EXPECT_EQ(ElementText(status.body, "security_level"), std::to_string(level));

    RawReply login = Login(*device, "alice", Encrypt("alice", "wonderland", level));
    EXPECT_EQ(ElementText(login.body, "result"), "SUCCESS") << login.body;
    EXPECT_EQ(ElementText(login.body, "encode"), "HEX");
    EXPECT_FALSE(ElementText(login.body, "token").empty());
    // A correct login, with the status call before it, must not count as breaking a rule.
    EXPECT_TRUE(device->Violations().empty());
  }
}

// Each row differs from a successful login in the one point its name gives. A password in the
// wrong cipher, or encrypted for another user, is reported like a wrong password. The row made for
// bob shows that the user name takes part in the encryption.
TEST(DeviceLogin, RefusesWrongCredentialsWithTheirResultText) {
  struct Case {
    const char* name;
    std::string user;
    std::string encrypted;
    std::string method;
    const char* result;
  } cases[] = {
      {"unknown user", "bob", Encrypt("bob", "wonderland", 0), "LOCAL_AUTHENTICATION",
       "INVALID_USERID_ERROR"},
      {"wrong password", "alice", Encrypt("alice", "looking-glass", 0), "LOCAL_AUTHENTICATION",
       "INVALID_PASSWORD_ERROR"},
      {"AES form where triple DES is due", "alice", Encrypt("alice", "wonderland", 3), "LOCAL_AUTHENTICATION",
       "INVALID_PASSWORD_ERROR"},
      {"encrypted for another user", "alice", Encrypt("bob", "wonderland", 0), "LOCAL_AUTHENTICATION",
       "INVALID_PASSWORD_ERROR"},
      {"other authentication type", "alice", Encrypt("alice", "wonderland", 0), "NETWORK_AUTHENTICATION",
       "INVALID_AUTHENTICATION_TYPE_ERROR"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // A new device for each row keeps an earlier refusal from having any effect on the next.
    auto device = StartDevice(ScenarioWithLevel(0), WithCipherConfig());
    ASSERT_TRUE(device);
    RawReply login = Login(*device, c.user, c.encrypted, c.method);
    EXPECT_EQ(ElementText(login.body, "result"), c.result);
    // A refusal must not hand out a token along with its result text.
    EXPECT_TRUE(ElementText(login.body, "token").empty());
  }
}

TEST(DeviceLogin, ScanCallsNeedTheTokenOfTheLogin) {
  auto device = StartDevice(ScenarioWithLevel(0), WithCipherConfig());
  ASSERT_TRUE(device);
  RawReply refused = Call(*device, MakeCall("zrscn", "get_capability"));
  // A missing token is refused at the HTTP level with 400, unlike a failed login, which has a
  // result text in its answer.
  EXPECT_EQ(refused.status, 400) << "login required before scanning";
  std::string token = ElementText(Login(*device, "alice", Encrypt("alice", "wonderland", 0)).body, "token");
  ASSERT_FALSE(token.empty());

  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_capability", "", token)).status, 200);
  // The device compares the token's value; having some token in the header is not enough.
  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_capability", "", "forged-token")).status, 400);
  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_capability")).status, 400);
  EXPECT_EQ(Call(*device, MakeCall("zrdevinf", "get_service_information", "", token)).status, 400)
      << "only scan-service calls carry the token";

  // The client keeps its token after a logout, and the device keeps taking it.
  RawReply logout = Call(*device, MakeCall("zrauth", "logout_system",
                                           "<zrauth:usertoken><zrauth:encode></zrauth:encode><zrauth:token>" +
                                               token + "</zrauth:token></zrauth:usertoken>"));
  EXPECT_EQ(ElementText(logout.body, "result"), "SUCCESS");
  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_capability", "", token)).status, 200);

  auto violations = device->Violations();
  // The four are the call before the login, the forged token, the call without a token, and the
  // token sent to the device-information service. The logout carries its token in the body and is
  // not counted.
  ASSERT_EQ(violations.size(), 4u);
  for (const Violation& violation : violations)
    EXPECT_EQ(violation.rule, "token");
  auto requests = device->Requests();
  // Index 0 is the refused call, 1 the login and 2 the first call with the token. Refused calls
  // are recorded too, so a call added earlier in the test shifts these numbers.
  EXPECT_EQ(requests[2].user_token, token);
  EXPECT_TRUE(requests[2].has_security_header);
  EXPECT_FALSE(requests[1].has_security_header);
}

}  // namespace
}  // namespace zr::devicesim
