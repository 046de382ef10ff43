// Builders of the two job blocks the scan-to-box request adds and the send and copy requests
// share: the job-finish notice and the store-job setting.
#pragma once

#include "netacquire.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Fills `entry` from `setting`: the mode, and only with the mode 2 (on) the address select mode,
// the address id (always), the e-mail address (when not NULL) and the suspend notice mode. Codes
// without a value name are left out. Always true.
bool BuildJobFinishNotice(zrscn__JOB__FINISH__NOTICE__ENTRY& entry, JobFinishNoticeSlots& slots,
                          const JobFinishNoticeSetting& setting);

// Fills the set's store-job entry from the store-job part of `request` and stores its address in
// `*block`: the box type (left empty when the code has no value name; the element is required),
// the box number always, the three texts each when not NULL, the job-finish notice when given.
// Always true.
bool BuildStoreJobSetting(zrscn__STORE__JOB__SETTING__ENTRY** block, StoreJobSettingSet& set,
                          const StartScanToBoxReq& request);

}  // namespace zr::netscan
