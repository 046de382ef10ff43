// Where each setting lives: its element names in the two XML files, its field of ScanConfig, its
// table of DeviceCapability and its code table. One list, read by the profile list's reader and
// writer, the capability list's reader and the restriction checks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/profiles/setting_code_tables.h"

namespace oramektwain {

using CodeTable = std::span<const zr::settings::CodeName> (*)();

// The code settings of a profile list's scan_param, in the order the writer writes them. The
// frame (after reverse_image) and rotation follow them.
struct ProfileSetting {
  std::string_view element;
  int32_t ScanConfig::*field;
  CodeTable table;
};

inline constexpr std::array<ProfileSetting, 11> kProfileSettings = {{
    {"original_size", &ScanConfig::original_size, zr::settings::OriginalSizeTable},
    {"original_orientation", &ScanConfig::original_orientation, zr::settings::OrientationTable},
    {"duplex", &ScanConfig::duplex, zr::settings::DuplexTable},
    {"exposure_level", &ScanConfig::exposure_level, zr::settings::ExposureTable},
    {"original_image", &ScanConfig::original_image, zr::settings::ImageQualityTable},
    {"resolution", &ScanConfig::resolution, zr::settings::ResolutionTable},
    {"color_selection", &ScanConfig::color_selection, zr::settings::ColorModeTable},
    {"prevent_bleed_through", &ScanConfig::prevent_bleed_through, zr::settings::OnOffTable},
    {"sending_size", &ScanConfig::sending_size, zr::settings::SendingSizeTable},
    {"contrast", &ScanConfig::contrast, zr::settings::ContrastTable},
    {"reverse_image", &ScanConfig::reverse_image, zr::settings::OnOffTable},
}};

// The ten settings of a capability list, indexed by SettingIndex.
struct CapabilitySetting {
  std::string_view element;       // the setting element under the capability list's root
  std::string_view restriction;   // the item child naming a conflicting value of this setting
  int32_t ScanConfig::*field;     // where a profile holds the setting's current value
  CapabilityTable DeviceCapability::*table;
  CodeTable codes;
};

inline constexpr std::array<CapabilitySetting, SETTING_INDEX_COUNT> kCapabilitySettings = {{
    {"original_size", "restrict_original_size", &ScanConfig::original_size, &DeviceCapability::original_size,
     zr::settings::OriginalSizeTable},
    {"original_orientation", "restrict_original_orientation", &ScanConfig::original_orientation,
     &DeviceCapability::original_orientation, zr::settings::OrientationTable},
    {"image_quality", "restrict_image_quality", &ScanConfig::original_image, &DeviceCapability::image_quality,
     zr::settings::ImageQualityTable},
    {"resolution", "restrict_resolution", &ScanConfig::resolution, &DeviceCapability::resolution,
     zr::settings::ResolutionTable},
    {"exposure_level", "restrict_exposure_level", &ScanConfig::exposure_level, &DeviceCapability::exposure_level,
     zr::settings::ExposureTable},
    {"duplex_mode", "restrict_duplex_mode", &ScanConfig::duplex, &DeviceCapability::duplex_mode,
     zr::settings::DuplexTable},
    {"color_mode", "restrict_color_mode", &ScanConfig::color_selection, &DeviceCapability::color_mode,
     zr::settings::ColorModeTable},
    {"prevent_bleed_through", "restrict_prevent_bleed_through", &ScanConfig::prevent_bleed_through,
     &DeviceCapability::prevent_bleed_through, zr::settings::OnOffTable},
    {"sending_size", "restrict_sending_size", &ScanConfig::sending_size, &DeviceCapability::sending_size,
     zr::settings::SendingSizeTable},
    {"contrast", "restrict_contrast", &ScanConfig::contrast, &DeviceCapability::contrast,
     zr::settings::ContrastTable},
}};

}  // namespace oramektwain
