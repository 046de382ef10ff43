// The device-side jobs and continuous scanning through the API against the simulated device.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netacquire.h"
#include "netscan/api/session/session_factory.h"
#include "testing/devicesim/simulated_device.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

using zr::devicesim::RecordedRequest;
using zr::devicesim::SimulatedDevice;

// Drives the session object directly instead of going through a handle and the exported functions.
// Start must run first in each test, since the helpers use device_ without checking it.
class DeviceJobs : public ::testing::Test {
 protected:
  // Starts the device with `scenario`, makes a session for it and opens a scan session.
  void Start(const std::string& scenario) {
    std::string error;
    device_ = SimulatedDevice::StartFromJson(scenario, {}, &error);
    // A failed ASSERT leaves only Start, and the test body carries on after it.
    ASSERT_NE(device_, nullptr) << error;
    session_.reset(CreateEmptySoapScanModule());
    ASSERT_NE(session_, nullptr);
    InitSettings settings{};
    ASSERT_EQ(session_->Init_s(device_->address().c_str(), &settings), ZRSCN_SUCCESS);
    // The scan session is opened here, which is why the expected operation lists below begin with
    // "open_session".
    OpenSessionReq open;
    openSessionReqInit(&open);
    ASSERT_EQ(session_->OpenSession(&open), ZRSCN_SUCCESS);
  }
  void TearDown() override {
    // Null when a test has already released its device, as the tests that go through several rows
    // do.
    if (device_ != nullptr) {
      for (const auto& violation : device_->Violations()) {
        ADD_FAILURE() << "request " << violation.request_index << " broke " << violation.rule << ": "
                      << violation.detail;
      }
    }
  }

  // The last request of `operation` the device saw.
  RecordedRequest Last(const std::string& operation) const {
    RecordedRequest found;
    for (const RecordedRequest& request : device_->Requests()) {
      if (request.operation == operation)
        found = request;
    }
    EXPECT_FALSE(found.operation.empty()) << "no " << operation << " request";
    return found;
  }
  std::vector<std::string> Operations() const {
    std::vector<std::string> operations;
    for (const RecordedRequest& request : device_->Requests())
      operations.push_back(request.operation);
    return operations;
  }

  struct SessionDeleter {
    // The session is given up through Exit() instead of delete, so a plain unique_ptr would
    // release it the wrong way.
    void operator()(SoapScanModule* session) const { session->Exit(); }
  };
  // Declared before session_ on purpose: members are destroyed in reverse order, so the session
  // exits while its device still exists.
  std::unique_ptr<SimulatedDevice> device_;
  std::unique_ptr<SoapScanModule, SessionDeleter> session_;
};

// Makes `count` destinations, named "Desk 0" with "sub-0", "Desk 1" with "sub-1" and so on. The
// text holds no quotes, so it can be pasted into the scenario's JSON unescaped.
std::string WsdAnswer(int count) {
  std::string answer;
  for (int i = 0; i < count; ++i) {
    answer += "<zrscn:destination><zrscn:display_name>Desk " + std::to_string(i) +
              "</zrscn:display_name><zrscn:subscription_id>sub-" + std::to_string(i) +
              "</zrscn:subscription_id></zrscn:destination>";
  }
  return answer;
}

TEST_F(DeviceJobs, WsdDestinationListsOfNoneOneAndManyEndInAnEmptyEntry) {
  for (int count : zr::testing::Rows({0, 1, 7})) {
    SCOPED_TRACE(count);
    Start(R"({"answers": {"get_wsd_scan_destination": ")" + WsdAnswer(count) + R"("}})");
    WsdScanDestination* first = nullptr;
    ASSERT_EQ(session_->GetWsdScanDestination(&first), ZRSCN_SUCCESS);
    // With no destinations the caller gets a null pointer and not a list that holds just the
    // closing entry.
    if (count == 0) {
      EXPECT_EQ(first, nullptr);
      continue;
    }
    ASSERT_NE(first, nullptr);
    int found = 0;
    for (WsdScanDestination* entry = first; entry->displayName != nullptr; ++entry, ++found) {
      // The list runs backwards: with 7 destinations entry 0 is sub-6 and entry 6 is sub-0.
      EXPECT_EQ(std::string(entry->subscriptionId), "sub-" + std::to_string(count - 1 - found));
    }
    EXPECT_EQ(found, count);
    // The session goes first so that its Exit still finds the device, the same order in which the
    // fixture destroys them.
    session_.reset();
    device_.reset();
  }
}

