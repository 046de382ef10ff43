/*
 * Translates between the controls of the basic, imaging and advanced pages and the numeric codes
 * in the scan settings. The Fill methods enable what the device's capability offers, the Show
 * methods put stored codes into the controls, and the On methods read a control back into a code.
 * Most On methods store a code only if Accepts agrees, and otherwise call Refuse and show the
 * stored value again. The picture handles belong to this object, and LoadBitmaps has to run before
 * the Fill methods, which replace some of those pictures with the ones for offered codes.
 */
#include "scanui/ui/main_scan_parameter.h"

#include <string>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/ui_controls.h"

namespace oramektwain {
namespace {

using B = MainScanParameter::Bitmap;

// Resource numbers of the pictures as they stand before FillAll.
constexpr uint32_t kInitialBitmaps[MainScanParameter::kBitmapCount] = {
    317, 318, 316, 323, 324, 322, 334, 332, 329, 325, 336, 333, 330, 327, 335, 326};

// Orientation codes 1..4: the picture shown while unchecked, the one loaded when the code is
// offered, the selected picture and the tooltip string.
struct OrientationPictures {
  // This slot is reloaded with offered_bitmap once the code is offered; until then it holds the
  // picture from kInitialBitmaps.
  B normal;
  uint32_t offered_bitmap;
  B selected;
  uint32_t tooltip;
};
// Indexed by code - 1. For codes 2 and 3 being offered changes the picture, from 332 to 331 and
// from 329 to 328; codes 1 and 4 load the numbers they began with, 334 and 325.
constexpr OrientationPictures kOrientation[4] = {
    {B::kOrientation1Normal, 334, B::kOrientation1Selected, 231},
    {B::kOrientation2Base, 331, B::kOrientation2Selected, 232},
    {B::kOrientation3Base, 328, B::kOrientation3Selected, 233},
    {B::kOrientation4Normal, 325, B::kOrientation4Selected, 234},
};
// Colour codes 1..3 use the same record. An offered code changes its unchecked picture, for code 1
// from 317 to 320.
constexpr OrientationPictures kColor[3] = {
    {B::kColor1Base, 320, B::kColor1Selected, 202},
    {B::kColor2Base, 321, B::kColor2Selected, 203},
    {B::kColor3Base, 319, B::kColor3Selected, 204},
};

constexpr uint32_t kNotOfferedTooltip = 105;
constexpr int32_t kA3 = 2;
constexpr int32_t kExposureAuto = 1;
constexpr int32_t kContrastNeutral = 4;

int TrackbarPosition(zr::WindowHandle page, uint32_t id) {
  return static_cast<int>(zr::SendDlgItemMessage(page, id, zr::TBM_GETPOS, 0, 0));
}

void SetTrackbar(zr::WindowHandle page, uint32_t id, int position) {
  zr::SendDlgItemMessage(page, id, zr::TBM_SETPOS, 1, position);
}

// The trackbar runs from -3 to 3, with the minimum in the low word and the maximum in the high
// word: 0x0003FFFD. Two characters are enough for the longest value, such as "-3".
void SetRange(zr::WindowHandle page, uint32_t trackbar, uint32_t box) {
  zr::SendDlgItemMessage(page, trackbar, zr::TBM_SETRANGE, 1, zr::MakeLong(static_cast<uint32_t>(-3), 3));
  zr::SendDlgItemMessage(page, box, zr::EM_LIMITTEXT, 2, 0);
}

// An indeterminate box counts as not checked.
bool Checked(zr::WindowHandle page, uint32_t id) { return zr::IsDlgButtonChecked(page, id) == zr::BST_CHECKED; }

// The inverse of 16 + 2 * position in OnExposureChanged: 10 gives -3 and 22 gives 3. Code 16 and
// codes off the scale, among them 0 and automatic, give 0.
int ExposurePosition(int32_t code) {
  switch (code) {
    case 10: return -3;
    case 12: return -2;
    case 14: return -1;
    case 18: return 1;
    case 20: return 2;
    case 22: return 3;
    default: return 0;
  }
}

// The inverse of 4 + position in OnContrastChanged: 1 gives -3 and 7 gives 3; neutral 4 and
// unknown codes give 0.
int ContrastPosition(int32_t code) {
  switch (code) {
    case 1: return -3;
    case 2: return -2;
    case 3: return -1;
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    default: return 0;
  }
}

}  // namespace

// Slots that hold 0 have no bitmap to delete.
MainScanParameter::~MainScanParameter() {
  for (zr::GdiObject bitmap : bitmaps_) {
    if (bitmap != 0) {
      zr::DeleteObject(bitmap);
    }
  }
}

// Replaces the picture in a slot and deletes the one it held. A control that was showing the old
// handle must be given the new one with ShowPicture afterwards.
void MainScanParameter::SetBitmap(Bitmap which, uint32_t resource_id) {
  const zr::GdiObject loaded = zr::LoadBitmapResource(module_, zr::ResourceId(resource_id));
  if (bitmaps_[which] != 0) {
    zr::DeleteObject(bitmaps_[which]);
  }
  bitmaps_[which] = loaded;
}

void MainScanParameter::LoadBitmaps() {
  for (int i = 0; i < kBitmapCount; ++i) {
    SetBitmap(static_cast<Bitmap>(i), kInitialBitmaps[i]);
  }
}

// The control is only lent the handle; the slot goes on owning it.
void MainScanParameter::ShowPicture(zr::WindowHandle page, uint32_t picture_id, Bitmap which) {
  zr::SendDlgItemMessage(page, picture_id, zr::STM_SETIMAGE, zr::IMAGE_BITMAP,
                         static_cast<zr::LParam>(bitmaps_[which]));
}

// The device test looks at the original sizes offered, not at `size`. With A3 on offer, size 3
// gives true, A3 itself (2) gives false because it is in the table but not in the list, and 0 or
// 33 give true as codes outside 1..32.
bool MainScanParameter::AllowsBothOrientations(int32_t size) const {
  if (!Offers(OfferedCodes(capability_->original_size), kA3)) {
    return false;
  }
  switch (size) {
    case 3: case 4: case 7: case 8: case 10: case 12: case 18: case 21: case 28:
      return true;
    default:
      return size < 1 || size > 32;
  }
}

// Keeps a radio button and its picture in step. The code must be 1..4, as it is used as an index
// without a check.
void MainScanParameter::SetOrientationControls(int code, bool enabled, Bitmap picture) {
  EnableControl(basic_, ids::kOrientationRadios[code - 1], enabled);
  EnableControl(basic_, ids::kOrientationPictures[code - 1], enabled);
  ShowPicture(basic_, ids::kOrientationPictures[code - 1], picture);
}

// Works from the size selected in the list, because ApplyOriginalSize is called only at the end,
// once the orientation fits the new size.
void MainScanParameter::OnOriginalSizeChanged() {
  const int32_t size = SelectedCode(basic_, ids::kOriginalSizeList);
  if (AllowsBothOrientations(size)) {
    // A radio button that is already enabled is left alone; otherwise a checked one would lose its
    // selected picture to the normal one.
    if (!ControlEnabled(basic_, ids::kOrientationRadios[0])) {
      SetOrientationControls(1, true, B::kOrientation1Normal);
    }
    if (!ControlEnabled(basic_, ids::kOrientationRadios[3])) {
      SetOrientationControls(4, true, B::kOrientation4Normal);
    }
  } else {
    // Orientations 1 and 4 do not fit: the stored one moves to its upright twin, unchecked.
    if (settings_->original_orientation == 1) {
      // Stored 1 becomes 2 and stored 4 becomes 3. Radio button 1 has to be unchecked here, since
      // OnOrientationChanged takes the first checked one and would read 1 again.
      settings_->original_orientation = 2;
      SetOrientationControls(2, true, B::kOrientation2Selected);
      zr::CheckDlgButton(basic_, ids::kOrientationRadios[1], zr::BST_CHECKED);
      zr::CheckDlgButton(basic_, ids::kOrientationRadios[0], zr::BST_UNCHECKED);
    } else if (settings_->original_orientation == 4) {
      settings_->original_orientation = 3;
      SetOrientationControls(3, true, B::kOrientation3Selected);
      zr::CheckDlgButton(basic_, ids::kOrientationRadios[2], zr::BST_CHECKED);
      zr::CheckDlgButton(basic_, ids::kOrientationRadios[3], zr::BST_UNCHECKED);
    }
    // Comes after the move above, so the button being disabled is no longer the chosen one.
    if (ControlEnabled(basic_, ids::kOrientationRadios[0])) {
      SetOrientationControls(1, false, B::kOrientation1Disabled);
    }
    if (ControlEnabled(basic_, ids::kOrientationRadios[3])) {
      SetOrientationControls(4, false, B::kOrientation4Disabled);
    }
  }
  ApplyOriginalSize();
}

// The first checked radio button gives the code, and none checked gives 0.
void MainScanParameter::OnOrientationChanged() {
  int32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    if (Checked(basic_, ids::kOrientationRadios[i])) {
      code = i + 1;
      break;
    }
  }
  if (Accepts(SETTING_ORIGINAL_ORIENTATION, code)) {
    settings_->original_orientation = code;
  } else {
    Refuse();
  }
  // Needed in both cases: after a refusal it checks the stored orientation again, and after a
  // change it moves the selected picture to the new one.
  ShowOrientation();
}

