/* acqpanel's user-interface exports, as a host binds them by name. Every function returns 0. The
 * host window is a window handle of the platform's C interface (zrplatform.h); the settings,
 * capability and option records stay the host's and must outlive the interface. */
#pragma once

#include <stdint.h>

#include "scanui/profiles/include/acqpanel_records.h"

#define ACQPANEL_WM_UI_SCAN_REQUEST 1124 /* wParam 1 preview, 0 scan */
#define ACQPANEL_WM_UI_CANCEL 1126
#define ACQPANEL_WM_UI_CONTINUE 1127
#define ACQPANEL_WM_UI_CLOSED 1128

typedef int32_t (*InitializeUIFunction)(uint64_t host_window, ScanConfig* settings, const DeviceCapability* capability,
                                        int32_t* option);
typedef int32_t (*UiVoidFunction)(void); /* OpenUI, CloseUI, ShowScanProgress, CloseScanProgress, CancelScanUI */
typedef int32_t (*UiCodeFunction)(int32_t code); /* ShowScanInterruptionUI, ShowErrorMessage */
typedef int32_t (*ShowPreviewImageFunction)(const char16_t* image_path);
