/*
 * Moves setting codes between one ScanConfig record and the dialog controls, in both directions.
 * The Fill methods put the codes offered by the device into the lists, the Show methods select
 * what the record holds, and OnCommand routes a control's change to the handler that checks and
 * stores it. The windows and the resource module must be set first, and filling must come before
 * showing, since filling a list clears its selection. Duplex is the setting with side effects
 * here: it also governs the preview button and the option list.
 */
#include "scanui/ui/scan_parameter.h"

#include <algorithm>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"
#include "scanui/profiles/restriction_checks.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/ui_controls.h"

namespace oramektwain {
namespace {

// For these duplex codes the option list is disabled, and OnDuplexChanged also sets the option to
// 1. Other codes, such as 3, leave the option to the user.
bool DuplexFixesOption(int32_t duplex) { return duplex == 1 || duplex == 2 || duplex == 4; }

}  // namespace

// A null table yields an empty list whatever its count says.
std::vector<int32_t> OfferedCodes(const CapabilityTable& table) {
  std::vector<int32_t> codes;
  if (table.values != nullptr) {
    for (uint32_t i = 0; i < table.count; ++i) {
      codes.push_back(table.values[i].code);
    }
  }
  return codes;
}

std::vector<int32_t> OfferedCodes(const CodeList& list) {
  if (list.codes == nullptr) {
    return {};
  }
  return std::vector<int32_t>(list.codes, list.codes + list.count);
}

bool Offers(const std::vector<int32_t>& codes, int32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Keeps the three pointers without copying what they point to, so the records must outlive the
// binder. No control is touched before SetWindows and a Fill or Show call.
ScanParameter::ScanParameter(const DeviceCapability* capability, ScanConfig* settings, int32_t* option)
    : capability_(capability), settings_(settings), option_(option) {}

void ScanParameter::SetWindows(zr::WindowHandle owner, zr::WindowHandle basic, zr::WindowHandle imaging,
                               zr::WindowHandle advanced) {
  owner_ = owner;
  basic_ = basic;
  imaging_ = imaging;
  advanced_ = advanced;
}

// With fewer than two codes the list's enabled state and the marker stay as they were; this method
// never disables the list. Filling again after a longer list therefore does not undo the earlier
// enabling.
void ScanParameter::FillList(zr::WindowHandle page, uint32_t list_id, const std::vector<int32_t>& codes,
                             std::span<const CodeLabel> labels, uint32_t marker_id) {
  zr::SendDlgItemMessage(page, list_id, zr::CB_RESETCONTENT, 0, 0);
  for (int32_t code : codes) {
    const std::u16string text = CodeText(module_, labels, code);
    const int64_t index =
        zr::SendDlgItemMessage(page, list_id, zr::CB_ADDSTRING, 0, reinterpret_cast<zr::LParam>(text.c_str()));
    // The code is attached at the index the list box reports, since a sorted list may place the
    // item elsewhere than at the end. A negative index means that the item was not added, so there
    // is nothing to attach the code to.
    if (index >= 0) {
      zr::SendDlgItemMessage(page, list_id, zr::CB_SETITEMDATA, static_cast<uint64_t>(index), code);
    }
  }
  if (codes.size() >= 2) {
    EnableControl(page, list_id, true);
    if (marker_id != 0) {
      ShowControl(page, marker_id, false);
    }
  }
}

void ScanParameter::SelectCode(zr::WindowHandle page, uint32_t list_id, int32_t code) {
  SelectComboItemByData(page, list_id, &code);
}

// The code travels as item data, so the result does not depend on the order or the wording of the
// items. A result of 0 can also mean a selected item whose code is 0; callers cannot tell the two
// apart.
int32_t ScanParameter::SelectedCode(zr::WindowHandle page, uint32_t list_id) const {
  const int64_t index = zr::SendDlgItemMessage(page, list_id, zr::CB_GETCURSEL, 0, 0);
  if (index < 0) {
    return 0;
  }
  return static_cast<int32_t>(zr::SendDlgItemMessage(page, list_id, zr::CB_GETITEMDATA, static_cast<uint64_t>(index), 0));
}

bool ScanParameter::Accepts(int setting, int32_t code) const {
  if (settings_ == nullptr) {
    return false;
  }
  // The check gets a copy, so the live record cannot be altered by it. The copy still holds the
  // old code of the setting; the new one is passed separately.
  const ScanConfig copy = *settings_;
  return CheckRestriction(setting, code, capability_, &copy) != 0;
}

void ScanParameter::Refuse() const {
  // Calling an empty std::function would throw, so a binder without a notice refuses silently.
  if (refused_) {
    refused_(owner_);
  }
}

void ScanParameter::ChangeFromList(zr::WindowHandle page, uint32_t list_id, int setting, int32_t* field) {
  const int32_t code = SelectedCode(page, list_id);
  if (Accepts(setting, code)) {
    *field = code;
    return;
  }
  // The record was not touched, so field still holds the old code. The list is put back before the
  // notice runs, so the two agree by the time the owner is told.
  SelectCode(page, list_id, *field);
  Refuse();
}

// Needs both the capability and the settings to be non-null: FillOption reads the duplex code from
// the settings. The lists have no selection afterwards until ShowAll or the page methods run.
void ScanParameter::FillAll() {
  FillOriginalSize();
  FillDuplex();
  FillSendingSize();
  FillOrientation();
  FillOption();
  FillResolution();
  FillImageQuality();
  FillExposure();
  FillContrast();
  FillColorMode();
  FillReverseImage();
  FillPreventBleedThrough();
}

void ScanParameter::ShowAll() {
  SelectCode(basic_, ids::kOriginalSizeList, settings_->original_size);
  SelectCode(basic_, ids::kSendingSizeList, settings_->sending_size);
  ShowDuplex();
  ShowOrientation();
  ShowOption();
  ShowImagingPage();
  ShowReverseImage();
  ShowPreventBleedThrough();
}

void ScanParameter::ShowBasicPage() {
  SelectCode(basic_, ids::kSendingSizeList, settings_->sending_size);
  ShowDuplex();
  ShowOrientation();
  SelectCode(basic_, ids::kOriginalSizeList, settings_->original_size);
  ShowOption();
}

void ScanParameter::ShowImagingPage() {
  SelectCode(imaging_, ids::kResolutionList, settings_->resolution);
  SelectCode(imaging_, ids::kImageQualityList, settings_->original_image);
  ShowExposure();
  ShowContrast();
  ShowColorMode();
}

// Several ids lead to one handler where a setting has more than one control. The handler reads the
// new state from the controls itself, as only the id is passed on.
void ScanParameter::OnCommand(uint32_t control_id) {
  switch (control_id) {
    case 1022: OnResolutionChanged(); break;
    case 1023: OnImageQualityChanged(); break;
    case 1024: case 1029: case 1033: case 1034: case 1035: case 1036: case 1037: case 1038: case 1109:
      OnOrientationChanged();
      break;
    case 1025: case 1128: OnReverseImageChanged(); break;
    case 1026: case 1130: OnPreventBleedThroughChanged(); break;
    case 1027: case 1028: case 1040: case 1041: case 1042: case 1043: case 1114:
      OnColorModeChanged();
      break;
    case 1030: case 1039: case 1112: OnExposureChanged(); break;
    case 1031: OnOriginalSizeChanged(); break;
    case 1032: OnDuplexChanged(); break;
    case 1044: OnSendingSizeChanged(); break;
    case 1045: case 1113: OnContrastChanged(); break;
    case 1046: OnOptionChanged(); break;
    default: break;
  }
}

void ScanParameter::FillOriginalSize() {
  FillList(basic_, ids::kOriginalSizeList, OfferedCodes(capability_->original_size), OriginalSizeLabels(),
           ids::kOriginalSizeMarker);
}

void ScanParameter::FillSendingSize() {
  FillList(basic_, ids::kSendingSizeList, OfferedCodes(capability_->sending_size), SendingSizeLabels(),
           ids::kSendingSizeMarker);
}

void ScanParameter::FillDuplex() {
  FillList(basic_, ids::kDuplexList, OfferedCodes(capability_->duplex_mode), DuplexLabels(), ids::kDuplexMarker);
}

void ScanParameter::FillResolution() {
  FillList(imaging_, ids::kResolutionList, OfferedCodes(capability_->resolution), ResolutionLabels(),
           ids::kResolutionMarker);
}

void ScanParameter::FillImageQuality() {
  FillList(imaging_, ids::kImageQualityList, OfferedCodes(capability_->image_quality), ImageQualityLabels(),
           ids::kImageQualityMarker);
}

void ScanParameter::FillOption() {
  // A missing option or a value of 0 leaves the list and its marker untouched. ShowOption,
  // OnDuplexChanged and OnOptionChanged test the same condition before they deal with the option.
  if (option_ == nullptr || *option_ == 0) {
    return;
  }
  ShowControl(basic_, ids::kOptionMarker, false);
  zr::SendDlgItemMessage(basic_, ids::kOptionList, zr::CB_RESETCONTENT, 0, 0);
  // These items come from the fixed label table, not from the device's capability, so FillList is
  // not used, and the enabling below depends on duplex instead of the item count.
  for (const CodeLabel& label : OptionLabels()) {
    const std::u16string text = LoadUiString(module_, label.string_id);
    const int64_t index =
        zr::SendDlgItemMessage(basic_, ids::kOptionList, zr::CB_ADDSTRING, 0, reinterpret_cast<zr::LParam>(text.c_str()));
    if (index >= 0) {
      zr::SendDlgItemMessage(basic_, ids::kOptionList, zr::CB_SETITEMDATA, static_cast<uint64_t>(index), label.code);
    }
  }
  EnableControl(basic_, ids::kOptionList, !DuplexFixesOption(settings_->duplex));
}

void ScanParameter::ShowDuplex() {
  SelectCode(basic_, ids::kDuplexList, settings_->duplex);
  // The preview button is enabled for duplex code 1 only, the same rule as in OnDuplexChanged.
  EnableControl(owner_, ids::kPreviewButton, settings_->duplex == 1);
}

void ScanParameter::ShowOption() {
  if (option_ == nullptr || *option_ == 0) {
    return;
  }
  SelectCode(basic_, ids::kOptionList, *option_);
  EnableControl(basic_, ids::kOptionList, !DuplexFixesOption(settings_->duplex));
}

void ScanParameter::OnSendingSizeChanged() {
  ChangeFromList(basic_, ids::kSendingSizeList, SETTING_SENDING_SIZE, &settings_->sending_size);
}

// Does not go through ChangeFromList because an accepted code also has to update the preview
// button and the option. For example, going from 3 to 4 with the option at 2 disables the list and
// sets the option to 1; going back to 3 enables the list, but the option stays 1.
void ScanParameter::OnDuplexChanged() {
  const int32_t code = SelectedCode(basic_, ids::kDuplexList);
  if (!Accepts(SETTING_DUPLEX_MODE, code)) {
    ShowDuplex();
    Refuse();
    return;
  }
  // Must be stored before ShowOption runs below, which reads the duplex code from the record to
  // decide whether the list is enabled. With the old code still there it could enable the list
  // again.
  settings_->duplex = code;
  EnableControl(owner_, ids::kPreviewButton, code == 1);
  if (option_ == nullptr || *option_ == 0) {
    return;
  }
  if (DuplexFixesOption(code)) {
    EnableControl(basic_, ids::kOptionList, false);
    *option_ = 1;
    ShowOption();
  } else {
    EnableControl(basic_, ids::kOptionList, true);
  }
}

void ScanParameter::OnOptionChanged() {
  // The option lies outside the settings record, so no restriction check is made and the selected
  // code goes straight to the host's value.
  if (option_ != nullptr && *option_ != 0) {
    *option_ = SelectedCode(basic_, ids::kOptionList);
  }
}

void ScanParameter::OnResolutionChanged() {
  ChangeFromList(imaging_, ids::kResolutionList, SETTING_RESOLUTION, &settings_->resolution);
}

void ScanParameter::OnImageQualityChanged() {
  // The image quality code is kept in the record's original_image field.
  ChangeFromList(imaging_, ids::kImageQualityList, SETTING_IMAGE_QUALITY, &settings_->original_image);
}

// OnCommand calls the virtual OnOriginalSizeChanged, not this method. The check and store for the
// original size stand here for a derived binder to call.
void ScanParameter::ApplyOriginalSize() {
  ChangeFromList(basic_, ids::kOriginalSizeList, SETTING_ORIGINAL_SIZE, &settings_->original_size);
}

}  // namespace oramektwain
