// The manager's single requests against a scripted responder: the answers snmpd never sends.
#include "discovery/snmp/qvsnmp.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_request.h"
#include "discovery/snmp/tests/snmp_test_support.h"
#include "platform/clock/clock.h"
#include "testing/netns/netns.h"
#include "testing/rows/table_rows.h"
#include "testing/snmp_peers/scripted_responder.h"

namespace zr::discovery {
namespace {

using test::Hex;
using zr::testing::ScriptedDatagram;
using zr::testing::ScriptedResponder;
using zr::testing::ScriptedStep;

// Two-second waits take one second: the silent cases stay short, and an answering responder thread
// still has its time on a loaded machine under the sanitizers (at 200 ms it sometimes had not).
const bool kScaled = setenv("ZR_TIME_SCALE", "0.5", 0) == 0;

using Bytes = std::vector<uint8_t>;

// A GetResponse with `value` as OCTET STRING for sysName.0, request-id `id`, outer length as given.
Bytes V1Answer(const std::string& value, int id = 1, bool long_outer = false) {
  // The message is put together from the inside out with one-byte lengths. The outer length comes
  // to 38 plus the value's size, so values up to 89 bytes keep it below 128, where the short form
  // ends.
  Bytes binding = Hex("06 08 2b 06 01 02 01 01 05 00");
  binding.push_back(kBerOctetString);
  binding.push_back(static_cast<uint8_t>(value.size()));
  binding.insert(binding.end(), value.begin(), value.end());
  Bytes list = {0x30, static_cast<uint8_t>(binding.size())};
  list.insert(list.end(), binding.begin(), binding.end());
  Bytes pdu_content = {0x02, 0x01, static_cast<uint8_t>(id), 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
                       static_cast<uint8_t>(list.size())};
  pdu_content.insert(pdu_content.end(), list.begin(), list.end());
  // Version 0, which is SNMPv1, followed by the community "public".
  Bytes message = Hex("02 01 00 04 06 70 75 62 6c 69 63");
  message.push_back(kPduGetResponse);
  message.push_back(static_cast<uint8_t>(pdu_content.size()));
  message.insert(message.end(), pdu_content.begin(), pdu_content.end());
  Bytes out = {0x30};
  // With the value "printer" the outer length is 45, written here as 82 00 2d instead of 2d. BER
  // allows the longer form, so a reader must accept it.
  if (long_outer) {
    out.insert(out.end(), {0x82, 0x00});
  }
  out.push_back(static_cast<uint8_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

// The lambda holds its own copy of the bytes and ignores the request, so the same answer goes out
// whatever was asked.
ScriptedDatagram Send(Bytes bytes, std::string from = "", int port = 161) {
  return ScriptedDatagram{[bytes](const Bytes&) { return bytes; }, std::move(from), port};
}

class ManagerAgainstResponder : public ::testing::Test {
 protected:
  // The assertion fails if the time scale could not be set, since the waits would then run at full
  // length. The network namespace gives the test its own loopback, where it can use port 161 and
  // further 127.0.0.x addresses.
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ZR_ENTER_NETNS_OR_SKIP();
  }
};

// Each row plays its datagrams in answer to one request with a single try. A stray one must
// therefore neither end the wait nor use up the try.
TEST_F(ManagerAgainstResponder, StrayAndDamagedDatagramsAreDroppedAndTheWaitGoesOn) {
  // Two bytes are missing at the end while the lengths inside still count them.
  Bytes truncated = V1Answer("cut");
  truncated.resize(truncated.size() - 2);
  // This one starts with a complete message and is padded with zeros to 3000 bytes, so it is its
  // size that has to get it dropped.
  Bytes oversize = V1Answer("big");
  oversize.resize(3000, 0);
  const struct {
    const char* name;
    ScriptedStep step;
  } cases[] = {
      {"long-form outer length", {Send(V1Answer("printer", 1, true))}},
      {"truncated first", {Send(truncated), Send(V1Answer("printer"))}},
      {"oversize first", {Send(oversize), Send(V1Answer("printer"))}},
      {"wrong request-id first", {Send(V1Answer("wrong-id", 2)), Send(V1Answer("printer"))}},
      {"another address first", {Send(V1Answer("stranger"), "127.0.0.2"), Send(V1Answer("printer"))}},
      {"another port first", {Send(V1Answer("port"), "127.0.0.1", 1161), Send(V1Answer("printer"))}},
      {"garbage first", {Send(Hex("30 03 02 01")), Send(Hex("ff ff")), Send(V1Answer("printer"))}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    ScriptedResponder responder("127.0.0.1", {c.step});
    ASSERT_TRUE(responder.ok());
    QvSNMP manager;
    uint8_t value[64] = {};
    int type = 0;
    // The expected 7 is the length of "printer". The stray values have other lengths ("cut" 3,
    // "port" 4, "stranger" 8), so the count alone already shows if one was taken.
    EXPECT_EQ(manager.GetInformationByStr("1.3.6.1.2.1.1.5.0", "127.0.0.1", value, sizeof(value), &type, 1,
                                          nullptr, nullptr),
              7)
        << c.name;
    EXPECT_STREQ(reinterpret_cast<char*>(value), "printer") << c.name;
  }
}

// A try here is a wait, not a transmission: five tries must last five waits, yet the responder may
// see only one request.
TEST_F(ManagerAgainstResponder, SilenceEndsAfterTheTriesWithoutSendingAgain) {
  ScriptedResponder responder("127.0.0.1", {});
  ASSERT_TRUE(responder.ok());
  QvSNMP manager;
  uint8_t value[16];
  int type = 0;
  const uint64_t start = zr::TickCount64();
  EXPECT_EQ(manager.GetInformationByStr("1.3.6.1.2.1.1.5.0", "127.0.0.1", value, sizeof(value), &type, 5, nullptr,
                                        nullptr),
            0);
  const uint64_t waited = zr::TickCount64() - start;
  EXPECT_GE(waited, 5u * kSnmpWait);
  // The ten extra seconds leave room for a loaded machine; the lower bound is the one that proves
  // the waits took place.
  EXPECT_LT(waited, 5u * kSnmpWait + 10000u);
  EXPECT_EQ(responder.Requests().size(), 1u);
}

TEST_F(ManagerAgainstResponder, ValuesCommunitiesAndFamilies) {
  // One step for each of the two IPv4 requests below; the third request must go to the IPv6
  // responder.
  ScriptedResponder v4("127.0.0.1", {{Send(V1Answer("ten bytes!"))}, {Send(V1Answer("ten bytes!"))}});
  ScriptedResponder v6("::1", {{Send(V1Answer("over six"))}});
  ASSERT_TRUE(v4.ok());
  ASSERT_TRUE(v6.ok());
  QvSNMP manager;
  uint8_t value[16];
  // The filling makes the terminating zero visible: the comparison of 11 characters passes only if
  // a zero was written behind the ten bytes.
  std::memset(value, 0x55, sizeof(value));
  int type = 0;
  EXPECT_EQ(manager.GetInformationByStr("1.3.6.1.2.1.1.5.0", "127.0.0.1", value, sizeof(value), &type, 1, "", nullptr),
            10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 11), std::string("ten bytes!\0", 11));
  EXPECT_EQ(type, kBerOctetString);
  // Value and zero byte do not fit ten bytes: the buffer is left alone, the length still given.
  uint8_t small[10];
  std::memset(small, 0x55, sizeof(small));
  EXPECT_EQ(manager.GetInformationByStr("1.3.6.1.2.1.1.5.0", "127.0.0.1", small, sizeof(small), &type, 1, nullptr,
                                        nullptr),
            10);
  EXPECT_EQ(small[0], 0x55);
  // The first 13 bytes are the outer header (2), the version (3) and the community with its header
  // (8).
  const Bytes request = v4.Requests().at(0);
  EXPECT_EQ(test::ToHex(request.data(), 13), test::Norm("30 26 02 01 00 04 06 70 75 62 6c 69 63"))
      << "an empty community goes out as \"public\"";

  EXPECT_EQ(manager.GetInformationByStr("1.3.6.1.2.1.1.5.0", "::1", value, sizeof(value), &type, 1, nullptr,
                                        nullptr),
            8);
  EXPECT_EQ(v6.Requests().size(), 1u);
  EXPECT_EQ(v4.Requests().size(), 2u) << "an address with ':' goes over IPv6 only";
}

TEST_F(ManagerAgainstResponder, SetEchoAndGetNextFillTheirOutputs) {
  // The answer to the set request: community "private", and a binding whose INTEGER is 48 hex.
  const Bytes set_echo = Hex(
      "30 28 02 01 00 04 07 70 72 69 76 61 74 65 a2 1a 02 01 01 02 01 00 02 01 00 30 0f 30 0d 06 08 2b 06 01 02 01"
      " 01 07 00 02 01 48");
  // The answer to the get-next request: its binding names 1.3.6.1.2.1.1.6.0, the object after the
  // one asked for, with the value "room".
  const Bytes next = Hex(
      "30 2a 02 01 00 04 06 70 75 62 6c 69 63 a2 1d 02 01 01 02 01 00 02 01 00 30 12 30 10 06 08 2b 06 01 02 01 01"
      " 06 00 04 04 72 6f 6f 6d");
  ScriptedResponder responder("127.0.0.1", {{Send(set_echo)}, {Send(next)}});
  ASSERT_TRUE(responder.ok());
  QvSNMP manager;
  // The buffer serves as input and output. The 72 sent equals the 48 hex echoed, so the value must
  // be unchanged afterwards.
  uint8_t value[1] = {72};
  int type = kBerInteger;
  EXPECT_EQ(manager.SetInformationByStr("1.3.6.1.2.1.1.7.0", "127.0.0.1", value, 1, &type, 1, "private"), 1);
  EXPECT_EQ(type, kBerInteger);
  EXPECT_EQ(value[0], 0x48);
  // The PDU type follows the outer header (2), the version (3) and the community with its header
  // (2 + 7 for "private"), hence index 14. With "public" below it is one less, 13.
  EXPECT_EQ(responder.Requests().at(0)[14], kPduSetRequest);

  SNMPRESULT result{};
  EXPECT_EQ(manager.GetInformation1("1.3.6.1.2.1.1.5.0", "127.0.0.1", &result, 1, nullptr, nullptr,
                                    kPduGetNextRequest),
            4);
  // The result must carry the OID from the answer, ending in 06 00, and not the requested one
  // ending in 05 00. For get-next the returned OID is part of the information.
  EXPECT_EQ(test::ToHex(result.oid, result.oid_length), test::Norm("2b 06 01 02 01 01 06 00"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result.value)), "room");
  EXPECT_EQ(std::string(result.address), "127.0.0.1");
  EXPECT_EQ(responder.Requests().at(1)[13], kPduGetNextRequest);
}

TEST_F(ManagerAgainstResponder, UnresolvableTargetsAndOversizeValuesSendNothing) {
  ScriptedResponder responder("127.0.0.1", {});
  ASSERT_TRUE(responder.ok());
  QvSNMP manager;
  uint8_t value[200] = {};
  int type = kBerOctetString;
  // 127 bytes are one more than a binding entry holds, so the set request is refused before
  // anything is sent.
  EXPECT_EQ(manager.SetInformationByStr("1.3.6.1.2.1.1.4.0", "127.0.0.1", value, 127, &type, 1, "private"), 0);
  // Name lookup runs in real time; a wait for an answer would last all the tries' waits.
  constexpr int kTries = 100;
  const uint64_t start = zr::TickCount64();
  // Names under .invalid are reserved and do not resolve, so the lookup has to fail on any
  // machine.
  EXPECT_EQ(manager.GetInformationByStr("1.3.6", "no-such-host.invalid", value, sizeof(value), &type, kTries,
                                        nullptr, nullptr),
            0);
  // With 100 tries a real wait would be far longer than a slow lookup, so the two cannot be
  // confused.
  EXPECT_LT(zr::TickCount64() - start, kTries * kSnmpWait) << "nothing was sent, so nothing is awaited";
  EXPECT_TRUE(responder.Requests().empty());
}

// A BER element of `tag` around `content`, with a long-form length where needed.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  // The length form follows the size: 100 bytes give 64, 200 give 81 c8 and 300 give 82 01 2c. Two
  // length bytes reach up to 65535, which bounds the content.
  Bytes out = {tag};
  const size_t size = content.size();
  if (size < 0x80) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(size)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What the manager's messages carry: message id 256, and request id 0, sent as 257.
constexpr int kManagerMessageId = 256;
// Response passes this id through the same writer as the manager, which turns 0 into 257, so both
// sides end up with the same id.
constexpr int kManagerRequestId = 0;

// The v3 side of the responder: a Report with the engine, then answers built with the user's keys.
// Answers are built before the exchange: localising the keys takes longer under the sanitizers and
// a loaded machine than the scaled wait for the answer.
struct V3Agent {
  Bytes engine = Hex("80 00 1f 88 04 74 65 73 74");
  std::string password = "agentpassword";

