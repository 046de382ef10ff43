// Authentication against the simulated device: the mode, both password ciphers (the device
// decrypts them; the triple-DES text is also checked against the openssl command line), the
// login limits and where the user token travels.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device_fixture.h"
#include "netscan/api/cipher/cipher_key_texts.h"
#include "netscan/api/cipher/tests/run_program.h"
#include "platform/base/environment.h"
#include "platform/debug/debug_output.h"
#include "testing/rows/table_rows.h"
#include "testing/secret_watch/freed_secret_watch.h"

namespace orameksulve::testing {
namespace {

// A scenario with local authentication and a single user. The security level selects the cipher
// that the tests exercise: 0 for triple-DES, 3 for AES. Name and password go into the JSON as they
// are, so they may hold no quote or backslash.
std::string Users(const std::string& name, const std::string& password, int security_level = 0) {
  return R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "security_level": )" +
         std::to_string(security_level) + R"(, "users": [{"name": ")" + name + R"(", "password": ")" +
         password + R"("}]}})";
}

// The request has non-const fields, hence the casts. A null password means that none is given,
// which is a different case from an empty one.
int Login(ScanSessionHandle h, const std::string& user, const char* password, int type = 0) {
  LoginReq req{const_cast<char*>(user.c_str()), const_cast<char*>(password), type};
  return ZRSCNLogin(h, &req);
}

// The text between <tag> and </tag> (any prefix) in a request body.
std::string ElementText(const std::string& body, const std::string& name) {
  // Searching from the colon leaves the prefix open. Only an element without attributes is found,
  // and the first one wins. An absent element and an empty one both give an empty text.
  const size_t open = body.find(":" + name + ">");
  if (open == std::string::npos) {
    return {};
  }
  // Steps over the colon, the name and the closing bracket: for "password" that is 8 + 2 = 10
  // characters.
  const size_t begin = open + name.size() + 2;
  return body.substr(begin, body.find('<', begin) - begin);
}

// Hashes the input with the openssl program. With -r it prints the hex digest, a space and the
// input's name, so the text is cut at the first space. If the program cannot be run the result is
// empty.
std::string DigestHex(const char* algorithm, const std::string& input) {
  auto out = RunProgram({ZR_OPENSSL_PROGRAM, "dgst", algorithm, "-r"}, input);
  return out ? out->substr(0, out->find(' ')) : std::string();
}

TEST_F(DeviceTest, AuthModeFollowsTheDevice) {
  for (const auto& [text, code] :
       zr::testing::Rows({std::pair{"LOCAL_AUTHENTICATION", 0}, std::pair{"NETWORK_AUTHENTICATION", 1},
                          std::pair{"OFF", 2}, std::pair{"SOMETHING", -1}})) {
    StartDevice(std::string(R"({"authentication": {"mode": ")") + text + R"("}})");
    ScanSessionHandle h = ConnectHttp();
    // None of the rows expects -5, so a mode that was never written is noticed. A text the library
    // does not know still succeeds and gives -1.
    int mode = -5;
    EXPECT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_SUCCESS) << text;
    EXPECT_EQ(mode, code) << text;
  }
}

// Takes the enciphered password out of the recorded login request, computes the same text
// independently with openssl from the key text in the settings file, and compares the two.
TEST_F(DeviceTest, TripleDesLoginMatchesTheOpensslCommandLine) {
  StartDevice(Users("alice", "secret12"));
  ScanSessionHandle h = ConnectHttp();
  ASSERT_EQ(Login(h, "alice", "secret12"), ZRSCN_SUCCESS);
  ExpectNoViolations();

  std::string sent;
  for (const auto& request : device_->Requests()) {
    if (request.operation == "login_system") {
      sent = ElementText(request.body, "password");
    }
  }
  const auto keys = ReadCipherKeyTexts(ZR_NETACQUIRE_INI);
  ASSERT_TRUE(keys.has_value());
  const std::string text(keys->des.view());
  // An MD5 digest is 32 hex digits. The whole first digest and the first 16 digits of the second
  // make 48, the 24 bytes of a three-key triple-DES key. The user name stands before the text in
  // one digest and after it in the other.
  const std::string key = DigestHex("-md5", "alice" + text) + DigestHex("-md5", text + "alice").substr(0, 16);
  const auto expected =
      RunProgram({ZR_OPENSSL_PROGRAM, "enc", "-des-ede3", "-K", key, "-a", "-A"}, "secret12");
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(sent, *expected);
  // Base64 turns each 3 bytes, or the remainder of them, into 4 characters: 16 bytes make 6
  // groups, hence 24.
  EXPECT_EQ(sent.size(), 24u) << "8 bytes of password pad to 16 bytes of cipher text";
}

