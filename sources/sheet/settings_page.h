// The settings page's controls, its process-wide state and the steps its procedure is made of.
#pragma once

#include <cstdint>
#include <string>

#include "platform/loader/module_loader.h"
#include "platform/window/window_types.h"
#include "sources/sheet/help_files.h"

namespace zr::sources {

// Controls of template 2001.
inline constexpr uint32_t kQualityEdit = 1001;
inline constexpr uint32_t kHeadingLabel = 1003;
inline constexpr uint32_t kBrowseButton = 1004;
inline constexpr uint32_t kFormatList = 1005;
inline constexpr uint32_t kStageList = 1006;
inline constexpr uint32_t kStageLabel = 1007;
inline constexpr uint32_t kFormatLabel = 1008;
inline constexpr uint32_t kQualityLabel = 1009;
inline constexpr uint32_t kPdfaList = 1010;
inline constexpr uint32_t kSavePathText = 1017;
inline constexpr uint32_t kOutputNameLabel = 1022;
inline constexpr uint32_t kOutputNameEdit = 1024;
inline constexpr uint32_t kPreferencesButton = 1028;
inline constexpr uint32_t kQualityUpDown = 1029;
inline constexpr uint32_t kSeparateCheck = 1030;
inline constexpr uint32_t kPdfaLabel = 1032;

// Messages the page takes besides the standard ones.
inline constexpr uint32_t kReloadPageValues = 0x0400 + 2;       // WM_USER+2
inline constexpr uint32_t kReleaseDriverModule = 0x0400 + 110;  // WM_USER+110

inline constexpr int32_t kQualityMin = 1;
inline constexpr int32_t kQualityMax = 100;
inline constexpr uint32_t kBalloonMilliseconds = 4000;

// One sheet's state for the whole process: a second sheet shown while one is open shares it.
struct PageState {
  int32_t slot = 0;
  ModuleHandle driver_module = nullptr;
  WindowHandle driver_window = 0;
  WindowHandle balloon = 0;
  WindowHandle balloon_page = 0;  // the page that owns the balloon and its timer
  HelpFiles help;
};
PageState& Page();

// Enables the sheet's Apply button.
void MarkPageChanged(WindowHandle page);
// The text of the selected item of a list; empty when none is selected.
std::u16string SelectedText(WindowHandle page, uint32_t list);
void ShowControl(WindowHandle page, uint32_t id, bool show);
// A setting of the page's session; false (or empty) when the store refuses the read.
bool ReadPageInt(int32_t setting, int32_t* value);
std::u16string ReadPageText(int32_t setting);

// Values and visibility.
void InitSettingsPage(WindowHandle page);
void LoadPageValues(WindowHandle page);
void UpdatePageControls(WindowHandle page, uint32_t list);
void SavePageValues(WindowHandle page);
void RefreshForColourMode(WindowHandle page);

// Edits and balloons.
void FilterEditText(WindowHandle page, uint32_t edit);
void OnQualityChanged(WindowHandle page);
void OnUpDownDelta(WindowHandle page, int32_t position, int32_t delta);
// True when the output name is blank (the balloon tells the user).
bool CheckOutputNameNotBlank(WindowHandle page);
void CreateBalloonTip(WindowHandle page, uint32_t control, const std::u16string& text);
void RemoveBalloonTip();

// The page's helpers outside it.
void BrowseSavePath(WindowHandle page);
void OpenDriverSettings(WindowHandle page);
void ReleaseDriverModule();
void ShowPageHelp(WindowHandle page);

}  // namespace zr::sources
