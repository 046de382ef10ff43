// Whether a new value of one setting may be taken, given the device's capability list and the
// current settings: the value must be offered, and the conflicts listed with its entry must not
// name a current value of another setting.
#pragma once

#include <cstdint>

#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

// 1 when `code` may be taken for `setting` (a SettingIndex), else 0; 0 for a null pointer.
int32_t CheckRestriction(int setting, int32_t code, const DeviceCapability* capability, const ScanConfig* current);

}  // namespace oramektwain