// A checked automatic box wins over the trackbar. Otherwise positions -3, 0 and 3 give codes 10,
// 16 and 22.
void MainScanParameter::OnExposureChanged() {
  const int32_t code = Checked(imaging_, ids::kAutoExposureCheck)
                           ? kExposureAuto
                           : 16 + 2 * TrackbarPosition(imaging_, ids::kExposureTrackbar);
  if (Accepts(SETTING_EXPOSURE_LEVEL, code)) {
    settings_->exposure_level = code;
    return;
  }
  ShowExposure();
  Refuse();
}

// A disabled trackbar counts as neutral whatever its position; an enabled one gives 1 at -3 and 7
// at 3.
void MainScanParameter::OnContrastChanged() {
  const int32_t code = ControlEnabled(imaging_, ids::kContrastTrackbar)
                           ? kContrastNeutral + TrackbarPosition(imaging_, ids::kContrastTrackbar)
                           : kContrastNeutral;
  if (Accepts(SETTING_CONTRAST, code)) {
    settings_->contrast = code;
    return;
  }
  ShowContrast();
  Refuse();
}

// No checked radio button leaves code 0. ShowColorMode runs after a refusal too and brings back
// the stored mode.
void MainScanParameter::OnColorModeChanged() {
  int32_t code = 0;
  if (Checked(imaging_, ids::kColorRadios[2])) {
    code = 3;
  } else if (Checked(imaging_, ids::kColorRadios[0])) {
    code = 1;
  } else if (Checked(imaging_, ids::kColorRadios[1])) {
    code = 2;
  }
  if (Accepts(SETTING_COLOR_MODE, code)) {
    settings_->color_selection = code;
  } else {
    Refuse();
  }
  ShowColorMode();
}

