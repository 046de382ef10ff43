// DlgProgress: the window shown while the host scans (template 130), on the thread that asked for
// it. Its Cancel only reports to the host; the host closes it.
#pragma once

#include "scanui/ui/dlg_base.h"

namespace oramektwain {

class DlgProgress : public DlgBase {
 public:
  DlgProgress(ResourceModule module, WindowHandle host, WindowHandle owner) : DlgBase(module), host_(host) {
    set_owner(owner);
  }

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  // Makes and shows the window on the calling thread; false when it could not be made.
  bool Create();
  // CloseScanProgress and CancelScanUI: enables the owner and destroys the window.
  void Close();

 private:
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  void ReportCancel();

  WindowHandle host_;
};

}  // namespace oramektwain
