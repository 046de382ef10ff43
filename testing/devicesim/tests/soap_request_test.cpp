// The rules a request must keep, checked over plain HTTP as the client library would send it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "netscan/schema/schema_namespaces.h"

#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// Compares the rule name exactly and looks through all recorded violations, so a request may have
// broken other rules too.
bool HasViolation(const SimulatedDevice& device, const std::string& rule) {
  for (const Violation& violation : device.Violations()) {
    if (violation.rule == rule)
      return true;
  }
  return false;
}

TEST(SimulatedDevice, AnswersAWellFormedRequestOfEachService) {
  auto device = StartDevice(R"({"service_information": {"model_name": "Model 7"}, "ram_max_size": 2097152})");
  ASSERT_TRUE(device);
  // The prefix selects the service: the recorded service names checked below follow this order.
  for (const char* prefix : zr::testing::Rows({"zrscn", "zrauth", "zrdevinf"})) {
    RawReply reply = Call(*device, MakeCall(prefix, "get_service_information"));
    ASSERT_EQ(reply.status, 200) << prefix << ": " << reply.head << reply.body;
    EXPECT_NE(reply.Header("Content-Type").find("application/soap+xml"), std::string::npos);
    EXPECT_NE(reply.body.find(std::string("<") + prefix + ":get_service_informationResponse"),
              std::string::npos)
        << reply.body;
    EXPECT_EQ(ElementText(reply.body, "result"), "SUCCESS");
    EXPECT_EQ(ElementText(reply.body, "model_name"), "Model 7");
  }
  // ram_max_size from the scenario comes back here as max_size, next to the type RAM.
  RawReply constitution = Call(*device, MakeCall("zrdevinf", "get_device_constitution_information"));
  EXPECT_EQ(ElementText(constitution.body, "type"), "RAM");
  EXPECT_EQ(ElementText(constitution.body, "max_size"), "2097152");

  EXPECT_TRUE(device->Violations().empty());
  auto requests = device->Requests();
  // Three calls from the loop and one for the constitution. The ASSERT protects the indexing up to
  // requests[3].
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].service, "scan_operation");
  EXPECT_EQ(requests[0].operation, "get_service_information");
  // The action of the Content-Type and the one in the separate header are recorded apart, and a
  // well-formed request has them equal.
  EXPECT_EQ(requests[0].action, requests[0].action_header);
  EXPECT_EQ(requests[1].service, "authentication_authorization");
  EXPECT_EQ(requests[2].service, "device_information");
  EXPECT_EQ(requests[3].operation, "get_device_constitution_information");
  EXPECT_EQ(requests[3].status, 200);
  EXPECT_EQ(requests[3].result, "SUCCESS");
}

