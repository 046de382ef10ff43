// WizardDlg: the installer programs' skinned wizard frame on template 108: Back, Next and Cancel
// as skinned buttons, a header band with the program's logo, the product title and icon 113.
// Cancel asks the user first.
#pragma once

#include "installer/wizard/custom_button.h"
#include "installer/wizard/wizard_dialog.h"

namespace zr::wizard {

class WizardDlg : public WizardDialog {
 public:
  explicit WizardDlg(WindowHandle owner);
  ~WizardDlg() override;

  // Pages added afterwards inherit the layout: call it before AddPage.
  void SetLayoutRtl(bool rtl) { rtl_ = rtl; }
  bool layout_rtl() const { return rtl_; }

  int OnInitDialog() override;
  int OnCancel() override;
  int64_t OnPaint(DcHandle dc) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;
  virtual int64_t Reserved() { return 0; }

  CCustomButton& back_button() { return back_; }
  CCustomButton& next_button() { return next_; }
  CCustomButton& cancel_button() { return cancel_; }

 private:
  CCustomButton back_;
  CCustomButton next_;
  CCustomButton cancel_;
  GdiObject icon_ = 0;
};

}  // namespace zr::wizard