// The first list call succeeds and the second meets the sleeping device. The failure must neither
// set the second pointer nor touch the list that the caller already holds.
TEST_F(DeviceJobs, FailedListCallKeepsThePreviousList) {
  Start(R"({"answers": {"get_wsd_scan_destination": ")" + WsdAnswer(2) + R"("},
            "faults": [{"operation": "get_wsd_scan_destination", "skip": 1, "deep_sleep": 1}]})");
  WsdScanDestination* first = nullptr;
  ASSERT_EQ(session_->GetWsdScanDestination(&first), ZRSCN_SUCCESS);
  WsdScanDestination* second = nullptr;
  EXPECT_EQ(session_->GetWsdScanDestination(&second), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(second, nullptr);
  // Reads through the old pointer after the failed call, so a list released or rebuilt too early
  // would show here.
  EXPECT_STREQ(first[0].displayName, "Desk 1");
  EXPECT_STREQ(first[1].displayName, "Desk 0");
}

// Fills each kind of destination once, with the DSM and WSD ones taken from lists that the session
// read from the device, and checks that all of them reach the one start request.
TEST_F(DeviceJobs, ScanToSendWithOneDestinationOfEachKind) {
  Start(R"({"answers": {"get_dsm_send_destination":
    "<zrscn:destination><zrscn:scan_process_name>Invoices</zrscn:scan_process_name><zrscn:scan_server>dsm.example</zrscn:scan_server><zrscn:psp_id>p1</zrscn:psp_id><zrscn:folder>F1</zrscn:folder><zrscn:folder>F2</zrscn:folder><zrscn:color_selection>GRAYSCALE</zrscn:color_selection></zrscn:destination>",
    "get_wsd_scan_destination": ")" +
        WsdAnswer(1) + R"("}})");
  DsmSendDestination* dsm = nullptr;
  ASSERT_EQ(session_->GetDsmSendDestination(&dsm), ZRSCN_SUCCESS);
  ASSERT_NE(dsm, nullptr);
  // The device named one destination, so entry 1 is the closing one, marked by a null
  // scanProcessName.
  EXPECT_EQ(dsm[1].scanProcessName, nullptr);
  WsdScanDestination* wsd = nullptr;
  ASSERT_EQ(session_->GetWsdScanDestination(&wsd), ZRSCN_SUCCESS);
  EXPECT_STREQ(dsm[0].scanProcessName, "Invoices") << "a WSD list leaves the DSM list alone";

  StartScanToSendReq request;
  session_->InitStartScanToSendReq(&request);
  // The API takes char* without const, hence the casts. The records point to these literals and
  // locals, which live until the end of the test.
  char* emails[] = {const_cast<char*>("a@example.org")};
  FtpDestination ftp{const_cast<char*>("ftp.example"), const_cast<char*>("/in"), 21, nullptr, nullptr, 0};
  SmbDestination smb{const_cast<char*>("smb.example"), const_cast<char*>("share"), 445, nullptr, nullptr};
  IfaxDestination ifax{const_cast<char*>("fax@example.org"), 1, nullptr, 0, 0, 0, 0};
  FaxDestination fax{const_cast<char*>("0123"), 0, 0, nullptr, nullptr, 0, 0, 0, 0};
  // The first five kinds are given as a pointer with a count. The DSM and WSD entries are bare
  // pointers to one record each, here the first of each list.
  SendDestinations destinations{emails, 1, &ftp, 1, &smb, 1, &ifax, 1, &fax, 1, dsm, wsd};
  request.destination = &destinations;
  ScanCapability capability{};
  ASSERT_EQ(session_->GetScanToSendCapability(&capability), ZRSCN_SUCCESS);
  ASSERT_EQ(session_->GetScanToSendDefaultConf(&request), ZRSCN_SUCCESS);
  EXPECT_EQ(request.destination, &destinations) << "defaults fill only the scan part";
  ASSERT_EQ(session_->StartScanToSend(&request), ZRSCN_SUCCESS);

  const RecordedRequest start = Last("start_scan_to_send");
  // Searches for pieces of the body and not for the whole text, so elements not listed may vary.
  // F2 stands before F1 because the folders were reversed when the device's answer was read and
  // are sent in the order of the list.
  for (const char* element : zr::testing::Rows(
           {"<zrscn:email_information><zrscn:address>a@example.org</zrscn:address></zrscn:email_information>",
            "<zrscn:server_name>ftp.example</zrscn:server_name>",
            "<zrscn:server_name>smb.example</zrscn:server_name>",
            "<zrscn:address>fax@example.org</zrscn:address>", "<zrscn:fax_number>0123</zrscn:fax_number>",
            "<zrscn:dsm_scan_information><zrscn:dsm_scan_process><zrscn:scan_process_name>Invoices",
            "<zrscn:folder>F2</zrscn:folder><zrscn:folder>F1</zrscn:folder>",
            "<zrscn:wsd_scan_information><zrscn:wsd_scan_destination><zrscn:display_name>Desk 0",
            "<zrscn:fax_tx_resolution>RESOLUTION_200X100</zrscn:fax_tx_resolution>"})) {
    EXPECT_NE(start.body.find(element), std::string::npos) << element << "\nin " << start.body;
  }
  // Making the request record sends nothing. A send job asks with the plain get_capability and
  // get_default_configuration, unlike the box job, which has operations of its own.
  const std::vector<std::string> expected = {
      "open_session",   "get_dsm_send_destination",  "get_wsd_scan_destination",
      "get_capability", "get_default_configuration", "start_scan_to_send"};
  EXPECT_EQ(Operations(), expected);
}

