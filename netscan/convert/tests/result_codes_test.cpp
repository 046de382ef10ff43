/*
 * Checks the three functions that turn a device's result text into an API code. Matching is exact,
 * and a text that a function does not know becomes 10000. The functions do not share one table:
 * INVALID_OPERATION_ID_ERROR is 2003 as a scan result but 10000 as an authentication result, so a
 * row changed for one says nothing about the others.
 */
#include "netscan/convert/result_codes.h"

#include <gtest/gtest.h>

#include "netacquire.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

struct ResultCase {
  const char* text;
  int32_t code;
};

TEST(ResultCodes, ScanResultsMapToTheApiCodes) {
  // The first row names ResultCase so that Rows can deduce the element type; the bare braces after
  // it could not supply it.
  for (const ResultCase& c : zr::testing::Rows({
           ResultCase{"SUCCESS", ZRSCN_SUCCESS},
           {"ALL_GET_COMPLETE", 1001},
           {"MODIFIED_SCAN_CONFIG", 1002},
           {"INVALID_SCAN_CONFIG_ERROR", 1003},
           {"JOB_CANCELED_ERROR", 1004},
           {"IMAGE_CREATING_NOW", 1005},
           {"JAM_OCCURRED_ERROR", 1006},
           {"SYSTEM_BUSY_ERROR", 1007},
           {"NOW_POWERSAVING_MODE_ERROR", 1008},
           {"INVALID_HOST_INFORMATION_ERROR", 1009},
           {"INVALID_OPERATION_ID_ERROR", 2003},
           {"INVALID_ACCOUNT_CODE_ERROR", 1010},
           {"INTERNAL_ERROR", 10001},
           {"PAGE_SIZE_NOT_DETECTED_ERROR", 10005},
           {"ALLOWED_SCAN_EXCEEDED_ERROR", 10006},
           {"JOB_SUSPENDED_ERROR", 10009},
           {"DEEP_SLEEP_NOW_ERROR", 10011},
           {"NOT_SUPPORTED_ERROR", 10012},
           // The session compares these itself; the mapper does not know them.
           {"CONTINUE_SCAN", 10000},
           {"PREPARING_NOW", 10000},
           {"SET_NEXT_ORIGINAL", 10000},
           {"CHECK_DATA_SIZE", 10000},
           {"OVERLAPED_DOCUMENT_ERROR", 10000},
           {"success", 10000},
           {"SUCCESS ", 10000},
           {"", 10000},
       })) {
    // The quotes in the message make the empty text and the trailing blank of "SUCCESS " visible
    // when a row fails.
    EXPECT_EQ(ScanResultToCode(c.text), c.code) << "'" << c.text << "'";
  }
}

// Three different credential errors share 2001, so the code alone does not tell whether the user
// or the password was wrong.
TEST(ResultCodes, AuthResultsMapToTheApiCodes) {
  for (const ResultCase& c : zr::testing::Rows({
           ResultCase{"SUCCESS", 0},
           {"OUT_OF_LOGIN_SESSION_ERROR", 2003},
           {"INTERNAL_ERROR", 10001},
           {"INVALID_PASSWORD_OR_USERID_ERROR", 2001},
           {"INVALID_USERID_ERROR", 2001},
           {"INVALID_PASSWORD_ERROR", 2001},
           {"INVALID_AUTHENTICATION_TYPE_ERROR", 2002},
           {"INVALID_TOKEN_ERROR", 10003},
           {"DOMAIN_NAME_ERROR", 10007},
           {"KERBEROS_SKEW_ERROR", 10008},
           {"NOT_SUPPORTED_ERROR", 10000},
           {"ACCOUNT_LOCKOUT_ERROR", 10000},
           {"DEEP_SLEEP_NOW_ERROR", 10011},
           {"PASSWORD_POLICY_ERROR", 2004},
           {"PASSWORD_EXPIRED_ERROR", 2005},
           {"INVALID_OPERATION_ID_ERROR", 10000},
           {"", 10000},
       })) {
    EXPECT_EQ(AuthResultToCode(c.text), c.code) << "'" << c.text << "'";
  }
}

// Even INTERNAL_ERROR, which the other two functions map to 10001, falls to 10000 here, as does a
// different letter case.
TEST(ResultCodes, DeviceInfoKnowsOnlySuccess) {
  EXPECT_EQ(DeviceInfoResultToCode("SUCCESS"), 0);
  EXPECT_EQ(DeviceInfoResultToCode("INTERNAL_ERROR"), 10000);
  EXPECT_EQ(DeviceInfoResultToCode("Success"), 10000);
  EXPECT_EQ(DeviceInfoResultToCode(""), 10000);
}

}  // namespace
}  // namespace zr::netscan
