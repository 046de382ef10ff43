/*
 * Builds the send and fax job blocks from a C request record and compares the XML they serialise
 * to. Most tests start from a zeroed request, set the members of interest and pass it through the
 * fixture's SendJob or FaxJob, which build into a shared SendJobSettingSet and write the resulting
 * block. The set holds what the block is made of, so it has to stay alive until the XML is
 * written. The last tests look into the set itself, to see what a refused build or a release
 * leaves there.
 */
#include "netscan/convert/send_job_settings.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "netscan/convert/tests/job_soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

// Zeroes the whole record, so its pointers are null and its codes 0. Whether a 0 is sent depends
// on the field: resultReportSetting 0 gives no element, but faxTxResolution 0 is the first
// resolution.
StartScanToSendReq InitialisedRequest() {
  StartScanToSendReq request;
  std::memset(&request, 0, sizeof request);
  return request;
}

class SendJobSettings : public ::testing::Test {
 protected:
  std::string SendJob(const StartScanToSendReq& request) {
    zrscn__SEND__JOB__SETTING__ENTRY* block = nullptr;
    EXPECT_TRUE(BuildSendJobSetting(&block, set_, request));
    // The builder hands back a pointer into the set rather than a new object, so the caller must
    // not free the block or use it after the set is gone.
    EXPECT_EQ(block, &set_.send_job_setting);
    return xml_.Write(*block, "zrscn:send_job_setting");
  }
  std::string FaxJob(const StartScanToSendReq& request) {
    zrscn__FAX__SEND__JOB__SETTING__ENTRY* block = nullptr;
    EXPECT_TRUE(BuildFaxSendJobSetting(&block, set_, request));
    return xml_.Write(*block, "zrscn:fax_send_job_setting");
  }

  SendJobSettingSet set_;
  JobSoapXml xml_;
};

// The destination element is written even when the request has no destination record, and the fax
// resolution even when nobody chose one.
TEST_F(SendJobSettings, InitialisedRequestSendsAnEmptyDestinationAndTheFirstFaxResolution) {
  const StartScanToSendReq request = InitialisedRequest();
  EXPECT_EQ(SendJob(request), "<zrscn:send_job_setting><zrscn:destination/></zrscn:send_job_setting>");
  EXPECT_EQ(
      FaxJob(request),
      "<zrscn:fax_send_job_setting><zrscn:fax_tx_resolution>RESOLUTION_200X100</zrscn:fax_tx_resolution>"
      "</zrscn:fax_send_job_setting>");
}

// Here 1 is ON and 2 is OFF, the reverse of the other switches in these tests, where sendAndPrint
// 2 is ON and fileSizeConfirmation 1 is OFF. Sharing one on/off table would swap the meaning.
// Codes 0 and 4 lie outside the range and drop the element without failing the build.
TEST_F(SendJobSettings, ResultReportFollowsItsOwnOrder) {
  const struct {
    int32_t code;
    const char* element;
  } cases[] = {{1, "<zrscn:result_report_setting>ON</zrscn:result_report_setting>"},
               {2, "<zrscn:result_report_setting>OFF</zrscn:result_report_setting>"},
               {3, "<zrscn:result_report_setting>ERROR_ONLY</zrscn:result_report_setting>"},
               {0, ""},
               {4, ""}};
  for (const auto& c : zr::testing::Rows(cases)) {
    // A fresh set for each code, so that an element left from the row before cannot hide a code
    // that should send nothing.
    SendJobSettingSet set;
    StartScanToSendReq request = InitialisedRequest();
    request.resultReportSetting = c.code;
    zrscn__SEND__JOB__SETTING__ENTRY* block = nullptr;
    ASSERT_TRUE(BuildSendJobSetting(&block, set, request));
    EXPECT_EQ(
        xml_.Write(*block, "zrscn:send_job_setting"),
        std::string("<zrscn:send_job_setting>") + c.element + "<zrscn:destination/></zrscn:send_job_setting>")
        << "code " << c.code;
  }
}