// Codes are 0 for a disabled box, 1 for unchecked and 2 for checked. The code is stored directly,
// without asking Accepts.
void MainScanParameter::OnReverseImageChanged() {
  int32_t code = 0;
  if (ControlEnabled(advanced_, ids::kReverseImageCheck)) {
    code = Checked(advanced_, ids::kReverseImageCheck) ? 2 : 1;
  }
  settings_->reverse_image = code;
}

// Same codes as for reverse image, but an indeterminate box also gives 0, and the code must pass
// Accepts before it is stored.
void MainScanParameter::OnPreventBleedThroughChanged() {
  int32_t code = 0;
  if (ControlEnabled(advanced_, ids::kBleedThroughCheck)) {
    switch (zr::IsDlgButtonChecked(advanced_, ids::kBleedThroughCheck)) {
      case zr::BST_CHECKED: code = 2; break;
      case zr::BST_UNCHECKED: code = 1; break;
      default: code = 0; break;
    }
  }
  if (Accepts(SETTING_PREVENT_BLEED_THROUGH, code)) {
    settings_->prevent_bleed_through = code;
    return;
  }
  ShowPreventBleedThrough();
  Refuse();
}

// Only enables, never disables: a code that is not offered keeps the state its controls already
// had and gets the tooltip saying so.
void MainScanParameter::FillOrientation() {
  const std::vector<int32_t> codes = OfferedCodes(capability_->original_orientation);
  for (int code = 1; code <= 4; ++code) {
    const OrientationPictures& pictures = kOrientation[code - 1];
    const uint32_t picture = ids::kOrientationPictures[code - 1];
    if (Offers(codes, code)) {
      EnableControl(basic_, ids::kOrientationRadios[code - 1], true);
      EnableControl(basic_, picture, true);
      // Loading comes before showing, because SetBitmap deletes the handle the slot held before.
      SetBitmap(pictures.normal, pictures.offered_bitmap);
      ShowPicture(basic_, picture, pictures.normal);
      AddToolTip(module_, basic_, picture, LoadUiString(module_, pictures.tooltip));
    } else {
      AddToolTip(module_, basic_, picture, LoadUiString(module_, kNotOfferedTooltip));
    }
  }
}

