// The work behind each user-interface export (ui_exports.cpp only guards and forwards).
#pragma once

#include <cstdint>

#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

void DoInitializeUI(uint64_t host_window, ScanConfig* settings, const DeviceCapability* capability,
                               int32_t* option);
void DoOpenUI();
void DoCloseUI();
void DoShowScanProgress();
void DoCloseScanProgress();
void DoCancelScanUI();
void DoShowScanInterruptionUI(int32_t code);
void DoShowErrorMessage(int32_t code);
void DoShowPreviewImage(const char16_t* path);

}  // namespace oramektwain
