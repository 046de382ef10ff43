// The device's result texts to the network scan API's result codes, one mapper per service.
// Comparison is whole and case-sensitive; a text outside a mapper's table, the empty text
// included, gives ZRSCN_UNKNOWN_ERROR (10000).
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::netscan {

// Scan-operation service. Texts the session handles itself ("CONTINUE_SCAN", "PREPARING_NOW",
// "SET_NEXT_ORIGINAL", "CHECK_DATA_SIZE") are not in the table and give 10000.
int32_t ScanResultToCode(std::string_view result);

// Authentication service. "NOT_SUPPORTED_ERROR" and "ACCOUNT_LOCKOUT_ERROR" give 10000.
int32_t AuthResultToCode(std::string_view result);

// Device-information service: "SUCCESS" gives 0, anything else 10000 ("INTERNAL_ERROR" included).
int32_t DeviceInfoResultToCode(std::string_view result);

}  // namespace zr::netscan
