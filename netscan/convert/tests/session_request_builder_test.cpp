/*
 * Builds login and open-session requests from the API's C records and compares their XML. The
 * login helper follows the life of a LoginTexts: it is filled by the builder, stays alive while
 * the request is written and is destroyed afterwards. The open-session helper does the same with a
 * ScanConfigurationSet, which ends with its scope. Input that cannot be used makes the builders
 * leave elements out, not fail.
 */
#include "netscan/convert/session_request_builder.h"

#include <gtest/gtest.h>

#include "soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::SoapXml;

std::string Login(const char* content) {
  return std::string("<zrauth:login_systemRequest>") + content + "</zrauth:login_systemRequest>";
}

// Writes the XML before destroying the texts, since the request was built on them; the string
// returned is independent of both.
std::string BuildLogin(LoginReq record) {
  LoginTexts texts;
  _zrscn__zrauth__login__systemRequest request;
  EXPECT_TRUE(BuildLoginRequest(texts, record, request));
  SoapXml xml;
  const std::string written = xml.Write(request, "zrauth:login_systemRequest");
  DestroyLoginTexts(texts);
  return written;
}

// Method 0 is local and 1 is network authentication. A null password sends no element, while an
// empty one sends an empty element. The userid element is written even for a null user. With an
// unknown method, -1 or 2, neither the user nor the password is sent, and only an empty userid
// remains.
TEST(LoginBuild, ModeSelectsTheMethodAndNullPasswordIsLeftOut) {
  char user[] = "alice";
  char password[] = "c2VjcmV0";
  char empty[] = "";
  struct Case {
    LoginReq record;
    std::string expected;
  };
  for (const Case& c : zr::testing::Rows({
           Case{{user, nullptr, 1},
                Login("<zrauth:userid>alice</zrauth:userid>"
                      "<zrauth:authentication_method>NETWORK_AUTHENTICATION</zrauth:authentication_method>")},
           Case{{user, password, 0},
                Login("<zrauth:userid>alice</zrauth:userid><zrauth:password>c2VjcmV0</zrauth:password>"
                      "<zrauth:authentication_method>LOCAL_AUTHENTICATION</zrauth:authentication_method>")},
           Case{{user, empty, 0},
                Login("<zrauth:userid>alice</zrauth:userid><zrauth:password/>"
                      "<zrauth:authentication_method>LOCAL_AUTHENTICATION</zrauth:authentication_method>")},
           Case{{nullptr, nullptr, 0},
                Login("<zrauth:userid/>"
                      "<zrauth:authentication_method>LOCAL_AUTHENTICATION</zrauth:authentication_method>")},
           Case{{user, password, -1}, Login("<zrauth:userid/>")},
           Case{{user, password, 2}, Login("<zrauth:userid/>")},
       })) {
    EXPECT_EQ(BuildLogin(c.record), c.expected) << "mode " << c.record.authType;
  }
}

TEST(LoginBuild, SessionLoginTakesTheOpenSessionFields) {
  char user[] = "bob";
  char password[] = "pw";
  // The last three members are the user, the password and the method, where 1 again selects
  // network authentication. The host type and screen in front do not show up in the login request.
  OpenSessionReq record{1, 2, nullptr, user, password, 1};
  LoginTexts texts;
  _zrscn__zrauth__login__systemRequest request;
  EXPECT_TRUE(BuildSessionLoginRequest(texts, record, request));
  SoapXml xml;
  EXPECT_EQ(xml.Write(request, "zrauth:login_systemRequest"),
            Login("<zrauth:userid>bob</zrauth:userid><zrauth:password>pw</zrauth:password>"
                  "<zrauth:authentication_method>NETWORK_AUTHENTICATION</zrauth:authentication_method>"));
  DestroyLoginTexts(texts);
  // Destroying must empty the strings themselves, so that the password does not linger in a
  // LoginTexts that is still in scope.
  EXPECT_TRUE(texts.password.empty());
  EXPECT_TRUE(texts.authentication_method.empty());
}

std::string BuildOpenSession(const OpenSessionReq& record) {
  ScanConfigurationSet set;
  _zrscn__open__sessionRequest request;
  EXPECT_TRUE(BuildOpenSessionRequest(request, set, record));
  SoapXml xml;
  return xml.Write(request, "zrscn:open_sessionRequest");
}

// Host types count from 0 and screens from 1, so type 0 is ACCOUNT_CODE but screen 0 sends
// nothing. The two are judged separately: type 2 is unknown and drops the information block, yet
// screen 2 is still sent as SEND. A known type without a text drops the block as well.
TEST(OpenSessionBuild, HostInformationNeedsAKnownTypeAndATextAndScreenAKnownCode) {
  char code[] = "4711";
  struct Case {
    OpenSessionReq record;
    const char* expected;
  };
  for (const Case& c : zr::testing::Rows({
           Case{{0, 1, code, nullptr, nullptr, -1},
                "<zrscn:information><zrscn:type>ACCOUNT_CODE</zrscn:type><zrscn:data>4711</zrscn:data>"
                "</zrscn:information><zrscn:device_screen>STATUS</zrscn:device_screen>"},
           Case{{1, 3, code, nullptr, nullptr, -1},
                "<zrscn:information><zrscn:type>SCAN_SERVER_CODE</zrscn:type><zrscn:data>4711</zrscn:data>"
                "</zrscn:information><zrscn:device_screen>FIERY</zrscn:device_screen>"},
           Case{{1, 0, nullptr, nullptr, nullptr, -1}, ""},
           Case{{-1, 4, code, nullptr, nullptr, -1}, ""},
           Case{{2, 2, code, nullptr, nullptr, -1}, "<zrscn:device_screen>SEND</zrscn:device_screen>"},
       })) {
    EXPECT_EQ(BuildOpenSession(c.record),
              std::string("<zrscn:open_sessionRequest>") + c.expected + "</zrscn:open_sessionRequest>")
        << "type " << c.record.hostInformationType << ", screen " << c.record.deviceScreen;
  }
}

}  // namespace
}  // namespace zr::netscan