// Each row starts from a valid call and spoils one aspect of it, so that the rule named in the row
// is the one that answers. A new row should keep the rest of the call valid, or an earlier check
// may refuse it first.
TEST(SimulatedDevice, RefusesAndRecordsRequestsThatBreakTheRules) {
  struct Case {
    const char* name;
    SoapCall call;
    const char* method;
    int status;
    const char* rule;
  };
  SoapCall no_header = MakeCall("zrscn", "get_capability");
  no_header.action_header = false;
  SoapCall other_header = MakeCall("zrscn", "get_capability");
  other_header.action_header_value = "urn:something-else";
  SoapCall no_action = MakeCall("zrscn", "get_capability");
  no_action.action.clear();
  // The header still has a value here, and the expected rule is "content-type": the missing
  // parameter is reported rather than a header problem.
  no_action.action_header_value = "x";
  SoapCall wrong_action = MakeCall("zrscn", "get_capability");
  // Both copies of the action get the same wrong value. With one changed, the request would fail
  // as "action-header" before its action was held against the operation in the body.
  wrong_action.action = wrong_action.action_header_value =
      std::string(zr::schema::kScanOperationNamespace) + "/get_default_configuration";
  SoapCall wrong_namespace = MakeCall("zrscn", "get_capability");
  wrong_namespace.body = Envelope("<x:get_capabilityRequest xmlns:x=\"urn:not-the-device\"/>");
  SoapCall wrong_service = MakeCall("zrscn", "get_capability");
  // The body stays a valid scan request but goes to the authentication service, which has to
  // refuse it by the body's namespace.
  wrong_service.path = zr::schema::kAuthenticationPath;
  SoapCall wrong_path = MakeCall("zrscn", "get_capability");
  wrong_path.path = "/ws/zr-wsdl/job/scan";
  SoapCall soap11 = MakeCall("zrscn", "get_capability");
  // 39 is the length of the SOAP 1.2 namespace URI being replaced, so the closing quote after it
  // survives.
  soap11.body.replace(soap11.body.find("http://www.w3.org/2003/05/soap-envelope"), 39,
                      "http://schemas.xmlsoap.org/soap/envelope/");
  SoapCall not_xml = MakeCall("zrscn", "get_capability");
  not_xml.body = "<SOAP-ENV:Envelope";
  Case cases[] = {
      {"missing action header", no_header, "POST", 400, "action-header"},
      {"action header differs", other_header, "POST", 400, "action-header"},
      {"no action parameter", no_action, "POST", 400, "content-type"},
      {"action of another operation", wrong_action, "POST", 400, "action"},
      {"body in a foreign namespace", wrong_namespace, "POST", 400, "namespace"},
      {"operation sent to another service", wrong_service, "POST", 400, "namespace"},
      {"unknown path", wrong_path, "POST", 404, "path"},
      {"not a POST", MakeCall("zrscn", "get_capability"), "PUT", 405, "method"},
      {"body that is no XML", not_xml, "POST", 400, "xml"},
      {"SOAP 1.1 envelope", soap11, "POST", 500, "envelope"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // A fresh device for each row keeps the counts and indexes below independent of the rows
    // before it.
    auto device = StartDevice("{}");
    ASSERT_TRUE(device);
    std::string request = Serialize(c.call, device->address());
    // Overwrites the four letters of "POST" at the start of the request line. A shorter method
    // such as PUT is fine, as the space after it stays in place.
    request.replace(0, 4, c.method);
    RawReply reply = SendRaw(device->address(), 9090, request);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // A Fault in the body is demanded for status 400; the rows with 404, 405 and 500 are held to
    // their status alone.
    if (c.status == 400) {
      EXPECT_NE(reply.body.find("Fault"), std::string::npos) << reply.body;
    }
    EXPECT_TRUE(HasViolation(*device, c.rule));
    // A refused request is recorded as well, and its violation points back to it by index. The
    // ASSERT keeps the access to the first entry valid.
    ASSERT_EQ(device->Requests().size(), 1u);
    EXPECT_EQ(device->Requests()[0].status, c.status);
    EXPECT_EQ(device->Violations()[0].request_index, 0u);
  }
}

TEST(SimulatedDevice, ServesManyClientsAtOnce) {
  auto device = StartDevice(R"({"image": {"size": 4096, "chunk_size": 512}})");
  ASSERT_TRUE(device);
  constexpr int kClients = 8;
  // Two more than the 4096 / 512 = 8 chunks of the image, so each client also asks past the end
  // and must not get SUCCESS there.
  constexpr int kCalls = 10;
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      // Each thread opens its own session. Were the chunk position shared between sessions, the
      // clients would use up each other's chunks and the total would fall short of 64.
      std::string id = StartScan(*device);
      for (int call = 0; call < kCalls; ++call) {
        if (ElementText(Call(*device, RetrieveCall(id)).body, "result") == "SUCCESS")
          ++answered;
      }
    });
  }
  // All threads have to end before the counter and the device's records are read, or the totals
  // would still be moving.
  for (std::thread& client : clients)
    client.join();
  EXPECT_EQ(answered.load(), kClients * 8) << "each session gets its own 8 chunks";
  // Each client makes its 10 retrievals plus the two requests StartScan sends, 8 * 12 = 96 in all.
  // Calls past the last chunk count too.
  EXPECT_EQ(device->Requests().size(), static_cast<std::size_t>(kClients * (kCalls + 2)));
  EXPECT_TRUE(device->Violations().empty());
}