TEST_F(DeviceJobs, ScanToBoxIntoABoxWithAPassword) {
  Start("{}");
  ScanCapability capability{};
  ASSERT_EQ(session_->GetScanToBoxCapability(&capability), ZRSCN_SUCCESS);
  StartScanToBoxReq request;
  session_->InitStartScanToBoxReq(&request);
  ASSERT_EQ(session_->GetScanToBoxDefaultConf(&request), ZRSCN_SUCCESS);
  // The device's defaults leave the box type at 0, so the target has to be chosen by the caller.
  EXPECT_EQ(request.boxType, 0);
  request.boxType = 2;
  request.boxNumber = 7;
  request.faxSubAddressPassword = const_cast<char*>("box-pin");
  ASSERT_EQ(session_->StartScanToBox(&request), ZRSCN_SUCCESS);
  const RecordedRequest start = Last("start_scan_to_box");
  // One unbroken piece is searched, which fixes the order of the elements and shows that nothing
  // else is written between them. Box type 2 becomes USER_BOX.
  EXPECT_NE(start.body.find("<zrscn:store_job_setting><zrscn:box_type>USER_BOX</zrscn:box_type>"
                            "<zrscn:box_number>7</zrscn:box_number><zrscn:fax_sub_address_password>box-pin"
                            "</zrscn:fax_sub_address_password></zrscn:store_job_setting>"),
            std::string::npos)
      << start.body;
  // Both the capability and the defaults are asked for under names that belong to the box job.
  const std::vector<std::string> expected = {"open_session", "get_scan_to_box_capability",
                                             "get_default_scan_to_box_configuration", "start_scan_to_box"};
  EXPECT_EQ(Operations(), expected);
}