// Follows the same steps as FillOrientation, for three codes on the imaging page.
void MainScanParameter::FillColorMode() {
  const std::vector<int32_t> codes = OfferedCodes(capability_->color_mode);
  for (int code = 1; code <= 3; ++code) {
    const OrientationPictures& pictures = kColor[code - 1];
    const uint32_t picture = ids::kColorPictures[code - 1];
    if (Offers(codes, code)) {
      EnableControl(imaging_, ids::kColorRadios[code - 1], true);
      EnableControl(imaging_, picture, true);
      SetBitmap(pictures.normal, pictures.offered_bitmap);
      ShowPicture(imaging_, picture, pictures.normal);
      AddToolTip(module_, imaging_, picture, LoadUiString(module_, pictures.tooltip));
    } else {
      AddToolTip(module_, imaging_, picture, LoadUiString(module_, kNotOfferedTooltip));
    }
  }
}

// One even code from 10 to 22 is enough to enable the whole trackbar; whether a chosen position is
// allowed is settled later in OnExposureChanged. The loop has no early end because automatic and
// manual codes enable different controls: offered codes 1 and 16 enable both, while 11 or 24
// enable nothing.
void MainScanParameter::FillExposure() {
  SetRange(imaging_, ids::kExposureTrackbar, ids::kExposureBox);
  for (int32_t code : OfferedCodes(capability_->exposure_level)) {
    if (code == kExposureAuto) {
      EnableControl(imaging_, ids::kAutoExposureCheck, true);
      ShowControl(imaging_, ids::kAutoExposureMarker, false);
    } else if (code >= 10 && code <= 22 && code % 2 == 0) {
      EnableControl(imaging_, ids::kExposureTrackbar, true);
      EnableControl(imaging_, ids::kExposureBox, true);
      ShowControl(imaging_, ids::kExposureMarker, false);
    }
  }
}

// Neutral alone gives nothing to choose, so an offer of just 4 leaves the trackbar as it was. With
// 3, 4 and 5 the first code already enables it and the loop ends.
void MainScanParameter::FillContrast() {
  SetRange(imaging_, ids::kContrastTrackbar, ids::kContrastBox);
  for (int32_t code : OfferedCodes(capability_->contrast)) {
    if (code >= 1 && code <= 7 && code != kContrastNeutral) {
      EnableControl(imaging_, ids::kContrastTrackbar, true);
      EnableControl(imaging_, ids::kContrastBox, true);
      ShowControl(imaging_, ids::kContrastMarker, false);
      break;
    }
  }
}

// Code 2 is the checked state, so without it on offer the box is not enabled.
void MainScanParameter::FillReverseImage() {
  if (Offers(OfferedCodes(capability_->reverse_image), 2)) {
    EnableControl(advanced_, ids::kReverseImageCheck, true);
    ShowControl(advanced_, ids::kReverseImageMarker, false);
  }
}

void MainScanParameter::FillPreventBleedThrough() {
  if (Offers(OfferedCodes(capability_->prevent_bleed_through), 2)) {
    EnableControl(advanced_, ids::kBleedThroughCheck, true);
    ShowControl(advanced_, ids::kBleedThroughMarker, false);
  }
}

// Uses the stored size, unlike OnOriginalSizeChanged, which reads the list.
void MainScanParameter::ShowOrientation() {
  const int32_t o = settings_->original_orientation;
  const bool both = AllowsBothOrientations(settings_->original_size);
  // A stored value outside 1..4 leaves the radio buttons' checks as they are.
  if (o >= 1 && o <= 4) {
    for (int code = 1; code <= 4; ++code) {
      const bool chosen = code == o;
      zr::CheckDlgButton(basic_, ids::kOrientationRadios[code - 1], chosen ? zr::BST_CHECKED : zr::BST_UNCHECKED);
      ShowPicture(basic_, ids::kOrientationPictures[code - 1],
                  chosen ? kOrientation[code - 1].selected : kOrientation[code - 1].normal);
    }
    // Must follow the loop, which has just given 1 and 4 their normal pictures. With 1 or 4 stored
    // neither is disabled, so the checked button stays usable.
    if ((o == 2 || o == 3) && !both) {
      SetOrientationControls(1, false, B::kOrientation1Disabled);
      SetOrientationControls(4, false, B::kOrientation4Disabled);
    }
  }
  if (both) {
    for (int code : {1, 4}) {
      EnableControl(basic_, ids::kOrientationRadios[code - 1], true);
      EnableControl(basic_, ids::kOrientationPictures[code - 1], true);
      // A checked button keeps its selected picture.
      if (!Checked(basic_, ids::kOrientationRadios[code - 1])) {
        ShowPicture(basic_, ids::kOrientationPictures[code - 1], kOrientation[code - 1].normal);
      }
    }
  }
}