TEST(SimulatedDevice, AnswersACurlPostWithALargeBody) {
  auto device = StartDevice("{}");
  ASSERT_TRUE(device);
  // Over a mebibyte, curl sends "Expect: 100-continue" and waits for the interim answer.
  SoapCall call = MakeCall("zrscn", "get_service_information", "", "");
  // The 1.5 MiB of padding is an XML comment placed before the Body, so the message grows without
  // changing its meaning and should still succeed.
  call.body.insert(call.body.find("<SOAP-ENV:Body>"), "<!--" + std::string(1536 * 1024, 'x') + "-->");
  std::string body_file = ::testing::TempDir() + "devicesim_large_body.xml";
  // The temporary stream closes at the end of this statement, so the file is complete before curl
  // opens it. A file is used because a body this large would not fit on a command line.
  std::ofstream(body_file, std::ios::binary) << call.body;
  std::string output;
  auto begin = std::chrono::steady_clock::now();
  // --data-binary sends the file unchanged, and the explicit Content-Type replaces the form type
  // curl would otherwise send with posted data.
  int status =
      RunProgram({ZR_TEST_CURL, "--silent", "--expect100-timeout", "30", "--data-binary", "@" + body_file, "-H",
                  "Content-Type: application/soap+xml; charset=utf-8; action=\"" + call.action + "\"", "-H",
                  "ZRSCN_SOAPAction: \"" + call.action + "\"", device->HttpBase() + call.path},
                 &output);
  auto took = std::chrono::steady_clock::now() - begin;
  std::remove(body_file.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ElementText(output, "result"), "SUCCESS") << output;
  // curl waits up to 30 s for the interim answer; a device that never sends it takes that long.
  EXPECT_LT(took, std::chrono::seconds(20)) << "answered the interim 100-continue";
}

TEST(SimulatedDevice, RecordsARequestThatBreaksHttpFraming) {
  auto device = StartDevice("{}");
  ASSERT_TRUE(device);
  std::string request = Serialize(MakeCall("zrscn", "get_capability"), device->address());
  // Puts an "x" in front of the digits, so the length is no number and the end of the body cannot
  // be known. 16 is the length of "Content-Length: ".
  request.replace(request.find("Content-Length: "), 16, "Content-Length: x");
  RawReply reply = SendRaw(device->address(), 9090, request);
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(HasViolation(*device, "http"));
  ASSERT_EQ(device->Requests().size(), 1u);
  // The request line was readable before the bad header, so the record still says which path was
  // meant.
  EXPECT_EQ(device->Requests()[0].path, zr::schema::kScanOperationPath);
}

TEST(SimulatedDevice, RefusesAnOperationIdThatNamesNoSession) {
  auto device = StartDevice("{}");
  ASSERT_TRUE(device);
  RawReply reply = Call(*device, RetrieveCall("no-such-session"));
  // An unknown session is an error of the operation, not of HTTP: the status stays 200 and the
  // refusal is in the result element. It counts as a violation all the same.
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(ElementText(reply.body, "result"), "INVALID_OPERATION_ID_ERROR");
  EXPECT_TRUE(HasViolation(*device, "operation-id"));
  EXPECT_EQ(device->Requests()[0].operation_id, "no-such-session");
}