// One handle, connected before any row, is used for all the logins. The settings must therefore be
// looked up at login time, and a failed lookup must not spoil the handle for the last login.
TEST_F(DeviceTest, MissingOrBrokenCipherSettingsAreNotAWrongPassword) {
  StartDevice(Users("alice", "secret12"));
  ScanSessionHandle h = ConnectHttp();
  // The process id in the name keeps test programs that run at the same time out of each other's
  // folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("zr_login_ini_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* what;
    const char* contents;  // nullptr: no file at all
  } cases[] = {
      {"no file", nullptr},
      {"no section", "DesKeyText=des-VALUE-1\nAesKeyText=aes-VALUE-2\n"},
      {"one text missing", "[CredentialCipher]\nDesKeyText=des-VALUE-1\n"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path ini = folder / "netacquire.ini";
    // Clears away the file of the row before, so that the "no file" case holds wherever it stands
    // in the table.
    std::filesystem::remove(ini);
    if (c.contents != nullptr) {
      // The stream is a temporary and closes at the end of the statement, so the contents are on
      // file before the login reads them.
      std::ofstream(ini) << c.contents;
    }
    zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", ini.c_str());
    zr::DebugCapture trace;
    EXPECT_EQ(Login(h, "alice", "secret12"), ZRSCN_INVALID_ARGUMENT);
    EXPECT_TRUE(trace.Contains("netacquire.ini")) << "the reason is traced";
    // Each key text in the table contains this word, which makes a leaked value easy to find in
    // the trace.
    EXPECT_FALSE(trace.Contains("VALUE")) << "never a value";
  }
  // Passing no value removes the variable again. The checks in the loop do not end the test, so
  // this line and the removal of the folder are reached even after a failed row.
  zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", std::nullopt);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(Login(h, "alice", "secret12"), ZRSCN_SUCCESS) << "the settings beside the library";
}

TEST_F(DeviceTest, LoginAndLogoutLeaveNoPasswordInFreedMemory) {
  // A distinctive text that will not turn up by chance, and long enough that std::string keeps it
  // on the heap, where an unwiped copy would end up in freed memory.
  const std::string password = "pw-MARKER-5c1e9a77-login";
  // One round for each cipher: level 0 logs in with triple-DES, level 3 with AES.
  for (int level : zr::testing::Rows({0, 3})) {
    SCOPED_TRACE(level);
    StartDevice(Users("alice", password, level));
    ScanSessionHandle h = ConnectHttp();
    // Only this thread is watched: the simulated device decrypts the password on its own threads.
    const std::vector<std::string> secrets = {password};
    // Set up after the device and the connection, so that it covers just the login and the logout.
    zr::testing::FreedSecretWatch watch(secrets);
    EXPECT_EQ(Login(h, "alice", password.c_str()), ZRSCN_SUCCESS);
    EXPECT_EQ(ZRSCNLogout(h), ZRSCN_SUCCESS);
    EXPECT_EQ(watch.Found(), std::vector<size_t>{}) << "the password was freed unwiped";
  }
}

TEST_F(DeviceTest, AesLoginIsDecryptedByTheDevice) {
  StartDevice(Users("bob", "another password", 3));
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(Login(h, "bob", "another password"), ZRSCN_SUCCESS);
  // The refusal shows that the device really compares the deciphered text; without it the success
  // above would prove little.
  EXPECT_EQ(Login(h, "bob", "wrong"), ZRSCN_INVALID_USER_ERROR);
  ExpectNoViolations();
}