  // Answers a discovery message with an unauthenticated Report, from whose USM fields the manager
  // takes engine ID, boots and time.
  Bytes Report(const Bytes& request) const {
    SNMPV3MSG in;
    // Parse zeroes the authentication parameters in the datagram it reads, so it gets a copy and
    // the request stays as received.
    Bytes copy = request;
    in.Parse(copy.data(), static_cast<int32_t>(copy.size()));
    SNMPV3MSG out;
    // The message id here and the request id below are taken from the request, because the manager
    // drops answers whose ids differ from its own.
    out.msg_id = in.msg_id;
    out.reportable_flag = 0;
    out.SetEngineId(engine.data(), static_cast<int32_t>(engine.size()));
    // Response uses the same boots and time. They belong to the AES initialisation vector, so both
    // sides must work with the same pair.
    out.SetEngineBootsTime(7, 4242);
    out.scoped_pdu.pdu.type = kPduReport;
    out.scoped_pdu.pdu.request_id = in.scoped_pdu.pdu.request_id;
    out.Build();
    return Bytes(out.message.data(), out.message.data() + out.message.length());
  }

  // sysName.0 = "v3 answer" for the given ids, authenticated and encrypted with the user's keys
  // (or neither), the digest changed at `corrupt_at` when given.
  Bytes Response(bool authenticated, int corrupt_at = -1, int msg_id = kManagerMessageId,
                 int request_id = kManagerRequestId) const {
    // Builds the answer with the product's own message class, so keys, encryption and digest come
    // from the same code the manager uses to check them.
    SNMPV3MSG out;
    if (authenticated) {
      out.SetAuthPriv("user", password.c_str(), kAuthSha1, password.c_str(), kPrivAes);
    } else {
      out.SetNoAuthNoPriv("user");
    }
    out.SetEngineId(engine.data(), static_cast<int32_t>(engine.size()));
    out.SetEngineBootsTime(7, 4242);
    out.msg_id = msg_id;
    out.reportable_flag = 0;
    out.scoped_pdu.pdu.type = kPduGetResponse;
    out.scoped_pdu.pdu.request_id = request_id;
    OidArea oid;
    EncodeOidText("1.3.6.1.2.1.1.5.0", oid);
    VARBIND binding;
    // The 9 is the length of "v3 answer" without its terminating zero.
    MakeVarBind(oid, kBerOctetString, 9, reinterpret_cast<const uint8_t*>("v3 answer"), binding);
    out.scoped_pdu.pdu.bindings.assign(1, binding);
    out.Build();
    Bytes bytes(out.message.data(), out.message.data() + out.message.length());
    if (corrupt_at >= 0) {
      // Inside the 12 digest bytes, found by their value.
      const Bytes digest(out.usm.auth_params.data(), out.usm.auth_params.data() + out.usm.auth_params.length());
      // The digest is searched for by value because its offset depends on the lengths of the
      // fields before it. After Build, usm.auth_params holds the same bytes that went into the
      // message.
      auto at = std::search(bytes.begin(), bytes.end(), digest.begin(), digest.end());
      if (at != bytes.end()) {
        // Flipping one bit is sure to change the byte, where writing a fixed value might by chance
        // leave it as it was.
        at[corrupt_at] ^= 0x01;
      }
    }
    return bytes;
  }

