// The window messages of the scan user interface: the four it sends to the host window and the
// private ones between its own windows. Message numbers are 32-bit; the private ones lie above the
// 16-bit range on purpose, where no control or system message can meet them.
#pragma once

#include <cstdint>

namespace oramektwain {

inline constexpr uint32_t kWmUser = 1024;

// To the host window, always sent (the sender waits for the host's procedure).
inline constexpr uint32_t WM_UI_SCAN_REQUEST = kWmUser + 100;  // wParam 1 preview, 0 scan
inline constexpr uint32_t WM_UI_CANCEL = kWmUser + 102;
inline constexpr uint32_t WM_UI_CONTINUE = kWmUser + 103;
inline constexpr uint32_t WM_UI_CLOSED = kWmUser + 104;

// Between the windows of the interface, sent synchronously.
inline constexpr uint32_t WM_UI_ENABLE = 100001;             // lParam 0 disable, 1 enable the main window
inline constexpr uint32_t WM_UI_SETTING_CHANGED = 100002;    // wParam: the page's command wParam
inline constexpr uint32_t WM_UI_OPEN_PROFILES = 100003;
inline constexpr uint32_t WM_UI_APPLY_DEFAULT = 100004;
inline constexpr uint32_t WM_UI_SETTINGS_REPLACED = 100005;
inline constexpr uint32_t WM_UI_SCAN_SELECTION = 100006;     // scan keeping the preview's frame
inline constexpr uint32_t WM_UI_CONFIRM_ACCEPTED = 100007;   // message box 102 answered yes
inline constexpr uint32_t WM_UI_DELETE_CONFIRMED = 100008;   // message box 101 answered yes
inline constexpr uint32_t WM_UI_SELECT_TAB = 100009;         // wParam: tab id
inline constexpr uint32_t WM_UI_SETTINGS_TARGET = 100010;
inline constexpr uint32_t WM_UI_ACTIVE_POPUP = 100011;       // wParam: the popup's window

// Tab ids of the main window (the navigation tabs' controls).
inline constexpr uint32_t kTabBasic = 1016;
inline constexpr uint32_t kTabImaging = 1010;
inline constexpr uint32_t kTabAdvanced = 1013;

// Dialog templates of the resource library.
inline constexpr uint32_t kTemplateMain = 101;
inline constexpr uint32_t kTemplateAbout = 106;
inline constexpr uint32_t kTemplateNavPane = 122;
inline constexpr uint32_t kTemplateNavTabs = 123;
inline constexpr uint32_t kTemplateBasic = 124;
inline constexpr uint32_t kTemplateDetailsPaneBg = 125;
inline constexpr uint32_t kTemplateDetailsPane = 126;
inline constexpr uint32_t kTemplateImaging = 127;
inline constexpr uint32_t kTemplateAdvanced = 128;
inline constexpr uint32_t kTemplatePreview = 129;
inline constexpr uint32_t kTemplateProgress = 130;
inline constexpr uint32_t kTemplateProfiles = 131;
inline constexpr uint32_t kTemplateProfileEdit = 132;
inline constexpr uint32_t kTemplateProfileSave = 133;
inline constexpr uint32_t kTemplateMessageBox = 134;

}  // namespace oramektwain