// Logs in with a name and a password of exactly the greatest length, then goes one character over
// with each of them, and finally tries an empty password and a null name.
TEST_F(DeviceTest, LoginLimitsAreCheckedBeforeAnythingIsSent) {
  const std::string longest_user(1926, 'u');
  const std::string longest_password(383, 'p');
  StartDevice(R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "users": [{"name": ")" + longest_user +
              R"(", "password": ")" + longest_password + R"("}]}})");
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(Login(h, longest_user, longest_password.c_str()), ZRSCN_SUCCESS);
  // The count after the accepted login is the baseline for all the refusals that follow.
  const size_t sent = device_->Requests().size();
  EXPECT_EQ(Login(h, longest_user + "u", longest_password.c_str()), ZRSCN_INVALID_USER_ERROR);
  // A name of 1927 characters is refused before any request at all, even the one for the status.
  EXPECT_EQ(device_->Requests().size(), sent);
  EXPECT_EQ(Login(h, longest_user, (longest_password + "p").c_str()), ZRSCN_INVALID_USER_ERROR);
  EXPECT_EQ(Login(h, longest_user, ""), ZRSCN_INVALID_USER_ERROR) << "an empty password cannot be enciphered";
  LoginReq no_user{nullptr, nullptr, 0};
  EXPECT_EQ(ZRSCNLogin(h, &no_user), ZRSCN_INVALID_USER_ERROR);
  // The other refusals may come after a status request, so the count is not fixed here. What
  // matters is that no login_system request follows the accepted one.
  for (size_t i = sent; i < device_->Requests().size(); ++i) {
    EXPECT_EQ(device_->Requests()[i].operation, "get_authentication_status") << "only the status was asked";
  }
}

TEST_F(DeviceTest, LoginWithoutPasswordSendsNone) {
  StartDevice(Users("guest", ""));
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(Login(h, "guest", nullptr), ZRSCN_SUCCESS);
  const auto requests = device_->Requests();
  ASSERT_EQ(requests.size(), 1u) << "no status request without a password";
  EXPECT_EQ(requests[0].operation, "login_system");
  // The word must not occur anywhere in the body, so an empty password element would fail as well.
  EXPECT_EQ(requests[0].body.find("password"), std::string::npos);
}

// Calls several operations before and after the logout, then goes through all recorded requests
// and sorts them by service: those to scan_operation must carry the token, the others no security
// header.
TEST_F(DeviceTest, UserTokenGoesOnlyToTheScanService) {
  StartDevice(Users("alice", "pw"));
  ScanSessionHandle h = ConnectHttp();
  ASSERT_EQ(Login(h, "alice", "pw"), ZRSCN_SUCCESS);
  ScanCapability capability;
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  int memory = 0;
  ASSERT_EQ(ZRSCNGetMemorySize(h, &memory), ZRSCN_SUCCESS);
  ASSERT_EQ(ZRSCNLogout(h), ZRSCN_SUCCESS);
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  std::string token;
  for (const auto& request : zr::testing::Rows(device_->Requests())) {
    SCOPED_TRACE(request.operation);
    if (request.service == "scan_operation") {
      EXPECT_TRUE(request.has_security_header);
      EXPECT_FALSE(request.user_token.empty());
      // The first token seen is kept, and every later one is compared with it.
      token = token.empty() ? request.user_token : token;
      EXPECT_EQ(request.user_token, token) << "the same token, also after the logout";
    } else {
      EXPECT_FALSE(request.has_security_header);
    }
  }
  // Without this the test would pass even if no request to the scan service had been recorded,
  // because the loop would then have compared nothing.
  EXPECT_FALSE(token.empty());
}

// The injected answer reports SUCCESS but brings no token. The login must count as failed, and
// later requests must go out without the header instead of with an empty token.
TEST_F(DeviceTest, LoginAnsweredWithoutTokenIsNotUsable) {
  StartDevice(
      R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "users": [{"name": "u", "password": ""}]},
                  "faults": [{"operation": "login_system", "result": "SUCCESS"}]})");
  ScanSessionHandle h = ConnectHttp();
  EXPECT_EQ(Login(h, "u", nullptr), ZRSCN_UNKNOWN_ERROR);
  ScanCapability capability;
  // The result is left unchecked because only the request as the device recorded it is of
  // interest.
  ZRSCNGetCapability(h, &capability);  // the device refuses it without a token
  EXPECT_EQ(device_->Requests().back().operation, "get_capability");
  EXPECT_FALSE(device_->Requests().back().has_security_header);
}

