// RestartSystemPage (dialog 127): the wizard's last page after a removal that needs a restart. It
// asks whether to restart now; Finish records the answer in g_dta and ends the wizard, and the
// start-up restarts Windows after the wizard has closed.
#pragma once

#include <string>

#include "installer/wizard/wizard_page.h"

namespace zr::sweeper {

class RestartSystemPage : public wizard::WizardPage {
 public:
  RestartSystemPage();

  int OnInitDialog() override { return 1; }
  int OnWizardNext() override;
  int64_t OnShowWindow(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;

  const std::u16string& title() const { return title_; }
  void set_header_picture(GdiObject picture) { header_picture_ = picture; }

 private:
  std::u16string title_;
  GdiObject header_picture_ = 0;  // borrowed
  bool title_raised_ = false;
};

}  // namespace zr::sweeper
