#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "netscan/convert/job_finish_notice_builder.h"
#include "netscan/convert/tests/job_soap_xml.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

std::string StoreJob(const StartScanToBoxReq& request) {
  StoreJobSettingSet set;
  zrscn__STORE__JOB__SETTING__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildStoreJobSetting(&block, set, request));
  JobSoapXml xml;
  return xml.Write(*block, "zrscn:store_job_setting");
}

StartScanToBoxReq ZeroedStorePart() {
  StartScanToBoxReq request;
  std::memset(&request, 0, sizeof request);
  return request;
}

TEST(StoreJobSetting, InitialisedStorePartSendsAnEmptyBoxTypeAndBoxNumberZero) {
  EXPECT_EQ(StoreJob(ZeroedStorePart()),
            "<zrscn:store_job_setting><zrscn:box_type/><zrscn:box_number>0</zrscn:box_number>"
            "</zrscn:store_job_setting>");
}

TEST(StoreJobSetting, BoxTypesBeyondTheTableSendAnEmptyBoxType) {
  const struct {
    int32_t code;
    const char* box_type;
  } cases[] = {{1, "<zrscn:box_type>NONE</zrscn:box_type>"},
               {2, "<zrscn:box_type>USER_BOX</zrscn:box_type>"},
               {15, "<zrscn:box_type>FILE_BOX</zrscn:box_type>"},
               {16, "<zrscn:box_type/>"},
               {-1, "<zrscn:box_type/>"}};
  for (const auto& c : cases) {
    StartScanToBoxReq request = ZeroedStorePart();
    request.boxType = c.code;
    request.boxNumber = 42;
    EXPECT_EQ(StoreJob(request), std::string("<zrscn:store_job_setting>") + c.box_type +
                                     "<zrscn:box_number>42</zrscn:box_number></zrscn:store_job_setting>")
        << "box type " << c.code;
  }
}

TEST(StoreJobSetting, OptionalTextsAndNoticeAreSentWhenGiven) {
  StartScanToBoxReq request = ZeroedStorePart();
  JobFinishNoticeSetting notice{2, 2, 17, const_cast<char*>(""), 0};
  request.boxType = 2;
  request.boxNumber = 3;
  request.faxSubAddress = const_cast<char*>("12#");
  request.faxSubAddressPassword = const_cast<char*>("pw");
  request.jobFinishNotice = &notice;
  request.boxPath = const_cast<char*>("/box/3");
  EXPECT_EQ(StoreJob(request), JobSoapXml::Normalise(R"(
    <zrscn:store_job_setting>
      <zrscn:box_type>USER_BOX</zrscn:box_type><zrscn:box_number>3</zrscn:box_number>
      <zrscn:fax_sub_address>12#</zrscn:fax_sub_address>
      <zrscn:fax_sub_address_password>pw</zrscn:fax_sub_address_password>
      <zrscn:job_finish_notice>
        <zrscn:mode>ON</zrscn:mode><zrscn:address_select_mode>DIRECT_INPUT</zrscn:address_select_mode>
        <zrscn:address_id>17</zrscn:address_id><zrscn:email_address></zrscn:email_address>
      </zrscn:job_finish_notice>
      <zrscn:box_path>/box/3</zrscn:box_path>
    </zrscn:store_job_setting>)"));
}

}  // namespace
}  // namespace zr::netscan