TEST_F(DeviceTest, EveryAuthenticationResultTextHasItsCode) {
  // Several texts share a code, and texts without a code of their own end as the unknown error.
  // The last row shows that the comparison respects case: "Success" is not taken for "SUCCESS".
  const std::pair<const char*, int> cases[] = {
      {"INVALID_PASSWORD_OR_USERID_ERROR", ZRSCN_INVALID_USER_ERROR},
      {"INVALID_USERID_ERROR", ZRSCN_INVALID_USER_ERROR},
      {"INVALID_PASSWORD_ERROR", ZRSCN_INVALID_USER_ERROR},
      {"INVALID_AUTHENTICATION_TYPE_ERROR", ZRSCN_INVALID_AUTHENTICATION_TYPE_ERROR},
      {"OUT_OF_LOGIN_SESSION_ERROR", ZRSCN_INVALID_SESSION_ERROR},
      {"PASSWORD_POLICY_ERROR", ZRSCN_PASSWORD_POLICY_ERROR},
      {"PASSWORD_EXPIRED_ERROR", ZRSCN_PASSWORD_EXPIRED_ERROR},
      {"INTERNAL_ERROR", ZRSCN_INTERNAL_ERROR},
      {"INVALID_TOKEN_ERROR", ZRSCN_INVALID_TOKEN_ERROR},
      {"DOMAIN_NAME_ERROR", ZRSCN_DOMAIN_NAME_ERROR},
      {"KERBEROS_SKEW_ERROR", ZRSCN_KERBEROS_SKEW_ERROR},
      {"DEEP_SLEEP_NOW_ERROR", ZRSCN_DEEP_SLEEP_NOW_ERROR},
      {"NOT_SUPPORTED_ERROR", ZRSCN_UNKNOWN_ERROR},
      {"ACCOUNT_LOCKOUT_ERROR", ZRSCN_UNKNOWN_ERROR},
      {"Success", ZRSCN_UNKNOWN_ERROR},
  };
  std::string faults;
  for (const auto& i_row : zr::testing::Steps(cases)) {
    // The row's distance from the start of the array is its index. This works only while Steps
    // hands out the array's own elements and not copies.
    const size_t i = static_cast<size_t>(&i_row - std::data(cases));
    // Row i skips i logins, so the first login gets the first text, the second login the second,
    // and so on. The loop that logs in must keep the order of the table.
    faults += std::string(i == 0 ? "" : ",") + R"({"operation": "login_system", "skip": )" +
              std::to_string(i) + R"(, "result": ")" + cases[i].first + R"("})";
  }
  StartDevice(R"({"faults": [)" + faults + "]}");
  ScanSessionHandle h = ConnectHttp();
  for (const auto& [text, code] : zr::testing::Rows(cases)) {
    // Logging in without a password sends the login request alone, so each round uses up exactly
    // one fault.
    EXPECT_EQ(Login(h, "u", nullptr), code) << text;
  }
  // The authentication status answers only "SUCCESS" and deep sleep on its own; the rest is 10001.
  StartDevice(R"({"faults": [{"operation": "get_authentication_status", "result": "INVALID_TOKEN_ERROR"}]})");
  h = ConnectHttp();
  int mode = 0;
  // The same text gives a login its own token error, but the status query reports it as the
  // internal error.
  EXPECT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_INTERNAL_ERROR);
  // The variable started at 0, which is a valid mode, so the call itself must have set it to -1.
  EXPECT_EQ(mode, -1);
}

// A session request that carries a user name triggers a login before the session is opened. The
// bad password has to stop it there, and the same handle must then work with the right one.
TEST_F(DeviceTest, OpenSessionLogsInFirstWhenAsked) {
  StartDevice(Users("carol", "pw"));
  ScanSessionHandle h = ConnectHttp();
  OpenSessionReq open;
  // Fills in the defaults first; the three fields that ask for the login are set on top of them.
  openSessionReqInit(&open);
  open.userName = const_cast<char*>("carol");
  open.password = const_cast<char*>("bad");
  open.authMode = 0;
  EXPECT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_INVALID_USER_ERROR);
  EXPECT_EQ(Operations().back(), "login_system") << "no session without the login";
  open.password = const_cast<char*>("pw");
  EXPECT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
  EXPECT_EQ(Operations().back(), "open_session");
  ExpectNoViolations();
}

}  // namespace
}  // namespace orameksulve::testing
