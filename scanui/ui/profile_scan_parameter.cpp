/*
 * Connects the profile editor's controls with the settings record and device capability held by
 * the base class. The fill methods load each list with the codes the capability offers, the show
 * methods select the record's code, and the change handlers carry a selection back into the
 * record. The editor fills the lists before it shows the values. The three page windows may be one
 * and the same dialog, so control ids must differ across pages.
 */
#include "scanui/ui/profile_scan_parameter.h"

#include "platform/dialog/dialog_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/profile_entry.h"

namespace oramektwain {

// The editor calls this on OK, before it checks the name; ReadDetail follows only once the entry
// is about to be stored.
void ProfileScanParameter::ReadName() {
  CopyNameField(zr::GetDlgItemText(basic_, ids::kNameEdit), settings_->config_name);
}

void ProfileScanParameter::ReadDetail() {
  CopyNameField(zr::GetDlgItemText(basic_, ids::kDetailEdit), settings_->config_detail);
}

void ProfileScanParameter::ShowName() { zr::SetDlgItemText(basic_, ids::kNameEdit, FieldText(settings_->config_name)); }

void ProfileScanParameter::ShowDetail() {
  zr::SetDlgItemText(basic_, ids::kDetailEdit, FieldText(settings_->config_detail));
}

// Size passes no list or field of its own: ApplyOriginalSize in the base class does the work.
void ProfileScanParameter::OnOriginalSizeChanged() { ApplyOriginalSize(); }

// List, setting id and field must belong to the same setting; nothing here checks that they do.
// FillOrientation and ShowOrientation have to use the same list id.
void ProfileScanParameter::OnOrientationChanged() {
  ChangeFromList(basic_, ids::kOrientationList, SETTING_ORIGINAL_ORIENTATION, &settings_->original_orientation);
}

void ProfileScanParameter::OnExposureChanged() {
  ChangeFromList(imaging_, ids::kExposureList, SETTING_EXPOSURE_LEVEL, &settings_->exposure_level);
}

void ProfileScanParameter::OnContrastChanged() {
  ChangeFromList(imaging_, ids::kContrastList, SETTING_CONTRAST, &settings_->contrast);
}

// One setting goes by two names: the record keeps it in color_selection, the capability offers it
// in color_mode.
void ProfileScanParameter::OnColorModeChanged() {
  ChangeFromList(imaging_, ids::kColorModeList, SETTING_COLOR_MODE, &settings_->color_selection);
}

// The selected code goes straight into the record, without the ChangeFromList step that contrast
// and color mode take.
void ProfileScanParameter::OnReverseImageChanged() {
  settings_->reverse_image = SelectedCode(advanced_, ids::kReverseImageList);
}

void ProfileScanParameter::OnPreventBleedThroughChanged() {
  ChangeFromList(advanced_, ids::kBleedThroughList, SETTING_PREVENT_BLEED_THROUGH,
                 &settings_->prevent_bleed_through);
}

// The final 0 means no marker control; the contrast and bleed-through lists pass one.
void ProfileScanParameter::FillOrientation() {
  FillList(basic_, ids::kOrientationList, OfferedCodes(capability_->original_orientation), OrientationLabels(), 0);
}

void ProfileScanParameter::FillExposure() {
  FillList(imaging_, ids::kExposureList, OfferedCodes(capability_->exposure_level), ExposureLabels(), 0);
}

void ProfileScanParameter::FillContrast() {
  FillList(imaging_, ids::kContrastList, OfferedCodes(capability_->contrast), ContrastLabels(), ids::kContrastMarker);
}

void ProfileScanParameter::FillColorMode() {
  FillList(imaging_, ids::kColorModeList, OfferedCodes(capability_->color_mode), ColorModeLabels(), 0);
}

void ProfileScanParameter::FillReverseImage() {
  FillList(advanced_, ids::kReverseImageList, OfferedCodes(capability_->reverse_image), OnOffLabels(), 0);
}

// Shares its on/off labels with reverse image, but the codes offered come from its own capability
// field.
void ProfileScanParameter::FillPreventBleedThrough() {
  FillList(advanced_, ids::kBleedThroughList, OfferedCodes(capability_->prevent_bleed_through), OnOffLabels(),
           ids::kBleedThroughMarker);
}

void ProfileScanParameter::ShowOrientation() {
  SelectCode(basic_, ids::kOrientationList, settings_->original_orientation);
}

void ProfileScanParameter::ShowExposure() { SelectCode(imaging_, ids::kExposureList, settings_->exposure_level); }

void ProfileScanParameter::ShowContrast() { SelectCode(imaging_, ids::kContrastList, settings_->contrast); }

void ProfileScanParameter::ShowColorMode() { SelectCode(imaging_, ids::kColorModeList, settings_->color_selection); }

void ProfileScanParameter::ShowReverseImage() {
  SelectCode(advanced_, ids::kReverseImageList, settings_->reverse_image);
}

void ProfileScanParameter::ShowPreventBleedThrough() {
  SelectCode(advanced_, ids::kBleedThroughList, settings_->prevent_bleed_through);
}

}  // namespace oramektwain
