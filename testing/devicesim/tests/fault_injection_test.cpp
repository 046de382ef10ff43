// Every fault a scenario can inject, as a plain HTTP client sees it.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/devicesim/tests/device_test_support.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// Starts a device for each test from a scenario with injected faults, calls it over plain HTTP and
// compares the status, head and body that arrive with what the fault should cause. WithFault wraps
// one fault on get_service_information; tests that need several faults or an image write their
// JSON out. Faults count calls, so the order of calls within a test matters. Some tests also read
// the device's own request list, where index 0 is the first call.
std::string WithFault(const std::string& fault) {
  return R"({"faults": [{"operation": "get_service_information", )" + fault + "}]}";
}

TEST(DeviceFaults, DeepSleepAnswersTheGivenNumberOfCalls) {
  auto device = StartDevice(WithFault(R"("deep_sleep": 2)"));
  ASSERT_TRUE(device);
  std::vector<std::string> results;
  // Three calls are one more than the fault covers, so the test sees the fault end as well as
  // begin.
  for (int i = 0; i < 3; ++i) {
    results.push_back(
        ElementText(Call(*device, MakeCall("zrscn", "get_service_information")).body, "result"));
  }
  EXPECT_EQ(results, (std::vector<std::string>{"DEEP_SLEEP_NOW_ERROR", "DEEP_SLEEP_NOW_ERROR", "SUCCESS"}));
}

TEST(DeviceFaults, MatchTheOperationInEveryServiceUnlessOneIsNamed) {
  // With "times" at 0 a fault does not run out: the first one still answers both the zrscn and the
  // zrauth call below.
  auto device = StartDevice(R"({"faults": [
      {"operation": "get_service_information", "times": 0, "result": "INTERNAL_ERROR"},
      {"operation": "get_service_information", "service": "device_information", "times": 0, "result": "X"}]})");
  ASSERT_TRUE(device);
  EXPECT_EQ(ElementText(Call(*device, MakeCall("zrscn", "get_service_information")).body, "result"),
            "INTERNAL_ERROR");
  EXPECT_EQ(ElementText(Call(*device, MakeCall("zrauth", "get_service_information")).body, "result"),
            "INTERNAL_ERROR");
  // Both faults fit this call. The one that names the service wins, although it stands second in
  // the list.
  EXPECT_EQ(ElementText(Call(*device, MakeCall("zrdevinf", "get_service_information")).body, "result"), "X");
}

TEST(DeviceFaults, ResultTextReplacesTheAnswerFromTheChosenCallOn) {
  auto device = StartDevice(R"({"image": {"size": 300, "chunk_size": 100},
      "faults": [{"operation": "retrieve_image", "skip": 1, "times": 1, "result": "JAM_OCCURRED_ERROR"}]})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  std::vector<std::string> results;
  for (int i = 0; i < 5; ++i)
    results.push_back(ElementText(Call(*device, RetrieveCall(id)).body, "result"));
  // Three chunks of 100 make up the image. Call 1 is skipped by the fault and brings chunk 1, call
  // 2 gets the fault, calls 3 and 4 bring chunks 2 and 3, and call 5 finds nothing left.
  EXPECT_EQ(results, (std::vector<std::string>{"SUCCESS", "JAM_OCCURRED_ERROR", "SUCCESS", "SUCCESS",
                                               "ALL_GET_COMPLETE"}))
      << "a faulted call does not use up a chunk";
}

TEST(DeviceFaults, HttpStatusAndRedirectReplaceTheSoapAnswer) {
  auto device = StartDevice(R"({"faults": [
      {"operation": "get_service_information", "times": 1, "http_status": 503},
      {"operation": "get_capability", "redirect": "https://127.0.0.77:9091/ws/zr-wsdl/job/scan_operation",
       "redirect_status": 307}]})");
  ASSERT_TRUE(device);
  RawReply unavailable = Call(*device, MakeCall("zrscn", "get_service_information"));
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_TRUE(unavailable.body.empty());
  EXPECT_EQ(Call(*device, MakeCall("zrscn", "get_service_information")).status, 200) << "times 1";
  RawReply moved = Call(*device, MakeCall("zrscn", "get_capability"));
  EXPECT_EQ(moved.status, 307);
  // The raw client hands back the 307 itself and does not go to the new address, so nothing has to
  // listen there.
  EXPECT_EQ(moved.Header("Location"), "https://127.0.0.77:9091/ws/zr-wsdl/job/scan_operation");
  // The device records the status it really sent, so a faulted call shows up with the fault's 503.
  EXPECT_EQ(device->Requests()[0].status, 503);
}

TEST(DeviceFaults, DelayHoldsTheAnswerBack) {
  auto device = StartDevice(WithFault(R"("delay_ms": 300)"));
  ASSERT_TRUE(device);
  // A steady clock cannot jump when the system time is set. Only the lower bound is checked,
  // because a busy machine may take longer.
  auto begin = std::chrono::steady_clock::now();
  RawReply reply = Call(*device, MakeCall("zrscn", "get_service_information"));
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(reply.status, 200);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST(DeviceFaults, DroppedConnectionBringsNoAnswer) {
  auto device = StartDevice(WithFault(R"("drop": true)"));
  ASSERT_TRUE(device);
  RawReply reply = Call(*device, MakeCall("zrscn", "get_service_information"));
  // This tells a connection that was accepted and then dropped from one that could not be made;
  // status 0 means no status line came.
  EXPECT_TRUE(reply.connected);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.head.empty());
  // A dropped call is still recorded, with 0 in place of a status.
  EXPECT_EQ(device->Requests()[0].status, 0);
}

TEST(DeviceFaults, TruncatedBodyEndsBeforeItsLength) {
  auto device = StartDevice(WithFault(R"("body": "truncated")"));
  ASSERT_TRUE(device);
  RawReply reply = Call(*device, MakeCall("zrscn", "get_service_information"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.complete);
  EXPECT_GT(reply.announced, 0u);
  // The status is 200 all the same, so only the announced length gives the cut away.
  EXPECT_LT(reply.body.size(), reply.announced);
}

TEST(DeviceFaults, MalformedBodyIsNoXmlDocument) {
  auto device = StartDevice(WithFault(R"("body": "malformed")"));
  ASSERT_TRUE(device);
  RawReply reply = Call(*device, MakeCall("zrscn", "get_service_information"));
  EXPECT_EQ(reply.status, 200);
  // Unlike the truncated body, this one arrives in full: the HTTP framing holds and only the XML
  // inside is broken.
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.body.find("</SOAP-ENV:Envelope>"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("<<"), std::string::npos);
}

}  // namespace
}  // namespace zr::devicesim
