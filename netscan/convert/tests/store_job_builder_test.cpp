/*
 * Builds job-finish notices and store-job settings from plain field structures and compares the
 * XML with literal text. BuildNotice and BuildStore each give a builder its own configuration set,
 * write the result through SoapXml and return the string. A notice can stand alone or be nested in
 * a store-job setting, and its mode decides in both cases how much of it is sent.
 */
#include "netscan/convert/store_job_builder.h"

#include <gtest/gtest.h>

#include "soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::SoapXml;

// The entry filled here is a member of the set, which is also passed as the builder's storage, so
// the set must live until the write is done.
std::string BuildNotice(const JobFinishNoticeFields& notice) {
  ScanConfigurationSet set;
  EXPECT_TRUE(BuildJobFinishNotice(set.job_finish_notice.entry, set, notice));
  SoapXml xml;
  return xml.Write(set.job_finish_notice.entry, "zrscn:job_finish_notice");
}

std::string Notice(const std::string& content) {
  return "<zrscn:job_finish_notice>" + content + "</zrscn:job_finish_notice>";
}

// Mode 2, ON, is the only one that sends the other fields. Mode 1 sends just OFF and mode 0,
// having no text, sends an empty notice, even with every other field filled in.
TEST(JobFinishNoticeBuild, OnlyModeOnSendsTheRest) {
  char address[] = "ops@example.com";
  char empty[] = "";
  struct Case {
    JobFinishNoticeFields notice;
    std::string expected;
  };
  // With mode ON the address number is sent whatever it is, 0 and -3 included. The rest depends on
  // having a value: select mode 6 and suspend mode 3 have no text and are left out, a null address
  // is left out, and an empty address becomes an empty element.
  for (const Case& c : zr::testing::Rows({
           Case{{1, 2, 5, address, 2}, Notice("<zrscn:mode>OFF</zrscn:mode>")},
           Case{{0, 2, 5, address, 2}, Notice("")},
           Case{{2, 0, 0, nullptr, 0},
                Notice("<zrscn:mode>ON</zrscn:mode><zrscn:address_id>0</zrscn:address_id>")},
           Case{{2, 2, 17, address, 1},
                Notice("<zrscn:mode>ON</zrscn:mode><zrscn:address_select_mode>DIRECT_INPUT</"
                       "zrscn:address_select_mode>"
                       "<zrscn:address_id>17</zrscn:address_id>"
                       "<zrscn:email_address>ops@example.com</zrscn:email_address>"
                       "<zrscn:suspend_notice_mode>OFF</zrscn:suspend_notice_mode>")},
           Case{{2, 6, -3, empty, 3},
                Notice("<zrscn:mode>ON</zrscn:mode><zrscn:address_id>-3</"
                       "zrscn:address_id><zrscn:email_address/>")},
       })) {
    EXPECT_EQ(BuildNotice(c.notice), c.expected) << "mode " << c.notice.mode;
  }
}

// The block pointer is filled in by the builder and read by the write, so both happen while the
// set is in scope.
std::string BuildStore(const StoreJobFields& part) {
  StoreJobSettingSet set;
  zrscn__STORE__JOB__SETTING__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildStoreJobSetting(&block, set, part));
  SoapXml xml;
  return xml.Write(*block, "zrscn:store_job_setting");
}

// Box type and box number are written in every case. Types 0 and 16 have no text and give an empty
// element, while 15 gives FILE_BOX; null pointers leave out their elements.
TEST(StoreJobBuild, RequiredMembersAlwaysAndTextsWhenGiven) {
  EXPECT_EQ(BuildStore({0, 0, nullptr, nullptr, nullptr, nullptr}),
            "<zrscn:store_job_setting><zrscn:box_type/><zrscn:box_number>0</zrscn:box_number>"
            "</zrscn:store_job_setting>");
  EXPECT_EQ(BuildStore({16, 1, nullptr, nullptr, nullptr, nullptr}),
            "<zrscn:store_job_setting><zrscn:box_type/><zrscn:box_number>1</zrscn:box_number>"
            "</zrscn:store_job_setting>");

  char sub_address[] = "12";
  // Empty but not null, so the password element is sent without content.
  char password[] = "";
  char path[] = "/scans/today";
  const JobFinishNoticeFields notice{1, 0, 0, nullptr, 0};
  EXPECT_EQ(
      BuildStore({15, 42, sub_address, password, &notice, path}),
      "<zrscn:store_job_setting><zrscn:box_type>FILE_BOX</zrscn:box_type>"
      "<zrscn:box_number>42</zrscn:box_number><zrscn:fax_sub_address>12</zrscn:fax_sub_address>"
      "<zrscn:fax_sub_address_password/><zrscn:job_finish_notice><zrscn:mode>OFF</zrscn:mode>"
      "</zrscn:job_finish_notice><zrscn:box_path>/scans/today</zrscn:box_path></zrscn:store_job_setting>");
}

// The adapter reads a record by its member names, so this local structure works without being
// related to any library type. Code 5 becomes LOGIN_USER, 2 becomes ON, and the null address stays
// out.
TEST(StoreJobBuild, AdaptsARecordWithTheApiFieldNames) {
  struct NoticeRecord {
    int32_t mode;
    int32_t addressSelectMode;
    int32_t addressId;
    char* emailAddress;
    int32_t suspendNoticeMode;
  };
  const NoticeRecord record{2, 5, 9, nullptr, 2};
  EXPECT_EQ(
      BuildNotice(JobFinishNoticeFieldsOf(record)),
      Notice(
          "<zrscn:mode>ON</zrscn:mode><zrscn:address_select_mode>LOGIN_USER</zrscn:address_select_mode>"
          "<zrscn:address_id>9</zrscn:address_id><zrscn:suspend_notice_mode>ON</zrscn:suspend_notice_mode>"));
}

}  // namespace
}  // namespace zr::netscan
