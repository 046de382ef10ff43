// The binder of the main window's three settings pages: radio buttons with pictures for
// orientation and colour mode, trackbars with value boxes for exposure and contrast, check boxes
// for reverse image and bleed-through prevention, lists for the rest.
#pragma once

#include <array>

#include "platform/gdi/gdi_types.h"
#include "scanui/ui/scan_parameter.h"

namespace oramektwain {

class MainScanParameter : public ScanParameter {
 public:
  // The sixteen pictures, in their fixed order.
  enum Bitmap {
    kColor1Base, kColor2Base, kColor3Base,
    kColor1Selected, kColor2Selected, kColor3Selected,
    kOrientation1Normal, kOrientation2Base, kOrientation3Base, kOrientation4Normal,
    kOrientation1Selected, kOrientation2Selected, kOrientation3Selected, kOrientation4Selected,
    kOrientation1Disabled, kOrientation4Disabled,
    kBitmapCount
  };

  using ScanParameter::ScanParameter;
  ~MainScanParameter() override;

  // Loads the sixteen pictures from the resource module.
  void LoadBitmaps();
  // Whether orientations 1 and 4 may be chosen for `size`: only on a device that offers A3, for
  // the sizes that fit either way and for codes outside the table.
  bool AllowsBothOrientations(int32_t size) const;

  void OnOriginalSizeChanged() override;
  void OnOrientationChanged() override;
  void OnExposureChanged() override;
  void OnContrastChanged() override;
  void OnColorModeChanged() override;
  void OnReverseImageChanged() override;
  void OnPreventBleedThroughChanged() override;
  void FillOrientation() override;
  void FillExposure() override;
  void FillContrast() override;
  void FillColorMode() override;
  void FillReverseImage() override;
  void FillPreventBleedThrough() override;
  void ShowOrientation() override;
  void ShowExposure() override;
  void ShowContrast() override;
  void ShowColorMode() override;
  void ShowReverseImage() override;
  void ShowPreventBleedThrough() override;

  zr::GdiObject bitmap(Bitmap which) const { return bitmaps_[which]; }

 private:
  void SetBitmap(Bitmap which, uint32_t resource_id);
  void ShowPicture(zr::WindowHandle page, uint32_t picture_id, Bitmap which);
  void SetOrientationControls(int code, bool enabled, Bitmap picture);

  std::array<zr::GdiObject, kBitmapCount> bitmaps_{};
};

}  // namespace oramektwain
