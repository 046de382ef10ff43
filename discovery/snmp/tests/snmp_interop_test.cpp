// The SNMP manager against Debian's snmpd in the test's own network namespace; every value is
// compared with what net-snmp's own tools read from the same agent.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <thread>

#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_request.h"
#include "discovery/snmp/tests/snmp_test_support.h"
#include "installer/common/debug_log.h"
#include "platform/debug/debug_output.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/netns/netns.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/snmp_peers/snmpd_instance.h"

namespace zr::discovery {
namespace {

using zr::testing::SnmpdInstance;
using zr::testing::SnmpUser;

// Waits of two seconds take half a second here: snmpd answers in milliseconds.
const bool kScaled = setenv("ZR_TIME_SCALE", "0.25", 0) == 0;

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
// GETNEXT from sysName.0 lands on this object, the next one in the agent's tree. Both GETNEXT
// checks rely on that.
constexpr const char* kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* kSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char* kSysServices = "1.3.6.1.2.1.1.7.0";

// A tool's "-Oqvx" output ("\"70 72 \"" or a number) as upper-case hex without blanks or quotes.
std::string Squeeze(const std::string& text) {
  // Only hex digits survive, so "\"70 72 \"" becomes "7072" and a decimal number keeps its digits.
  // A minus sign, blanks and line ends are lost, which is why both sides of a number comparison go
  // through here.
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

// Gives the same form as Squeeze, so bytes from the manager can be compared directly with a tool's
// output. The three-byte buffer holds two digits and the terminator.
std::string HexUpper(const uint8_t* data, size_t length) {
  std::string out;
  char part[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(part, sizeof(part), "%02X", data[i]);
    out += part;
  }
  return out;
}

std::string ToolTarget(const std::string& address) {
  return address.find(':') != std::string::npos ? "udp6:[" + address + "]" : address;
}

// Gives each test its own agent and a way to ask net-snmp's tools for the expected value. The
// expected values come from the running agent, so the tests hold no copy of its configuration.
class SnmpdInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // setenv also returns 0 when the variable exists already, and then keeps the existing value. A
    // scale set from outside therefore wins over 0.25.
    ASSERT_TRUE(kScaled);
    if (!std::filesystem::exists("/usr/sbin/snmpd") || !std::filesystem::exists("/usr/bin/snmpget")) {
      GTEST_SKIP() << "snmpd and the snmp tools are not installed";
    }
    // The namespace has to be entered before the agent is started, because a child process
    // inherits the namespace its parent is in at that moment. The tools run later from this same
    // process and so reach the same loopback addresses.
    ZR_ENTER_NETNS_OR_SKIP();
    snmpd_ = std::make_unique<SnmpdInstance>(root_.path() / "snmpd");
    ASSERT_TRUE(snmpd_->ready()) << snmpd_->why();
  }

  // A tool's value of `oid` ("-Oqvx", hex for strings).
  std::string ToolValue(const std::string& tool, std::vector<std::string> args, const std::string& address,
                        const char* oid) {
    args.insert(args.end(), {"-Oqvx", ToolTarget(address), oid});
    const zr::testing::ProgramRun run =
        zr::testing::RunProgram(SnmpdInstance::kToolRunner, snmpd_->ToolCommand(tool, args));
    // A failed tool run is recorded here with its output but does not end the test, so the
    // caller's comparison still runs on whatever digits the output held.
    EXPECT_EQ(run.exit_code, 0) << tool << " " << run.output;
    return Squeeze(run.output);
  }

