/*
 * Shows an endless progress bar and passes the user's wish to cancel on to the host. Create makes
 * the window, and WM_INITDIALOG registers it with its owner and starts the bar. Cancel and the
 * title bar's close both end in ReportCancel, which leaves the window standing until Close is
 * called.
 */
#include "scanui/ui/dlg_progress.h"

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "scanui/ui/host_messages.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

constexpr uint32_t kProgressBar = 1075;
constexpr uint32_t kProgressText = 1078;
constexpr uint32_t kProgressCancel = 1076;
constexpr uint32_t kMarqueeStepMs = 30;

}  // namespace

bool DlgProgress::Create() { return CreateShown(kTemplateProgress, &DlgProgress::Procedure); }

int64_t DlgProgress::OnInitDialog(uint32_t, WParam, LParam) {
  // DlgMain keeps this handle as its active popup, and ShowMessageByCode then makes it the owner
  // of its boxes.
  if (owner() != 0) {
    zr::SendMessage(owner(), WM_UI_ACTIVE_POPUP, window(), 0);
  }
  const WindowHandle bar = zr::GetDlgItem(window(), kProgressBar);
  if (bar != 0) {
    // The bar obeys PBM_SETMARQUEE only with the marquee style, so the style is added first.
    zr::SetWindowLongPtr(bar, zr::GWL_STYLE, zr::GetWindowLongPtr(bar, zr::GWL_STYLE) | zr::PBS_MARQUEE);
    zr::SendMessage(bar, zr::PBM_SETMARQUEE, 1, kMarqueeStepMs);
  }
  LoadTexts();
  return 1;
}

void DlgProgress::LoadTexts() {
  zr::SetWindowText(window(), UiText(module(), 151));
  SetItemString(window(), kProgressText, module(), 163);
  SetItemString(window(), kProgressCancel, module(), 281);
}

void DlgProgress::ReportCancel() {
  if (owner() != 0) {
    zr::SendMessage(owner(), WM_UI_ENABLE, 0, 1);
  }
  SendToHost(host_, WM_UI_CANCEL);
}

void DlgProgress::Close() {
  // Comes before the destruction: in DlgMain it also sets the active popup back to the main
  // window, so no dead handle stays there.
  if (owner() != 0) {
    zr::SendMessage(owner(), WM_UI_ENABLE, 0, 1);
  }
  const WindowHandle own = window();
  if (own != 0) {
    zr::DestroyWindow(own);
    set_window(0);
  }
}

int64_t DlgProgress::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      return OnInitDialog(0, wparam, lparam);
    case zr::WM_COMMAND:
      if ((wparam & 0xFFFF) == kProgressCancel) {
        ReportCancel();
        return 1;
      }
      return 0;
    case zr::WM_CLOSE:
      ReportCancel();
      return 1;
    case zr::WM_CTLCOLORSTATIC:
      zr::SetBkMode(static_cast<zr::DcHandle>(wparam), zr::kTransparent);
      return static_cast<int64_t>(zr::GetStockObject(zr::kNullBrush));
    default:
      return 0;
  }
}

}  // namespace oramektwain