// Follows a box job through a second original: the device first asks for the original, then offers
// the next scan, and after that scan the continuous scan is ended, the data sent and the session
// closed.
TEST_F(DeviceJobs, ContinuousScanOfASecondOriginal) {
  Start(R"({"answers": {
      "get_next_action": "<zrscn:callback_interfaces>start_next_scan</zrscn:callback_interfaces><zrscn:callback_interfaces>close_session</zrscn:callback_interfaces>",
      "get_next_scan_capability": "<zrscn:next_scan_configuration_capability><zrscn:duplex_mode>SIMPLEX</zrscn:duplex_mode><zrscn:duplex_mode>DUPLEX</zrscn:duplex_mode><zrscn:outside_erase>ON</zrscn:outside_erase></zrscn:next_scan_configuration_capability>"},
    "faults": [{"operation": "get_next_action", "times": 1, "result": "SET_NEXT_ORIGINAL"}]})");
  StartScanToBoxReq box;
  session_->InitStartScanToBoxReq(&box);
  box.boxType = 2;
  ASSERT_EQ(session_->StartScanToBox(&box), ZRSCN_SUCCESS);
  // The fault with "times": 1 answers this request and is then used up. The next request gets the
  // configured answer, which lists start_next_scan before close_session.
  EXPECT_EQ(session_->GetNextAction(), ZRSCN_NEXT_SET_NEXT_ORIGINAL);
  EXPECT_EQ(session_->GetNextAction(), ZRSCN_NEXT_START_NEXT_SCAN);
  NextScanCapability capability{};
  ASSERT_EQ(session_->GetNextScanCapability(&capability), ZRSCN_SUCCESS);
  ASSERT_EQ(capability.duplexModeCount, 2);
  // The answer names SIMPLEX and then DUPLEX, and index 1 holds 1, the code for DUPLEX. So this
  // list keeps the device's order, unlike the destination lists.
  EXPECT_EQ(capability.duplexMode[1], 1);
  ASSERT_EQ(capability.outsideEraseCount, 1);
  // ON has the code 2 here, so the codes cannot be read as plain booleans.
  EXPECT_EQ(capability.outsideErase[0], 2);
  StartNextScanReq next;
  session_->InitStartNextScanReq(&next);
  next.duplexMode = 1;
  ASSERT_EQ(session_->StartNextScan(&next), ZRSCN_SUCCESS);
  // Only the duplex mode was set, so the other settings are left out of the request. The paper
  // source is still written, with an empty tray element inside.
  EXPECT_NE(
      Last("start_next_scan")
          .body.find("<zrscn:next_scan_configuration><zrscn:duplex_mode>DUPLEX"
                     "</zrscn:duplex_mode><zrscn:paper_source><zrscn:mp_tray_setting></zrscn:mp_tray_setting>"
                     "</zrscn:paper_source></zrscn:next_scan_configuration>"),
      std::string::npos)
      << Last("start_next_scan").body;
  EXPECT_EQ(session_->EndContinuousScan(), ZRSCN_SUCCESS);
  // On the session this sends a send_data request of its own, as the list below shows. The
  // exported ZRSCNSendData asks for the next action instead.
  EXPECT_EQ(session_->SendData(), ZRSCN_SUCCESS);
  EXPECT_EQ(session_->CloseSession(), ZRSCN_SUCCESS);
  const std::vector<std::string> expected = {"open_session",
                                             "start_scan_to_box",
                                             "get_next_action",
                                             "get_next_action",
                                             "get_next_scan_capability",
                                             "start_next_scan",
                                             "end_continuous_scan",
                                             "send_data",
                                             "close_session"};
  EXPECT_EQ(Operations(), expected);
}

// Each row gives the device one kind of answer and checks both the returned code and what happens
// to the caller's size variable.
TEST_F(DeviceJobs, NextActionMapsTheDevicesAnswer) {
  // The size is stored only together with CHECK_DATA_SIZE: 73400320 arrives, but the 5 sent with
  // SET_NEXT_ORIGINAL is ignored. Of several callback interfaces the first one decides, so
  // close_session before start_next_scan gives ZRSCN_NEXT_CLOSE_SESSION. An empty answer is an
  // unknown error and status 500 a transport error.
  const struct {
    const char* scenario;
    int code;
    int32_t data_size = -1;  // what the caller's variable holds afterwards
  } cases[] = {
      {R"({"faults": [{"operation": "get_next_action", "result": "PREPARING_NOW"}]})",
       ZRSCN_NEXT_PREPARING_NOW},
      {R"({"faults": [{"operation": "get_next_action", "result": "CHECK_DATA_SIZE"}]})",
       ZRSCN_NEXT_CHECK_DATA_SIZE},
      {R"({"answers": {"get_next_action": "<zrscn:result>CHECK_DATA_SIZE</zrscn:result><zrscn:data_size>73400320</zrscn:data_size>"}})",
       ZRSCN_NEXT_CHECK_DATA_SIZE, 73400320},
      {R"({"answers": {"get_next_action": "<zrscn:result>SET_NEXT_ORIGINAL</zrscn:result><zrscn:data_size>5</zrscn:data_size>"}})",
       ZRSCN_NEXT_SET_NEXT_ORIGINAL},
      {R"({"answers": {"get_next_action": "<zrscn:callback_interfaces>close_session</zrscn:callback_interfaces><zrscn:callback_interfaces>start_next_scan</zrscn:callback_interfaces>"}})",
       ZRSCN_NEXT_CLOSE_SESSION},
      {R"({"answers": {"get_next_action": ""}})", ZRSCN_UNKNOWN_ERROR},
      {R"({"faults": [{"operation": "get_next_action", "http_status": 500}]})", ZRSCN_TRANSPORT_ERROR},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.scenario);
    Start(c.scenario);
    // Starts at -1, a value no row sends, so a variable that was not written can be told apart.
    int32_t data_size = -1;
    EXPECT_EQ(session_->GetNextAction(&data_size), c.code);
    EXPECT_EQ(data_size, c.data_size);
    // Every row needs a device with another scenario, and the session must exit before its device
    // goes.
    session_.reset();
    device_.reset();
  }
}

