// What the main window and the exports call in the settings pages, the details pane, the setting
// binder, the profiles window and the preview window. Those parts keep every object they make for
// the life of the module (in a list of their own, so nothing leaks and nothing is freed while a
// window may still reach it). A null object or a 0 window is accepted everywhere and does nothing.
//
// Threads: everything here is called on the main window's thread, except the preview calls, which
// the exports make on the host's thread (ShowPreviewImage, CloseUI).
#pragma once

#include <cstdint>
#include <string_view>

#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

class MainScanParameter;

// ---- Setting binder of the main window -----------------------------------------------------------

// A binder on the host's settings record, its capability and option value (may be null).
MainScanParameter* NewMainScanParameter(const DeviceCapability* capability, ScanConfig* settings, int32_t* option);
// Gives the binder its resource module, the three page windows and its owner (the main window),
// then LoadBitmaps, FillAll and ShowAll.
void SetUpMainBinder(MainScanParameter* binder, ResourceModule module, WindowHandle basic, WindowHandle imaging,
                     WindowHandle advanced, WindowHandle owner);
// The binder's OnCommand for the control whose command this is (the low word of wParam).
void BinderOnCommand(MainScanParameter* binder, uint16_t control_id);
void BinderShowAll(MainScanParameter* binder);
// After the default profile was written into the settings: ShowBasicPage, ShowImagingPage,
// ShowReverseImage, ShowPreventBleedThrough.
void BinderShowDefaultPages(MainScanParameter* binder);

// ---- Settings pages and the details pane ---------------------------------------------------------

// The page objects (Basic, Imaging, Advanced) and the details pane, made with the main window.
DlgBase* NewBasicPage(ResourceModule module);
DlgBase* NewImagingPage(ResourceModule module);
DlgBase* NewAdvancedPage(ResourceModule module);
DlgBase* NewDetailsPane(ResourceModule module, int32_t* option, ScanConfig* settings);
// Creates the object's window, modeless, from its own template (124, 127, 128, 126) with its own
// dialog procedure, owned by `owner` (the main window); the window, or 0.
WindowHandle CreatePageWindow(DlgBase* page, WindowHandle owner);

// The summary list of the details pane: InsertSummaryColumns, when that succeeded
// InsertSummaryRows, then ShowCurrentSettings with `settings`.
void InitDetailsSummary(DlgBase* details_pane, const ScanConfig* settings);
// After a setting changed or the settings were replaced: the pane's current entry made from the
// settings (ProfileEntryFromScanConfig), UpdateSummaryValues, and the pane's settings pointer.
void RefreshDetailsPane(DlgBase* details_pane, ScanConfig* settings);
// The details pane's settings pointer only.
void SetDetailsPaneSettings(DlgBase* details_pane, ScanConfig* settings);
// Writes the first of the pane's shown entries (the default profile) into `settings`
// (ProfileEntryToScanConfig); false when the pane shows no entry.
bool WriteDefaultProfile(DlgBase* details_pane, ScanConfig* settings);

// A tooltip for a control of a dialog (the shared tooltip function of the pages).
void AddToolTip(ResourceModule module, WindowHandle dialog, uint32_t control_id, std::u16string_view text);

// ---- Profiles window -------------------------------------------------------------------------------

// A new profiles window object with its own binder on the main binder's capability and settings,
// and its thread started (ProfilesThreadProc); the window is owned by `owner` (the main window).
// The object keeps its thread and ends it itself once its window has gone.
DlgBase* OpenProfilesWindow(ResourceModule module, WindowHandle owner, MainScanParameter* main_binder,
                            int32_t* option);

// ---- Preview window -------------------------------------------------------------------------------

// A preview object, graphics start-up done. `main_window` 0 makes a stand-alone one.
DlgBase* NewPreview(ResourceModule module, WindowHandle main_window);
// Shows the image file in the preview window on a new thread (PreviewThreadProc); the path, the
// host window and the settings record are given to the object before the thread starts.
void ShowPreview(DlgBase* preview, std::u16string_view image_path, WindowHandle host_window, ScanConfig* settings);
// Closes an open preview window and deletes its image file; waits until its thread has ended.
void ClosePreview(DlgBase* preview);

}  // namespace oramektwain