  // Declared before snmpd_ and therefore destroyed after it: the agent's directory lies below this
  // root and has to outlast the instance.
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<SnmpdInstance> snmpd_;
};

// Runs GET, GETNEXT and SET over IPv4 and IPv6 against one agent. Strings are compared as hex of
// their bytes, so text outside ASCII does not depend on how a tool prints it.
TEST_F(SnmpdInterop, V1GetGetNextAndSetAgreeWithNetSnmpOnBothFamilies) {
  for (const std::string address : zr::testing::Rows({"127.0.0.1", "::1"})) {
    SCOPED_TRACE(address);
    QvSNMP manager;
    for (const char* oid : zr::testing::Rows({kSysName, kSysLocation})) {
      uint8_t value[256] = {};
      int type = 0;
      const int length = manager.GetInformationByStr(oid, address.c_str(), value, sizeof(value), &type, 2, "", nullptr);
      ASSERT_GT(length, 0) << oid;
      EXPECT_EQ(type, kBerOctetString);
      EXPECT_EQ(value[length], 0) << "a zero byte follows the value";
      EXPECT_EQ(HexUpper(value, static_cast<size_t>(length)),
                ToolValue("snmpget", {"-v1", "-c", "public"}, address, oid));
    }
    uint8_t services[16] = {};
    int type = 0;
    const int length =
        manager.GetInformationByStr(kSysServices, address.c_str(), services, sizeof(services), &type, 2, "public", nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(type, kBerInteger);
    // The manager hands back the raw BER content bytes of the integer, while the tool prints a
    // decimal number. The bytes are put into a binding so that SnmpValueToText can convert them: a
    // single byte 0x48 would become "72".
    VARBIND as_binding{};
    as_binding.value_tag = kBerInteger;
    as_binding.value_length = static_cast<uint8_t>(length);
    std::memcpy(as_binding.value, services, static_cast<size_t>(length));
    EXPECT_EQ(Squeeze(SnmpValueToText(as_binding)),
              ToolValue("snmpget", {"-v1", "-c", "public"}, address, kSysServices));

    SNMPRESULT next{};
    // The fill pattern makes untouched bytes visible: the check on unused below holds only if the
    // manager leaves them alone instead of clearing the whole record.
    std::memset(&next, 0xEE, sizeof(next));
    const int next_length =
        manager.GetInformation1(kSysName, address.c_str(), &next, 2, nullptr, nullptr, kPduGetNextRequest);
    ASSERT_GT(next_length, 0);
    OidArea location;
    EncodeOidText(kSysLocation, location);
    // Compares the content bytes alone, without tag and length. A GETNEXT answer names the object
    // that was found, so this must be sysLocation although sysName was asked for.
    EXPECT_EQ(HexUpper(next.oid, next.oid_length), HexUpper(location.content, location.length));
    EXPECT_EQ(HexUpper(next.value, next.value_length),
              ToolValue("snmpgetnext", {"-v1", "-c", "public"}, address, kSysName));
    EXPECT_EQ(std::string(next.address), address);
    EXPECT_EQ(next.unused[0], 0xEE) << "bytes 4278 and 4279 of a caller's record are not written";

    // The address is part of the text, so the IPv6 pass cannot succeed on the value the IPv4 pass
    // left behind. The two bytes c3 bc are one UTF-8 letter, which makes the byte count differ
    // from the letter count.
    const std::string contact = "ops \xc3\xbc@" + address;
    std::vector<uint8_t> set_value(contact.begin(), contact.end());
    int set_type = kBerOctetString;
    EXPECT_EQ(manager.SetInformationByStr(kSysContact, address.c_str(), set_value.data(),
                                          static_cast<int>(set_value.size()), &set_type, 2, "private"),
              static_cast<int>(contact.size()));
    EXPECT_EQ(set_type, kBerOctetString);
    // Reading the value back with net-snmp shows that the agent stored the bytes; the manager's
    // return value alone would not prove it.
    EXPECT_EQ(ToolValue("snmpget", {"-v1", "-c", "public"}, address, kSysContact),
              HexUpper(reinterpret_cast<const uint8_t*>(contact.data()), contact.size()));
  }
}

// Goes through the agent's users, and the security level follows from which algorithm names a user
// has: no names means neither authentication nor privacy. The tool gets the same user through
// V3Arguments, so both sides ask with equal rights.
TEST_F(SnmpdInterop, V3GetAndGetNextAgreeWithNetSnmpAtEveryLevel) {
  for (const SnmpUser& user : zr::testing::Rows(SnmpdInstance::Users())) {
    for (const std::string address : zr::testing::Rows({"127.0.0.1", "::1"})) {
      SCOPED_TRACE(user.name + " " + address);
      QvSNMP manager;
      SnmpV3Request request;
      // The request takes bare pointers to text. The user row and auth_text must therefore stay
      // alive until the last RunSnmpV3Request below has returned.
      request.user = user.name.c_str();
      request.password = user.password.c_str();
      request.auth = !user.auth.empty();
      request.priv = !user.priv.empty();
      const std::string auth_text = user.auth == "SHA" ? "sha1" : user.auth;  // texts match without case
      request.auth_algorithm = auth_text.c_str();
      request.priv_algorithm = user.priv.c_str();
      request.oid_text = kSysName;
      VARBIND first{};
      ASSERT_GT(RunSnmpV3Request(manager, address.c_str(), nullptr, 2, request, &first), 0);
      const std::vector<std::string> v3 = SnmpdInstance::V3Arguments(user);
      EXPECT_EQ(HexUpper(first.value, first.value_length), ToolValue("snmpget", v3, address, kSysName));

      // The request and the binding are used again with only the PDU type changed. A binding left
      // over from the GET would still name sysName and fail the OID comparison.
      request.pdu_type = kPduGetNextRequest;
      ASSERT_GT(RunSnmpV3Request(manager, address.c_str(), nullptr, 2, request, &first), 0);
      OidArea location;
      EncodeOidText(kSysLocation, location);
      EXPECT_EQ(HexUpper(first.oid, first.oid_length), HexUpper(location.content, location.length));
      EXPECT_EQ(HexUpper(first.value, first.value_length), ToolValue("snmpgetnext", v3, address, kSysName));
    }
  }
}

// A refused login must give 0 and leave the caller's binding without a value.
TEST_F(SnmpdInterop, WrongPasswordsUnknownUsersAndShortPasswordsGetNothing) {
  // The rows are a wrong password without and with privacy, a user the agent does not know, and a
  // password of seven characters, one below the eight that SNMPv3's user-based security asks for.
  const struct {
    const char* user;
    const char* password;
    const char* auth;
    const char* priv;
  } cases[] = {
      {"md5user", "not-the-password", "MD5", nullptr},
      {"shaaes", "not-the-password", "SHA1", "AES"},
      {"nobody", "whatever-password", "MD5", "DES"},
      {"md5user", "md5pass", "MD5", nullptr},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    QvSNMP manager;
    SnmpV3Request request;
    request.user = c.user;
    request.password = c.password;
    request.auth = true;
    request.priv = c.priv != nullptr;
    request.auth_algorithm = c.auth;
    request.priv_algorithm = c.priv;
    request.oid_text = kSysName;
    VARBIND first{};
    // The wait is one second here instead of two, about a quarter of a second at the 0.25 scale.
    EXPECT_EQ(RunSnmpV3Request(manager, "127.0.0.1", nullptr, 1, request, &first), 0) << c.user << " " << c.password;
    EXPECT_EQ(first.value_length, 0);
  }
}

// Two users with different algorithms send at the same time. Mixed-up keys, message IDs or answers
// would show as a missing or wrong value, and so as a count below four.
TEST_F(SnmpdInterop, TwoThreadsSendV3RequestsAtOnce) {
  const std::string expected = ToolValue("snmpget", {"-v1", "-c", "public"}, "127.0.0.1", kSysName);
  // The worker only counts, and the checks follow in the main thread. Each thread has its own
  // counter, which is read after join, so no atomic is needed.
  auto worker = [&](const SnmpUser& user, int* successes) {
    for (int i = 0; i < 4; ++i) {
      // Manager, request and binding are new in each pass, so the threads share nothing through
      // these objects; what they can still disturb is state kept outside them.
      QvSNMP manager;
      SnmpV3Request request;
      request.user = user.name.c_str();
      request.password = user.password.c_str();
      request.auth = true;
      request.priv = true;
      request.auth_algorithm = user.auth == "SHA" ? "SHA1" : "MD5";
      request.priv_algorithm = user.priv.c_str();
      request.oid_text = kSysName;
      VARBIND first{};
      if (RunSnmpV3Request(manager, "127.0.0.1", nullptr, 2, request, &first) > 0 &&
          HexUpper(first.value, first.value_length) == expected) {
        ++*successes;
      }
    }
  };
  // Both iterators must come from one container that outlives them. The const reference ensures
  // this even if Users() returns by value.
  const auto& users = SnmpdInstance::Users();
  const auto md5des = std::find_if(users.begin(), users.end(), [](const SnmpUser& u) { return u.name == "md5des"; });
  const auto shaaes = std::find_if(users.begin(), users.end(), [](const SnmpUser& u) { return u.name == "shaaes"; });
  int a = 0;
  int b = 0;
  // std::thread copies the user, so the text pointers in the worker's requests point into that
  // thread's own copy.
  std::thread first(worker, *md5des, &a);
  std::thread second(worker, *shaaes, &b);
  first.join();
  second.join();
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 4);
}

// Sends one v1 and one v3 request with logging on, then searches the captured lines for the
// community, the password and the key derived from it, as text and as hex.
TEST_F(SnmpdInterop, TheDebugLogHoldsNoCommunityPasswordOrKey) {
  installer::ResetDebugLog();
  installer::InitDebugLog(u"deployer", 1, installer::DebugLogFlavor::kDevprobe);
  ASSERT_TRUE(installer::DebugLogEnabled());
  // The capture has to exist before the first request, otherwise the lines of that request would
  // be missing from the search.
  DebugCapture capture;
  QvSNMP manager;
  uint8_t value[256];
  int type = 0;
  ASSERT_GT(manager.GetInformationByStr(kSysName, "127.0.0.1", value, sizeof(value), &type, 2, "private", nullptr), 0);
  const SnmpUser user = SnmpdInstance::Users().back();  // SHA and AES
  SnmpV3Request request;
  request.user = user.name.c_str();
  request.password = user.password.c_str();
  request.auth = true;
  request.priv = true;
  request.auth_algorithm = "SHA1";
  request.priv_algorithm = "AES";
  request.oid_text = kSysName;
  VARBIND first{};
  // Receives the agent's engine ID, without which the key could not be derived again below.
  SnmpEngineData engine;
  ASSERT_GT(RunSnmpV3Request(manager, "127.0.0.1", nullptr, 2, request, &first, &engine), 0);
  installer::ResetDebugLog();

  // The key depends on both the password and the engine ID, so it is known only after the
  // exchange. With SHA-1 it is 20 bytes long.
  const auto key = LocalizeKeySha1(test::Text(user.password), engine.engine_id);
  ASSERT_TRUE(key.has_value());
  const std::string secrets[] = {"private", user.password};
  std::string log;
  for (const std::string& line : capture.Lines()) {
    // Lines are joined without a separator, so a secret split over two lines is found as well.
    log += line;
  }
  // Without this check an empty log would pass all the searches below.
  ASSERT_NE(log.find("SNMP_MSG"), std::string::npos) << "the log was on";
  // Gives the three ways a dump may print bytes: "private" starts as "70 72 69 " in the spaced
  // form and as "707269" in the compact ones, which differ only in the case of the letters a to f.
  auto hex_forms = [](const uint8_t* data, size_t length) {
    std::string spaced;
    for (size_t i = 0; i < length; ++i) {
      char part[4];
      std::snprintf(part, sizeof(part), "%02x ", data[i]);
      spaced += part;
    }
    std::string upper = HexUpper(data, length);
    std::string lower = upper;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
    return std::vector<std::string>{spaced, upper, lower};
  };
  for (const std::string& secret : zr::testing::Rows(secrets)) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const std::string& form : hex_forms(reinterpret_cast<const uint8_t*>(secret.data()), secret.size())) {
      EXPECT_EQ(log.find(form), std::string::npos) << form;
    }
  }
  for (const std::string& form : hex_forms(key->data(), static_cast<size_t>(key->length()))) {
    // The first 24 characters stand for 8 bytes in the spaced form and 12 in the compact ones. A
    // dump that shortens the key or breaks the line after 16 bytes is still caught.
    EXPECT_EQ(log.find(form.substr(0, 24)), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace zr::discovery
