// The device-side job exports against the simulated device, as a host calls them.
#include <gtest/gtest.h>

#include <string>

#include "device_fixture.h"
#include "netacquire.h"

namespace orameksulve::testing {
namespace {

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class DeviceJobExports : public DeviceTest {};

// Walks a whole send job through the exported functions: open, list the destinations, take the
// defaults, start, follow the next actions and close.
TEST_F(DeviceJobExports, SendToAListedWsdDestinationAndFollowTheNextActions) {
  StartDevice(R"({"answers": {"get_wsd_scan_destination":
      "<zrscn:destination><zrscn:display_name>A</zrscn:display_name><zrscn:subscription_id>a</zrscn:subscription_id></zrscn:destination><zrscn:destination><zrscn:display_name>B</zrscn:display_name><zrscn:subscription_id>b</zrscn:subscription_id></zrscn:destination><zrscn:destination><zrscn:display_name>C</zrscn:display_name><zrscn:subscription_id>c</zrscn:subscription_id></zrscn:destination>",
      "get_next_action": "<zrscn:callback_interfaces>close_session</zrscn:callback_interfaces>"},
    "faults": [{"operation": "get_next_action", "result": "CHECK_DATA_SIZE"}]})");
  ScanSessionHandle h = ConnectHttp();
  OpenSessionReq open;
  openSessionReqInit(&open);
  ASSERT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);

  WsdScanDestination* first = nullptr;
  ASSERT_EQ(ZRSCNGetWsdScanDestination(h, &first), ZRSCN_SUCCESS);
  std::string names;
  // The list carries no count. It ends at the entry whose displayName is null.
  for (WsdScanDestination* entry = first; entry->displayName != nullptr; ++entry)
    names += entry->displayName;
  // The entries come in reverse order of the device's answer, which names A, B and C.
  EXPECT_EQ(names, "CBA");

  StartScanToSendReq send;
  ZRSCNInitStartScanToSendReq(h, &send);
  ASSERT_EQ(ZRSCNGetScanToSendDefaultConf(h, &send), ZRSCN_SUCCESS);
  SendDestinations destinations{};
  // Entry 1 is B. The request points straight into the list that the handle handed out, so no copy
  // is made and the list must outlive the start call.
  destinations.wsdDestination = &first[1];
  send.destination = &destinations;
  ASSERT_EQ(ZRSCNStartScanToSend(h, &send), ZRSCN_SUCCESS);

  // The data-size check is reported without the size; ZRSCNSendData asks for the next action too.
  EXPECT_EQ(ZRSCNGetNextActionScanToSend(h), ZRSCN_NEXT_CHECK_DATA_SIZE);
  // The fault was used up by the call before, so the configured answer now names close_session. No
  // send_data request appears in the list below.
  EXPECT_EQ(ZRSCNSendData(h), ZRSCN_NEXT_CLOSE_SESSION);
  EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
  const std::vector<std::string> expected = {
      "open_session",       "get_wsd_scan_destination", "get_default_configuration",
      "start_scan_to_send", "get_next_action",          "get_next_action",
      "close_session"};
  EXPECT_EQ(Operations(), expected);
  ExpectNoViolations();
}

TEST_F(DeviceJobExports, NextScanInitialisersGiveTheUnsetCodes) {
  StartDevice();
  ScanSessionHandle h = ConnectHttp();
  // Uninitialised on purpose, so the values checked come from the initialiser. Unset is not the
  // same everywhere: -1 for the sizes, 0 for the colour mode and the copies.
  StartNextScanReq next;
  ZRSCNInitStartNextScanToPrintReq(h, &next);
  EXPECT_EQ(next.originalSize, -1);
  EXPECT_EQ(next.colorMode, 0);
  EXPECT_EQ(next.sendingSize, -1);
  StartScanToPrintReq print;
  ZRSCNInitStartScanToPrintReq(h, &print);
  EXPECT_EQ(print.exposureLevel, -1);
  EXPECT_EQ(print.copies, 0);
  EXPECT_EQ(print.originalPlacement, -1);
  EXPECT_EQ(print.customLength, 0);
  StartScanToBoxReq box;
  ZRSCNInitStartScanToBoxReq(h, &box);
  EXPECT_EQ(box.scan.duplexMode, -1);
  EXPECT_EQ(box.boxType, 0);
  EXPECT_EQ(box.boxPath, nullptr);
}

}  // namespace
}  // namespace orameksulve::testing
