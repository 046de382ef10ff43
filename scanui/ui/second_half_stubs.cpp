// Empty bodies of the settings pages, details pane, binder, profiles and preview windows, for a
// build of the main window without them.
#include "scanui/ui/second_half.h"

namespace oramektwain {

// Null works as an object here: the other functions ignore their arguments, so a caller can pass
// it on without a test.
MainScanParameter* NewMainScanParameter(const DeviceCapability*, ScanConfig*, int32_t*) { return nullptr; }
void SetUpMainBinder(MainScanParameter*, ResourceModule, WindowHandle, WindowHandle, WindowHandle, WindowHandle) {}
void BinderOnCommand(MainScanParameter*, uint16_t) {}
void BinderShowAll(MainScanParameter*) {}
void BinderShowDefaultPages(MainScanParameter*) {}

DlgBase* NewBasicPage(ResourceModule) { return nullptr; }
DlgBase* NewImagingPage(ResourceModule) { return nullptr; }
DlgBase* NewAdvancedPage(ResourceModule) { return nullptr; }
DlgBase* NewDetailsPane(ResourceModule, int32_t*, ScanConfig*) { return nullptr; }
// 0 is also what a failed creation gives, so callers see a page without a window.
WindowHandle CreatePageWindow(DlgBase*, WindowHandle) { return 0; }
void InitDetailsSummary(DlgBase*, const ScanConfig*) {}
void RefreshDetailsPane(DlgBase*, ScanConfig*) {}
void SetDetailsPaneSettings(DlgBase*, ScanConfig*) {}
// False reads as a pane that shows no entry; `settings` is left untouched.
bool WriteDefaultProfile(DlgBase*, ScanConfig*) { return false; }
void AddToolTip(ResourceModule, WindowHandle, uint32_t, std::u16string_view) {}

DlgBase* OpenProfilesWindow(ResourceModule, WindowHandle, MainScanParameter*, int32_t*) { return nullptr; }

DlgBase* NewPreview(ResourceModule, WindowHandle) { return nullptr; }
void ShowPreview(DlgBase*, std::u16string_view, WindowHandle, ScanConfig*) {}
// Returns at once: ShowPreview above starts no thread, so there is nothing to wait for and no
// image file is deleted.
void ClosePreview(DlgBase*) {}

}  // namespace oramektwain
