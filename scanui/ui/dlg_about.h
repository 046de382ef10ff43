// DlgAbout: the about box (template 106), modeless, owned by the main window, on its thread.
#pragma once

#include <string>

#include "platform/gdi/gdi_types.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

class DlgAbout : public DlgBase {
 public:
  DlgAbout(ResourceModule module, WindowHandle owner, WindowHandle host) : DlgBase(module), host_(host) {
    set_owner(owner);
  }
  ~DlgAbout() override;

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  bool Create();

  // "[Version] Version" of <Windows>\twain_32\ZDQTWAIN\VersionInfo.ini, "X.XX" when missing.
  static std::u16string ReadVersion();

 private:
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  void PaintAbout();

  WindowHandle host_;
  zr::GdiObject title_font_ = 0;
};

}  // namespace oramektwain