TEST_F(DeviceJobs, ScanToPrintOfTwoOriginalsThroughContinuousScan) {
  Start(R"({"answers": {
      "get_next_action": "<zrscn:callback_interfaces>start_next_scan</zrscn:callback_interfaces>",
      "get_next_scan_capability": "<zrscn:next_scan_configuration_capability><zrscn:color_mode>FULL_COLOR</zrscn:color_mode><zrscn:paper_source><zrscn:mp_tray_setting><zrscn:paper_size>A4</zrscn:paper_size></zrscn:mp_tray_setting></zrscn:paper_source></zrscn:next_scan_configuration_capability>"},
    "faults": [{"operation": "get_next_action", "skip": 1, "result": "SET_NEXT_ORIGINAL"}]})");
  StartScanToPrintReq print;
  session_->InitStartScanToPrintReq(&print);
  // 2 becomes collate ON and 5 becomes staple UPPER_LEFT. The settings that are 0 do not appear in
  // the request at all, as the unbroken text searched below shows.
  FinishingSetting finishing{2, 0, 5, 0, 0, 0, 0, 0};
  print.colorMode = 3;
  print.copies = 2;
  // Only the address is stored, so the finishing record has to live until the start call has
  // returned.
  print.finishing = &finishing;
  // 2 stands for A4 in the original sizes. The paper sizes of the tray have other codes, where A4
  // is 10.
  print.originalSize = 2;
  ASSERT_EQ(session_->StartScanToPrint(&print), ZRSCN_SUCCESS);
  EXPECT_NE(
      Last("start_scan_to_print")
          .body.find(
              "<zrscn:copy_setting_configuration><zrscn:color_mode>FULL_COLOR</zrscn:color_mode>"
              "<zrscn:copies>2</zrscn:copies><zrscn:finishing_process_setting><zrscn:collate>ON"
              "</zrscn:collate><zrscn:staple>UPPER_LEFT</zrscn:staple></zrscn:finishing_process_setting>"
              "</zrscn:copy_setting_configuration><zrscn:original_configuration><zrscn:original_size>A4"
              "</zrscn:original_size></zrscn:original_configuration>"),
      std::string::npos)
      << Last("start_scan_to_print").body;

  // The first original is scanned; the device names the next scan, then waits for the original.
  EXPECT_EQ(session_->GetNextAction(), ZRSCN_NEXT_START_NEXT_SCAN);
  // "skip": 1 lets the first get_next_action through to the configured answer, so the fault hits
  // this second one.
  EXPECT_EQ(session_->GetNextAction(), ZRSCN_NEXT_SET_NEXT_ORIGINAL);
  NextScanCapability capability{};
  ASSERT_EQ(session_->GetNextScanCapability(&capability), ZRSCN_SUCCESS);
  ASSERT_EQ(capability.colorModeCount, 1);
  EXPECT_EQ(capability.colorMode[0], 3);
  // The tray part is reached through a pointer, so it is checked before its lists are read.
  ASSERT_NE(capability.mpTray, nullptr);
  ASSERT_EQ(capability.mpTray->paperSizeCount, 1);
  EXPECT_EQ(capability.mpTray->paperSize[0], 10);
  StartNextScanReq next;
  session_->InitStartNextScanReq(&next);
  next.colorMode = 3;
  ASSERT_EQ(session_->StartNextScan(&next), ZRSCN_SUCCESS);
  EXPECT_EQ(session_->EndContinuousScan(), ZRSCN_SUCCESS);
  EXPECT_EQ(session_->CloseSession(), ZRSCN_SUCCESS);
  const std::vector<std::string> expected = {"open_session",
                                             "start_scan_to_print",
                                             "get_next_action",
                                             "get_next_action",
                                             "get_next_scan_capability",
                                             "start_next_scan",
                                             "end_continuous_scan",
                                             "close_session"};
  EXPECT_EQ(Operations(), expected);
}

