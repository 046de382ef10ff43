// The ten restriction checks, one per setting of the capability list.
#include "platform/base/export.h"
#include "scanui/profiles/include/acqpanel_store.h"
#include "scanui/profiles/restriction_checks.h"

// Expands to one exported function that fixes the setting and passes the other arguments through
// unchanged, so the null checks and the 0 or 1 answer come from CheckRestriction. It has to be
// used inside the extern "C" block, which keeps the exported names unmangled.
#define ZR_RESTRICTION_CHECK(name, setting)                                                          \
  ZR_VISIBLE int32_t name(int32_t code, const DeviceCapability* capability, const ScanConfig* current) { \
    return oramektwain::CheckRestriction(setting, code, capability, current);                      \
  }

extern "C" {
// The constant selects the row of kCapabilitySettings, so name and constant must stay paired:
// SETTING_DUPLEX_MODE, for example, leads to ScanConfig::duplex and DeviceCapability::duplex_mode.
ZR_RESTRICTION_CHECK(XML_ValidateOriginalSizeRestriction, SETTING_ORIGINAL_SIZE)
ZR_RESTRICTION_CHECK(XML_ValidateOriginalOrientationRestriction, SETTING_ORIGINAL_ORIENTATION)
ZR_RESTRICTION_CHECK(XML_ValidateImageQualityRestriction, SETTING_IMAGE_QUALITY)
ZR_RESTRICTION_CHECK(XML_ValidateResolutionRestriction, SETTING_RESOLUTION)
ZR_RESTRICTION_CHECK(XML_ValidateExposureLevelRestriction, SETTING_EXPOSURE_LEVEL)
ZR_RESTRICTION_CHECK(XML_ValidateDuplexModeRestriction, SETTING_DUPLEX_MODE)
ZR_RESTRICTION_CHECK(XML_ValidateColorModeRestriction, SETTING_COLOR_MODE)
ZR_RESTRICTION_CHECK(XML_ValidatePreventBleedThroughRestriction, SETTING_PREVENT_BLEED_THROUGH)
ZR_RESTRICTION_CHECK(XML_ValidateSendingSizeRestriction, SETTING_SENDING_SIZE)
ZR_RESTRICTION_CHECK(XML_ValidateContrastRestriction, SETTING_CONTRAST)
}