  // A noAuthNoPriv answer for sysLocation.0 whose OCTET STRING holds `value`, written out by hand:
  // the product's own records cannot carry a value longer than a binding entry.
  Bytes PlainResponse(const std::string& value) const {
    // Used for both error status and error index, which are 0 in a successful answer.
    const Bytes integer_zero = Hex("02 01 00");
    const Bytes binding = Tlv(0x30, Joined({Hex("06 08 2b 06 01 02 01 01 06 00"),
                                            Tlv(kBerOctetString, Bytes(value.begin(), value.end()))}));
    // The request id is written out as 02 02 01 01, which is 257, the value the manager sends for
    // 0.
    const Bytes pdu = Tlv(kPduGetResponse, Joined({Hex("02 02 01 01"), integer_zero, integer_zero, Tlv(0x30, binding)}));
    const Bytes scoped = Tlv(0x30, Joined({Tlv(kBerOctetString, engine), Tlv(kBerOctetString, {}), pdu}));
    // Boots 7 and time 4242 (10 92 hex) as in Report. Digest and salt are empty strings, as the
    // message is neither authenticated nor encrypted.
    const Bytes usm = Tlv(0x30, Joined({Tlv(kBerOctetString, engine), Hex("02 01 07"), Hex("02 02 10 92"),
                                        Tlv(kBerOctetString, Bytes{'u', 's', 'e', 'r'}), Tlv(kBerOctetString, {}),
                                        Tlv(kBerOctetString, {})}));
    // Message id 256, maximum size 65507, flags 0 and security model 3. The flags leave the
    // reportable bit clear, as in the other answers.
    const Bytes header = Tlv(0x30, Joined({Hex("02 02 01 00"), Hex("02 03 00 ff e3"), Tlv(kBerOctetString, {0x00}),
                                           Hex("02 01 03")}));
    return Tlv(0x30, Joined({Hex("02 01 03"), header, Tlv(kBerOctetString, usm), scoped}));
  }
};

// The request holds pointers into the agent's password, so the agent has to outlive it. The
// lower-case algorithm names also go through the comparison that ignores case.
SnmpV3Request AuthPrivRequest(const V3Agent& agent) {
  SnmpV3Request request;
  request.user = "user";
  request.password = agent.password.c_str();
  request.auth = true;
  request.priv = true;
  request.auth_algorithm = "sha1";
  request.priv_algorithm = "aes";
  request.oid_text = "1.3.6.1.2.1.1.5.0";
  return request;
}

// In each row discovery succeeds and only the second answer varies. A dropped answer must leave
// the wait running, which the rows that end with the good answer show.
TEST_F(ManagerAgainstResponder, V3AnswersThatFailAuthenticationAreDropped) {
  const V3Agent agent;
  // The Report is made on arrival because it repeats ids from the request. It needs no keys, so it
  // is quick enough for the scaled wait.
  auto report = [agent](const Bytes& r) { return agent.Report(r); };
  const Bytes good = agent.Response(true);
  const Bytes bad_digest = agent.Response(true, 5);
  const Bytes unauthenticated = agent.Response(false);
  const Bytes other_message = agent.Response(true, -1, kManagerMessageId + 1);
  // 258 differs from the 257 the manager sends. Digest and encryption are valid, so this answer
  // can be refused only for its request id.
  const Bytes other_request = agent.Response(true, -1, kManagerMessageId, 258);
  const struct {
    const char* name;
    ScriptedStep answer;
    bool expect_value;
  } cases[] = {
      {"good", {Send(good)}, true},
      {"bad digest only", {Send(bad_digest)}, false},
      {"unauthenticated only", {Send(unauthenticated)}, false},
      {"bad digest, then good", {Send(bad_digest), Send(good)}, true},
      {"good from another address", {Send(good, "127.0.0.3")}, false},
      {"another message id only", {Send(other_message)}, false},
      {"another request id only", {Send(other_request)}, false},
      {"another message id, then good", {Send(other_message), Send(good)}, true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // The first step answers the discovery, the second the request itself; the two messages must
    // arrive in that order.
    ScriptedResponder responder("127.0.0.1", {{{report, "", 161}}, c.answer});
    ASSERT_TRUE(responder.ok());
    QvSNMP manager;
    const SnmpV3Request request = AuthPrivRequest(agent);
    VARBIND first{};
    // The single try is for discovery only. The request itself always waits up to
    // kSnmpV3RequestTries times, so the rows without a value take longer.
    const int result = RunSnmpV3Request(manager, "127.0.0.1", nullptr, 1, request, &first);
    EXPECT_EQ(result > 0, c.expect_value) << c.name;
    // A refused answer must leave no trace: the entry was cleared at the start, and its text is
    // then empty.
    EXPECT_EQ(SnmpValueToText(first), c.expect_value ? "v3 answer" : "") << c.name;
    EXPECT_EQ(responder.Requests().size(), 2u) << c.name << ": discovery and request, each sent once";
  }
}

TEST_F(ManagerAgainstResponder, V3ValuesComeWholeOrNotAtAll) {
  // A binding entry holds 126 bytes of value: a longer one (a long sysLocation) would come back
  // cut and pass for the device's.
  const V3Agent agent;
  auto report = [agent](const Bytes& r) { return agent.Report(r); };
  // 126 and 127 lie on either side of the limit. 200 also exceeds 127, the largest length that
  // fits the short form, so it reaches the reader with a long-form length.
  for (const size_t size : zr::testing::Rows({100u, 126u, 127u, 200u})) {
    const std::string value(size, 'L');
    ScriptedResponder responder("127.0.0.1", {{{report, "", 161}}, {Send(agent.PlainResponse(value))}});
    ASSERT_TRUE(responder.ok());
    QvSNMP manager;
    // `auth` stays false, so no password is needed and the hand-written plain answer is
    // acceptable.
    SnmpV3Request request;
    request.user = "user";
    request.oid_text = "1.3.6.1.2.1.1.6.0";
    VARBIND first{};
    const int result = RunSnmpV3Request(manager, "127.0.0.1", nullptr, 1, request, &first);
    const bool fits = size <= static_cast<size_t>(kVarBindValueContent);
    // For 127 and 200 bytes an answer does arrive, but the result must still be 0, the same as for
    // no answer.
    EXPECT_EQ(result > 0, fits) << size;
    EXPECT_EQ(SnmpValueToText(first), fits ? value : "") << size;
  }
}

// The password has 7 characters, one below the minimum. The empty request list shows that the
// check comes before discovery, not just before the authenticated message.
TEST_F(ManagerAgainstResponder, AShortPasswordSendsNothing) {
  ScriptedResponder responder("127.0.0.1", {});
  ASSERT_TRUE(responder.ok());
  QvSNMP manager;
  SnmpV3Request request;
  request.user = "user";
  request.password = "7chars!";
  request.auth = true;
  request.auth_algorithm = "MD5";
  request.oid_text = "1.3.6.1.2.1.1.5.0";
  VARBIND first{};
  EXPECT_EQ(RunSnmpV3Request(manager, "127.0.0.1", nullptr, 1, request, &first), 0);
  EXPECT_TRUE(responder.Requests().empty());
}

// "SHA" and "3DES" show that the whole text is compared: neither a shortened name nor one that
// merely contains a known name is accepted.
TEST(SnmpV3Request, AlgorithmTextsWithoutRegardToCase) {
  EXPECT_EQ(AuthAlgorithmFromText("md5"), kAuthMd5);
  EXPECT_EQ(AuthAlgorithmFromText("Sha1"), kAuthSha1);
  EXPECT_EQ(AuthAlgorithmFromText("SHA"), kAuthNone);
  EXPECT_EQ(AuthAlgorithmFromText(nullptr), kAuthNone);
  EXPECT_EQ(PrivAlgorithmFromText("des"), kPrivDes);
  EXPECT_EQ(PrivAlgorithmFromText("AeS"), kPrivAes);
  EXPECT_EQ(PrivAlgorithmFromText("3DES"), kPrivNone);
}

}  // namespace
}  // namespace zr::discovery