// Reads capability and defaults of the print job, including parts reached through pointers, and
// then lets a second capability call fail to see that those parts survive.
TEST_F(DeviceJobs, ScanToPrintCapabilityAndDefaultsComeFromTheDevice) {
  Start(R"({"answers": {
      "get_scan_to_print_capability": "<zrscn:copy_setting_capability><zrscn:color_mode>FULL_COLOR</zrscn:color_mode><zrscn:finishing_process_setting><zrscn:staple>FRONT</zrscn:staple></zrscn:finishing_process_setting></zrscn:copy_setting_capability>",
      "get_default_scan_to_print_configuration": "<zrscn:copy_setting_configuration><zrscn:copies>3</zrscn:copies><zrscn:zoom><zrscn:zoom_type>AUTO</zrscn:zoom_type></zrscn:zoom></zrscn:copy_setting_configuration><zrscn:original_configuration><zrscn:original_size>A3</zrscn:original_size></zrscn:original_configuration>"},
    "faults": [{"operation": "get_scan_to_print_capability", "skip": 1, "result": "SYSTEM_BUSY_ERROR"}]})");
  ScanToPrintCapability capability{};
  capability.original.originalSizeCount = 99;  // no original part in the answer: left as it was
  ASSERT_EQ(session_->GetScanToPrintCapability(&capability), ZRSCN_SUCCESS);
  ASSERT_EQ(capability.copy.colorModeCount, 1);
  EXPECT_EQ(capability.copy.colorMode[0], 3);
  ASSERT_NE(capability.copy.finishing, nullptr);
  // FRONT has the code 2. The staple list, like the finishing part, belongs to the session and is
  // not freed by the test.
  EXPECT_EQ(capability.copy.finishing->staple[0], 2);
  EXPECT_EQ(capability.original.originalSizeCount, 99);

  StartScanToPrintReq defaults;
  session_->InitStartScanToPrintReq(&defaults);
  ASSERT_EQ(session_->GetScanToPrintDefaultConf(&defaults), ZRSCN_SUCCESS);
  EXPECT_EQ(defaults.copies, 3);
  ASSERT_NE(defaults.zoom, nullptr);
  // AUTO becomes 1. The zoom record was not supplied by the test, so the pointer was set by the
  // call.
  EXPECT_EQ(defaults.zoom->zoomType, 1);
  // A3 has the code 1 among the original sizes.
  EXPECT_EQ(defaults.originalSize, 1);
  // The answer says nothing about the exposure level, so the -1 from the initialiser must still be
  // there. Defaults read from the device overwrite only what it names.
  EXPECT_EQ(defaults.exposureLevel, -1);

  // A failed second capability call keeps the first one's lists, then the device session closes.
  ScanToPrintCapability second{};
  EXPECT_EQ(session_->GetScanToPrintCapability(&second), ZRSCN_SYSTEM_BUSY_ERROR);
  EXPECT_EQ(capability.copy.colorMode[0], 3);
  EXPECT_EQ(defaults.zoom->zoomType, 1);
}

TEST_F(DeviceJobs, NextScanCapabilityWithoutItsElementLeavesTheRecordAlone) {
  Start(R"({"answers": {"get_next_scan_capability": ""}})");
  NextScanCapability capability{};
  // The 5 is a marker with no list behind it. The call succeeds on an empty answer and must write
  // neither the count nor the pointer.
  capability.contrastCount = 5;
  EXPECT_EQ(session_->GetNextScanCapability(&capability), ZRSCN_SUCCESS);
  EXPECT_EQ(capability.contrastCount, 5);
  EXPECT_EQ(capability.contrast, nullptr);
}

// Faults are found by operation, so their order in the scenario does not matter. A sleeping device
// leaves the session open and the next job can still be tried on it, while a refused configuration
// makes the library close it.
TEST_F(DeviceJobs, JobStartRefusedByTheDeviceClosesTheSession) {
  Start(R"({"faults": [{"operation": "start_scan_to_send", "result": "INVALID_SCAN_CONFIG_ERROR"},
                       {"operation": "start_scan_to_box", "deep_sleep": 1}]})");
  StartScanToBoxReq box;
  session_->InitStartScanToBoxReq(&box);
  EXPECT_EQ(session_->StartScanToBox(&box), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  StartScanToSendReq send;
  session_->InitStartScanToSendReq(&send);
  EXPECT_EQ(session_->StartScanToSend(&send), ZRSCN_INVALID_SCAN_CONFIG_ERROR);
  // There is no close_session after the box job. The one at the end was sent by the library
  // itself, as the test never calls CloseSession.
  const std::vector<std::string> expected = {"open_session", "start_scan_to_box", "start_scan_to_send",
                                             "close_session"};
  EXPECT_EQ(Operations(), expected);
}

}  // namespace
}  // namespace orameksulve
