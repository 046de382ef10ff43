// Control ids of the settings pages and the profile dialog that the binders and pages share.
#pragma once

#include <cstdint>

namespace oramektwain::ids {

// Basic page (and the profile dialog's lists of the same settings).
inline constexpr uint32_t kOriginalSizeList = 1031;
inline constexpr uint32_t kDuplexList = 1032;
inline constexpr uint32_t kOptionList = 1046;
inline constexpr uint32_t kSendingSizeList = 1044;
inline constexpr uint32_t kOrientationRadios[4] = {1024, 1037, 1038, 1029};   // codes 1..4
inline constexpr uint32_t kOrientationPictures[4] = {1033, 1034, 1035, 1036};
inline constexpr uint32_t kOriginalSizeMarker = 1009;
inline constexpr uint32_t kDuplexMarker = 1008;
inline constexpr uint32_t kSendingSizeMarker = 1007;
inline constexpr uint32_t kOptionMarker = 1002;

// Imaging page.
inline constexpr uint32_t kResolutionList = 1022;
inline constexpr uint32_t kImageQualityList = 1023;
inline constexpr uint32_t kAutoExposureCheck = 1039;
inline constexpr uint32_t kExposureTrackbar = 1030;
inline constexpr uint32_t kExposureBox = 1047;
inline constexpr uint32_t kContrastTrackbar = 1045;
inline constexpr uint32_t kContrastBox = 1048;
inline constexpr uint32_t kColorRadios[3] = {1041, 1027, 1028};  // codes 1..3
inline constexpr uint32_t kColorPictures[3] = {1040, 1042, 1043};
inline constexpr uint32_t kResolutionMarker = 1017;
inline constexpr uint32_t kImageQualityMarker = 1018;
inline constexpr uint32_t kAutoExposureMarker = 1008;
inline constexpr uint32_t kExposureMarker = 1004;
inline constexpr uint32_t kContrastMarker = 1003;

// Advanced page.
inline constexpr uint32_t kReverseImageCheck = 1025;
inline constexpr uint32_t kBleedThroughCheck = 1026;
inline constexpr uint32_t kReverseImageMarker = 1005;
inline constexpr uint32_t kBleedThroughMarker = 1004;

// Profile dialog's own lists and edits.
inline constexpr uint32_t kOrientationList = 1109;
inline constexpr uint32_t kExposureList = 1112;
inline constexpr uint32_t kContrastList = 1113;
inline constexpr uint32_t kColorModeList = 1114;
inline constexpr uint32_t kReverseImageList = 1128;
inline constexpr uint32_t kBleedThroughList = 1130;
inline constexpr uint32_t kNameEdit = 1099;
inline constexpr uint32_t kDetailEdit = 1102;

// The main window's Preview button, which the duplex setting governs.
inline constexpr uint32_t kPreviewButton = 1058;

// The message code of a refused setting.
inline constexpr int32_t kRefusedSettingMessage = 103;

}  // namespace oramektwain::ids

namespace oramektwain::msg {

// Private messages among the windows of the interface.
inline constexpr uint32_t kEnable = 100001;           // lParam 0 disable, 1 enable
inline constexpr uint32_t kSettingChanged = 100002;   // wParam: the page's command wParam
inline constexpr uint32_t kOpenProfiles = 100003;
inline constexpr uint32_t kApplyDefault = 100004;
inline constexpr uint32_t kSettingsReplaced = 100005;
inline constexpr uint32_t kScanSelection = 100006;
inline constexpr uint32_t kConfirmAccepted = 100007;
inline constexpr uint32_t kDeleteConfirmed = 100008;
inline constexpr uint32_t kSettingsTarget = 100010;
inline constexpr uint32_t kActivePopup = 100011;
// To the host: a scan (wParam 0) or preview (1) request.
inline constexpr uint32_t kScanRequest = 0x0400 + 100;

}  // namespace oramektwain::msg
