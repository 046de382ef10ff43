/*
 * Turns the result text of a device answer into the API's numeric code, with a separate table per
 * service because the same text can give different codes: "INTERNAL_ERROR" gives
 * ZRSCN_INTERNAL_ERROR from the scan and authentication tables but ZRSCN_UNKNOWN_ERROR from the
 * device-information one. Each public mapper hands its own table to one shared linear search,
 * which also supplies the fallback. The tables are compile-time constants and no state is kept
 * between calls, so the mappers can be called in any order.
 */
#include "netscan/convert/result_codes.h"

#include <span>

#include "netacquire.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// One table row. `text` is only a view, so its characters must outlive the table; declaring the
// tables constexpr enforces this, since pointers in such a constant can only refer to static
// storage.
struct ResultMapping {
  std::string_view text;
  int32_t code;
};

// Walks the table from the top and returns at the first equal text, so a second row with the same
// text would have no effect.
int32_t MapResult(std::span<const ResultMapping> table, std::string_view result) {
  for (const ResultMapping& mapping : table) {
    if (mapping.text == result) {
      return mapping.code;
    }
  }
  // The caller cannot tell this fallback from a row mapped to the same code, such as the
  // authentication service's "NOT_SUPPORTED_ERROR".
  return ZRSCN_UNKNOWN_ERROR;
}

namespace scan = value_texts::zrscn;
namespace auth = value_texts::zrauth;
namespace devinf = value_texts::zrdevinf;

constexpr ResultMapping kScanResults[] = {
    {ValueText(scan::kResultCode, "SUCCESS"), ZRSCN_SUCCESS},
    {ValueText(scan::kResultCode, "ALL_GET_COMPLETE"), ZRSCN_ALL_GET_COMPLETE},
    {ValueText(scan::kResultCode, "MODIFIED_SCAN_CONFIG"), ZRSCN_MODIFIED_SCAN_CONFIG},
    {ValueText(scan::kResultCode, "INVALID_SCAN_CONFIG_ERROR"), ZRSCN_INVALID_SCAN_CONFIG_ERROR},
    {ValueText(scan::kResultCode, "JOB_CANCELED_ERROR"), ZRSCN_JOB_CANCELED_ERROR},
    {ValueText(scan::kResultCode, "IMAGE_CREATING_NOW"), ZRSCN_IMAGE_CREATING_NOW},
    {ValueText(scan::kResultCode, "JAM_OCCURRED_ERROR"), ZRSCN_JAM_OCCURRED_ERROR},
    {ValueText(scan::kResultCode, "SYSTEM_BUSY_ERROR"), ZRSCN_SYSTEM_BUSY_ERROR},
    {ValueText(scan::kResultCode, "NOW_POWERSAVING_MODE_ERROR"), ZRSCN_NOW_POWERSAVING_MODE_ERROR},
    {ValueText(scan::kResultCode, "INVALID_HOST_INFORMATION_ERROR"), ZRSCN_INVALID_HOST_INFORMATION_ERROR},
    // The device names a stale operation id; for the caller that is a session that has gone.
    {ValueText(scan::kResultCode, "INVALID_OPERATION_ID_ERROR"), ZRSCN_INVALID_SESSION_ERROR},
    {ValueText(scan::kResultCode, "INVALID_ACCOUNT_CODE_ERROR"), ZRSCN_INVALID_ACCOUNT_CODE_ERROR},
    {ValueText(scan::kResultCode, "INTERNAL_ERROR"), ZRSCN_INTERNAL_ERROR},
    {ValueText(scan::kResultCode, "PAGE_SIZE_NOT_DETECTED_ERROR"), ZRSCN_PAGE_SIZE_NOT_DETECTED_ERROR},
    {ValueText(scan::kResultCode, "ALLOWED_SCAN_EXCEEDED_ERROR"), ZRSCN_ALLOWED_SCAN_EXCEEDED_ERROR},
    {ValueText(scan::kResultCode, "JOB_SUSPENDED_ERROR"), ZRSCN_JOB_SUSPENDED_ERROR},
    {ValueText(scan::kResultCode, "DEEP_SLEEP_NOW_ERROR"), ZRSCN_DEEP_SLEEP_NOW_ERROR},
    {ValueText(scan::kResultCode, "NOT_SUPPORTED_ERROR"), ZRSCN_NOT_SUPPORTED_ERROR},
};

// Several texts share a code here: a wrong user id, a wrong password and the combined error each
// give ZRSCN_INVALID_USER_ERROR, so the caller does not learn which part was rejected.
constexpr ResultMapping kAuthResults[] = {
    {ValueText(auth::kResultCode, "SUCCESS"), ZRSCN_SUCCESS},
    {ValueText(auth::kResultCode, "OUT_OF_LOGIN_SESSION_ERROR"), ZRSCN_INVALID_SESSION_ERROR},
    {ValueText(auth::kResultCode, "INTERNAL_ERROR"), ZRSCN_INTERNAL_ERROR},
    {ValueText(auth::kResultCode, "INVALID_PASSWORD_OR_USERID_ERROR"), ZRSCN_INVALID_USER_ERROR},
    {ValueText(auth::kResultCode, "INVALID_USERID_ERROR"), ZRSCN_INVALID_USER_ERROR},
    {ValueText(auth::kResultCode, "INVALID_PASSWORD_ERROR"), ZRSCN_INVALID_USER_ERROR},
    {ValueText(auth::kResultCode, "INVALID_AUTHENTICATION_TYPE_ERROR"),
     ZRSCN_INVALID_AUTHENTICATION_TYPE_ERROR},
    {ValueText(auth::kResultCode, "INVALID_TOKEN_ERROR"), ZRSCN_INVALID_TOKEN_ERROR},
    {ValueText(auth::kResultCode, "DOMAIN_NAME_ERROR"), ZRSCN_DOMAIN_NAME_ERROR},
    {ValueText(auth::kResultCode, "KERBEROS_SKEW_ERROR"), ZRSCN_KERBEROS_SKEW_ERROR},
    // The API has 10012 for "not supported", but callers of the login have always seen 10000 here.
    {ValueText(auth::kResultCode, "NOT_SUPPORTED_ERROR"), ZRSCN_UNKNOWN_ERROR},
    {ValueText(auth::kResultCode, "DEEP_SLEEP_NOW_ERROR"), ZRSCN_DEEP_SLEEP_NOW_ERROR},
    {ValueText(auth::kResultCode, "PASSWORD_POLICY_ERROR"), ZRSCN_PASSWORD_POLICY_ERROR},
    {ValueText(auth::kResultCode, "PASSWORD_EXPIRED_ERROR"), ZRSCN_PASSWORD_EXPIRED_ERROR},
};

// With a single row, each failure of this service ends in the fallback code, whatever its text.
constexpr ResultMapping kDeviceInfoResults[] = {
    {ValueText(devinf::kResultCode, "SUCCESS"), ZRSCN_SUCCESS},
};

}  // namespace

int32_t ScanResultToCode(std::string_view result) {
  return MapResult(kScanResults, result);
}

int32_t AuthResultToCode(std::string_view result) {
  return MapResult(kAuthResults, result);
}

int32_t DeviceInfoResultToCode(std::string_view result) {
  return MapResult(kDeviceInfoResults, result);
}

}  // namespace zr::netscan
