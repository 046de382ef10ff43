// The binder of the profile add and edit dialog: every setting is a drop-down list, and the dialog
// is all three pages at once.
#pragma once

#include "scanui/ui/scan_parameter.h"

namespace oramektwain {

class ProfileScanParameter : public ScanParameter {
 public:
  using ScanParameter::ScanParameter;

  // The name and description edits to and from the record (32 characters at most).
  void ReadName();
  void ReadDetail();
  void ShowName();
  void ShowDetail();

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
};

}  // namespace oramektwain