// Automatic exposure empties the box and disables it together with the trackbar; a manual code
// undoes this further down.
void MainScanParameter::ShowExposure() {
  const int32_t code = settings_->exposure_level;
  if (code == kExposureAuto) {
    zr::CheckDlgButton(imaging_, ids::kAutoExposureCheck, zr::BST_CHECKED);
    zr::SetDlgItemText(imaging_, ids::kExposureBox, u"");
    EnableControl(imaging_, ids::kExposureBox, false);
    EnableControl(imaging_, ids::kExposureTrackbar, false);
    return;
  }
  if (code == 0) {
    zr::SetDlgItemText(imaging_, ids::kExposureBox, u"");
  }
  const int position = ExposurePosition(code);
  zr::CheckDlgButton(imaging_, ids::kAutoExposureCheck, zr::BST_UNCHECKED);
  // For a code that is not accepted, the automatic box has been unchecked but trackbar and value
  // box keep what they show.
  if (!Accepts(SETTING_EXPOSURE_LEVEL, code)) {
    return;
  }
  // Code 20, for example, puts the trackbar at 2 and "2" in the box.
  SetTrackbar(imaging_, ids::kExposureTrackbar, position);
  zr::SetDlgItemText(imaging_, ids::kExposureBox, zr::U16(std::to_string(position)));
  EnableControl(imaging_, ids::kExposureTrackbar, true);
  EnableControl(imaging_, ids::kExposureBox, true);
}

// Code 0 empties the box and leaves the trackbar where it is; code 6 gives position 2 in both.
void MainScanParameter::ShowContrast() {
  const int32_t code = settings_->contrast;
  if (code == 0) {
    zr::SetDlgItemText(imaging_, ids::kContrastBox, u"");
    return;
  }
  const int position = ContrastPosition(code);
  SetTrackbar(imaging_, ids::kContrastTrackbar, position);
  zr::SetDlgItemText(imaging_, ids::kContrastBox, zr::U16(std::to_string(position)));
}

// A code outside 1..3 changes nothing. The loop sets all three buttons because CheckDlgButton does
// not clear the others.
void MainScanParameter::ShowColorMode() {
  const int32_t code = settings_->color_selection;
  if (code < 1 || code > 3) {
    return;
  }
  for (int c = 1; c <= 3; ++c) {
    const bool chosen = c == code;
    zr::CheckDlgButton(imaging_, ids::kColorRadios[c - 1], chosen ? zr::BST_CHECKED : zr::BST_UNCHECKED);
    ShowPicture(imaging_, ids::kColorPictures[c - 1], chosen ? kColor[c - 1].selected : kColor[c - 1].normal);
  }
}

// Only 1 and 2 say how the box should look; with 0, the code for a disabled box, it keeps its
// current mark.
void MainScanParameter::ShowReverseImage() {
  if (settings_->reverse_image == 1 || settings_->reverse_image == 2) {
    zr::CheckDlgButton(advanced_, ids::kReverseImageCheck,
                       settings_->reverse_image == 2 ? zr::BST_CHECKED : zr::BST_UNCHECKED);
  }
}

// Since 0 is skipped here too, a refused change with 0 stored leaves the box as the user set it.
void MainScanParameter::ShowPreventBleedThrough() {
  if (settings_->prevent_bleed_through == 1 || settings_->prevent_bleed_through == 2) {
    zr::CheckDlgButton(advanced_, ids::kBleedThroughCheck,
                       settings_->prevent_bleed_through == 2 ? zr::BST_CHECKED : zr::BST_UNCHECKED);
  }
}

}  // namespace oramektwain