TEST(SimulatedDevice, AnswersWithTheScenariosXmlOrItsOwnDefaults) {
  auto device = StartDevice(R"({"answers": {
      "get_next_action": "<zrscn:next_action>END_SCAN</zrscn:next_action>",
      "get_capability": "<zrscn:scan_image_configuration_capability><zrscn:color_selection>GRAYSCALE</zrscn:color_selection></zrscn:scan_image_configuration_capability>"}})");
  ASSERT_TRUE(device);
  RawReply capability = Call(*device, MakeCall("zrscn", "get_capability"));
  EXPECT_EQ(ElementText(capability.body, "color_selection"), "GRAYSCALE");
  // The scenario's XML has no result element, so the device adds SUCCESS around the elements it
  // was given.
  EXPECT_EQ(ElementText(capability.body, "result"), "SUCCESS");
  RawReply defaults = Call(*device, MakeCall("zrscn", "get_default_configuration"));
  EXPECT_EQ(ElementText(defaults.body, "scan_resolution"), "RESOLUTION_300X300") << "built-in default";
  // get_next_action names a session by its operation_id, so a scan has to be started first; an id
  // without a session would be refused.
  std::string id = StartScan(*device);
  RawReply next = Call(
      *device, MakeCall("zrscn", "get_next_action", "<zrscn:operation_id>" + id + "</zrscn:operation_id>"));
  EXPECT_EQ(ElementText(next.body, "result"), "SUCCESS") << next.body;
  EXPECT_TRUE(device->Violations().empty());
}

TEST(SimulatedDevice, RecordsAScenarioAnswerThatDoesNotRead) {
  // The element is never closed, yet the JSON around it is valid, so the device starts. The
  // mistake shows when the answer is needed.
  auto device =
      StartDevice(R"({"answers": {"get_capability": "<zrscn:scan_image_configuration_capability>"}})");
  ASSERT_TRUE(device);
  RawReply reply = Call(*device, MakeCall("zrscn", "get_capability"));
  EXPECT_EQ(reply.status, 200);
  // Recorded under its own rule, which separates a mistake in the scenario from one made by the
  // client.
  EXPECT_TRUE(HasViolation(*device, "scenario"));
}

TEST(SimulatedDevice, ServesSeveralRequestsOnOneKeptConnection) {
  auto device = StartDevice("{}");
  ASSERT_TRUE(device);
  std::string one = Serialize(MakeCall("zrscn", "get_service_information"), device->address());
  std::string keep = one;
  // The first two copies ask to keep the connection and the third, unchanged, asks to close it.
  // Without that close, SendUntilClosed would have no end to wait for.
  keep.replace(keep.find("Connection: close"), 17, "Connection: keep-alive");
  // All three requests are handed over in one string, so the device must stop each body at its
  // Content-Length and take what follows as the next request.
  std::string replies = SendUntilClosed(device->address(), 9090, keep + keep + one);
  std::size_t answered = 0;
  // Stepping one past each match keeps find from returning the same position again.
  for (std::size_t pos = 0; (pos = replies.find("HTTP/1.1 200 OK", pos)) != std::string::npos; ++pos)
    ++answered;
  EXPECT_EQ(answered, 3u);
  EXPECT_EQ(device->Requests().size(), 3u);
}


// A body whose first byte is 0x1F makes the SOAP runtime set up a gzip inflater; the text after it
// is no gzip stream. The device refuses each such request and keeps nothing of it (the leak checker
// at the end of the test run sees any inflater state left behind).
TEST(SimulatedDevice, RefusesABodyThatOnlyLooksLikeGzipWithoutKeepingItsInflater) {
  auto device = StartDevice("{}");
  ASSERT_TRUE(device);
  std::ifstream in(std::string(ZR_TEST_SCHEMA_FIXTURES) + "/gzip_magic_then_envelope.bin", std::ios::binary);
  const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Also catches a fixture that could not be opened: the string would be empty, and the test would
  // otherwise go on without the byte it is about.
  ASSERT_EQ(fixture.substr(0, 1), "\x1F");
  SoapCall call = MakeCall("zrscn", "get_service_information");
  call.body = fixture;
  // Repeated so that state left over from one refusal meets the next one, and a leak grows with
  // each round.
  for (int i = 0; i < 3; ++i) {
    RawReply reply = Call(*device, call);
    // Any error status will do; the rule checked after the loop says why the body was refused.
    EXPECT_GE(reply.status, 400) << reply.head << reply.body;
  }
  EXPECT_TRUE(HasViolation(*device, "xml"));
  RawReply after = Call(*device, MakeCall("zrscn", "get_service_information"));
  EXPECT_EQ(ElementText(after.body, "result"), "SUCCESS") << "the service context reads again";
}

}  // namespace
}  // namespace zr::devicesim
