// The store-job block of a scan-to-box request and the job-finish notice that the box, send and
// copy requests share.
//
// The records they read (the store-job part of StartScanToBoxReq and JobFinishNoticeSetting) come
// with the device-side jobs; until they are in the public header the builders take the records'
// fields through the two small value types below, and the templates accept any record that has
// the fields under their API names.
#pragma once

#include <cstdint>

#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

struct JobFinishNoticeFields {
  int32_t mode;               // one-based ON/OFF: 1 off, 2 on
  int32_t addressSelectMode;  // AddressSelectModeToText code
  int32_t addressId;
  const char* emailAddress;   // may be NULL
  int32_t suspendNoticeMode;  // one-based ON/OFF
};

struct StoreJobFields {
  int32_t boxType;  // BoxTypeToText code; a code without a text sends box_type empty (it is required)
  int32_t boxNumber;
  const char* faxSubAddress;
  const char* faxSubAddressPassword;
  const JobFinishNoticeFields* jobFinishNotice;  // NULL: not sent
  const char* boxPath;
};

// Fills the set's job-finish notice entry: `mode` from its code; only with mode 2 (on) also the
// address select mode and the suspend notice mode (when their codes have texts), the address id
// (always) and the e-mail address (when not NULL, an empty one included). Always true.
bool BuildJobFinishNotice(zrscn__JOB__FINISH__NOTICE__ENTRY& entry, ScanConfigurationSet& set,
                          const JobFinishNoticeFields& notice);

// Fills the set's store-job entry and stores its address in `*block`. Always true.
bool BuildStoreJobSetting(zrscn__STORE__JOB__SETTING__ENTRY** block, StoreJobSettingSet& set,
                          const StoreJobFields& part);

template <typename JobFinishNoticeSetting>
JobFinishNoticeFields JobFinishNoticeFieldsOf(const JobFinishNoticeSetting& record) {
  return {record.mode, record.addressSelectMode, record.addressId, record.emailAddress,
          record.suspendNoticeMode};
}

}  // namespace zr::netscan