TEST_F(SendJobSettings, SubRecordsAreSentWheneverGivenWithTheirSetMembers) {
  StartScanToSendReq request = InitialisedRequest();
  // Null and empty texts differ: the two null members give no element, while the empty last one is
  // sent as an empty ifax_body.
  MailInformationSetting mail{const_cast<char*>("Subject"), nullptr, nullptr, const_cast<char*>("")};
  // The leading 0 is left out of the block and the box number 12 is sent.
  SendAndStoreSetting store{0, 12};
  // Mode 1 is OFF, and then only the mode is sent: the address members and the trailing 2 are
  // filled in here to show that they are dropped.
  JobFinishNoticeSetting notice{1, 3, 55, const_cast<char*>("x@example.org"), 2};
  FaxTimerSendSetting timer{2, const_cast<char*>("23:30:00")};
  request.mailInformation = &mail;
  request.sendAndStoreSetting = &store;
  request.jobFinishNotice = &notice;
  request.sendAndPrint = 2;
  request.fileSizeConfirmation = 1;
  // 7 is no known code, so the expected XML has no element for it and the build still succeeds.
  request.ftpSecureSend = 7;
  request.faxDirectTransmission = 2;
  request.faxPollingRx = 1;
  request.faxTimerSendSetting = &timer;
  request.longSizeOriginal = 2;
  request.faxTxResolution = 5;
  EXPECT_EQ(SendJob(request), JobSoapXml::Normalise(R"(
    <zrscn:send_job_setting>
      <zrscn:mail_information>
        <zrscn:email_subject>Subject</zrscn:email_subject>
        <zrscn:ifax_body></zrscn:ifax_body>
      </zrscn:mail_information>
      <zrscn:job_finish_notice><zrscn:mode>OFF</zrscn:mode></zrscn:job_finish_notice>
      <zrscn:send_and_print>ON</zrscn:send_and_print>
      <zrscn:send_and_store_setting><zrscn:box_number>12</zrscn:box_number></zrscn:send_and_store_setting>
      <zrscn:file_size_confirmation>OFF</zrscn:file_size_confirmation>
      <zrscn:destination/>
    </zrscn:send_job_setting>)"));
  // The same request feeds both blocks. The fax members appear only in this one, and the mail,
  // notice and store members only in the one above.
  EXPECT_EQ(FaxJob(request), JobSoapXml::Normalise(R"(
    <zrscn:fax_send_job_setting>
      <zrscn:fax_direct_transmission>DIRECT</zrscn:fax_direct_transmission>
      <zrscn:fax_polling_rx>OFF</zrscn:fax_polling_rx>
      <zrscn:fax_timer_send_setting><zrscn:mode>ON</zrscn:mode><zrscn:timer>23:30:00</zrscn:timer></zrscn:fax_timer_send_setting>
      <zrscn:long_size_original>ON</zrscn:long_size_original>
      <zrscn:fax_tx_resolution>RESOLUTION_600X600</zrscn:fax_tx_resolution>
    </zrscn:fax_send_job_setting>)"));
}

TEST_F(SendJobSettings, JobFinishNoticeOnSendsItsAddressSettings) {
  StartScanToSendReq request = InitialisedRequest();
  // With mode 2, ON, the remaining members count. The unknown code 9 and the null address are left
  // out, but the address id is sent although it is 0.
  JobFinishNoticeSetting notice{2, 9, 0, nullptr, 2};
  request.jobFinishNotice = &notice;
  EXPECT_EQ(SendJob(request), JobSoapXml::Normalise(R"(
    <zrscn:send_job_setting>
      <zrscn:job_finish_notice>
        <zrscn:mode>ON</zrscn:mode><zrscn:address_id>0</zrscn:address_id>
        <zrscn:suspend_notice_mode>ON</zrscn:suspend_notice_mode>
      </zrscn:job_finish_notice>
      <zrscn:destination/>
    </zrscn:send_job_setting>)"));
}

TEST_F(SendJobSettings, OneDestinationOfEachKindIsWrittenInKindOrder) {
  // The null entry is counted and still produces an email_information with an empty address, so
  // two entries in give two out. The null in `folders` below is treated the same way.
  char* emails[] = {const_cast<char*>("a@example.org"), nullptr};
  // Port 0 is sent as it stands, unlike the zeros in the fax record below, which give no element.
  FtpDestination ftp{const_cast<char*>("ftp.example"), const_cast<char*>("/in"),    0,
                     const_cast<char*>("user"),        const_cast<char*>("secret"), 2};
  // Null texts are simply left out, so only the server name and the port remain.
  SmbDestination smb{const_cast<char*>("smb.example"), nullptr, 445, nullptr, nullptr};
  // 99 is not a known resolution and is skipped without ending the list: three codes go in, and
  // 200X200 and 600X600 come out.
  int32_t resolutions[] = {1, 99, 5};
  IfaxDestination ifax{const_cast<char*>("fax@example.org"), 2, resolutions, 3, 4, 7, 1};
  FaxDestination fax{const_cast<char*>("0123"), 0, 2, nullptr, nullptr, 7, 1, 3, 0};
  char* folders[] = {const_cast<char*>("F2"), nullptr};
  DsmSendDestination dsm{};
  dsm.scanProcessName = const_cast<char*>("Invoices");
  dsm.scanServer = const_cast<char*>("dsm.example");
  dsm.pspId = const_cast<char*>("psp-7");
  dsm.folders = folders;
  dsm.folderCount = 2;
  dsm.canAddAddresses = 2;
  dsm.colorSelection = 1;
  // -1 means no resolution, and the element is missing from the expected XML. The initialiser
  // above had left 0 here.
  dsm.scanResolution = -1;
  dsm.imageFileFormat = 8;
  WsdScanDestination wsd{const_cast<char*>("Desk"), const_cast<char*>("sub-1")};
  // The first five kinds are arrays with a count, whereas the last two are single records, present
  // when their pointer is set. The XML follows this order of kinds.
  SendDestinations destinations{emails, 2, &ftp, 1, &smb, 1, &ifax, 1, &fax, 1, &dsm, &wsd};
  StartScanToSendReq request = InitialisedRequest();
  request.destination = &destinations;
  EXPECT_EQ(SendJob(request), JobSoapXml::Normalise(R"(
    <zrscn:send_job_setting><zrscn:destination>
      <zrscn:email_information><zrscn:address>a@example.org</zrscn:address></zrscn:email_information>
      <zrscn:email_information><zrscn:address></zrscn:address></zrscn:email_information>
      <zrscn:ftp_information>
        <zrscn:server_name>ftp.example</zrscn:server_name><zrscn:file_path>/in</zrscn:file_path>
        <zrscn:port_number>0</zrscn:port_number><zrscn:login_name>user</zrscn:login_name>
        <zrscn:login_password>secret</zrscn:login_password><zrscn:secure_send>ON</zrscn:secure_send>
      </zrscn:ftp_information>
      <zrscn:smb_information>
        <zrscn:server_name>smb.example</zrscn:server_name><zrscn:port_number>445</zrscn:port_number>
      </zrscn:smb_information>
      <zrscn:ifax_information>
        <zrscn:address>fax@example.org</zrscn:address><zrscn:mode>SIMPLE</zrscn:mode>
        <zrscn:send_resolution>RESOLUTION_200X200</zrscn:send_resolution>
        <zrscn:send_resolution>RESOLUTION_600X600</zrscn:send_resolution>
        <zrscn:file_format>JBIG</zrscn:file_format><zrscn:file_size>B4_OR_A3_LEDGER</zrscn:file_size>
        <zrscn:sending_mode>IFAX</zrscn:sending_mode>
      </zrscn:ifax_information>
      <zrscn:fax_information>
        <zrscn:fax_number>0123</zrscn:fax_number><zrscn:ecm>ON</zrscn:ecm>
        <zrscn:code_key_id>7</zrscn:code_key_id><zrscn:code_send_setting>OFF</zrscn:code_send_setting>
        <zrscn:code_box_number>3</zrscn:code_box_number>
      </zrscn:fax_information>
      <zrscn:dsm_scan_information><zrscn:dsm_scan_process>
        <zrscn:scan_process_name>Invoices</zrscn:scan_process_name><zrscn:scan_server>dsm.example</zrscn:scan_server>
        <zrscn:psp_id>psp-7</zrscn:psp_id>
        <zrscn:folder>F2</zrscn:folder><zrscn:folder></zrscn:folder>
        <zrscn:can_add_addresses>ON</zrscn:can_add_addresses>
        <zrscn:color_selection>GRAYSCALE</zrscn:color_selection>
        <zrscn:image_file_format>XLSX</zrscn:image_file_format>
      </zrscn:dsm_scan_process></zrscn:dsm_scan_information>
      <zrscn:wsd_scan_information><zrscn:wsd_scan_destination>
        <zrscn:display_name>Desk</zrscn:display_name><zrscn:subscription_id>sub-1</zrscn:subscription_id>
      </zrscn:wsd_scan_destination></zrscn:wsd_scan_information>
    </zrscn:destination></zrscn:send_job_setting>)"));
  // The request is built from the caller's records without changing them.
  EXPECT_EQ(destinations.emailAddressCount, 2);
  EXPECT_STREQ(ftp.loginPassword, "secret");
}

// A count without an array and an array with a negative count both mean "no entries", not an
// error: the build succeeds and the destination is empty.
TEST_F(SendJobSettings, ArraysWithoutPointerOrWithNegativeCountsSendNothing) {
  FtpDestination ftp{};
  SendDestinations destinations{};
  destinations.emailAddressCount = 3;  // no array
  destinations.ftpDestinations = &ftp;
  destinations.ftpDestinationCount = -2;
  StartScanToSendReq request = InitialisedRequest();
  request.destination = &destinations;
  EXPECT_EQ(SendJob(request), "<zrscn:send_job_setting><zrscn:destination/></zrscn:send_job_setting>");
}

TEST_F(SendJobSettings, ImplausibleDestinationCountFailsTheBuild) {
  FtpDestination ftp{};
  SendDestinations destinations{};
  destinations.ftpDestinations = &ftp;
  // Only one record stands behind the pointer, so the count has to be refused before the array is
  // walked; reading on would run past `ftp`. Unlike a negative count, this one makes the build
  // return false.
  destinations.ftpDestinationCount = INT32_MAX;
  StartScanToSendReq request = InitialisedRequest();
  request.destination = &destinations;
  zrscn__SEND__JOB__SETTING__ENTRY* block = nullptr;
  EXPECT_FALSE(BuildSendJobSetting(&block, set_, request));
  // The refused build must not leave entries in the set. The _USCORE in the name is how gSOAP
  // spells an underscore of the XML name in C++.
  EXPECT_TRUE(set_.destination.ftp_USCOREinformation.empty());
}

TEST_F(SendJobSettings, ReleasingTheArraysEmptiesTheDestination) {
  char* emails[] = {const_cast<char*>("a@example.org")};
  SendDestinations destinations{};
  destinations.emailAddresses = emails;
  destinations.emailAddressCount = 1;
  StartScanToSendReq request = InitialisedRequest();
  request.destination = &destinations;
  zrscn__SEND__JOB__SETTING__ENTRY* block = nullptr;
  ASSERT_TRUE(BuildSendJobSetting(&block, set_, request));
  // Shows that there was something to release, since the emptiness checks below would otherwise
  // pass on a set that was never filled.
  ASSERT_EQ(set_.destination.email_USCOREinformation.size(), 1u);
  ReleaseSendJobArrays(set_);
  // The release has to clear both the destination's list and the set's own email_entries, so that
  // neither is left describing addresses the other has dropped.
  EXPECT_TRUE(set_.destination.email_USCOREinformation.empty());
  EXPECT_TRUE(set_.email_entries.empty());
}

}  // namespace
}  // namespace zr::netscan
