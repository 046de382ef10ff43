/*
 * Turns the messages of a child dialog into virtual calls on a page object. Create sends the
 * object's address to PageProc, which keeps it in the window's user data and forwards messages to
 * Dispatch until WM_NCDESTROY clears it. The handle and the created flag have different lifetimes:
 * window_ is valid from WM_INITDIALOG to WM_NCDESTROY, while created_ is set once Create has its
 * window and cleared by OnDestroy.
 */
#include "installer/wizard/wizard_page.h"

#include "installer/common/debug_log.h"
#include "installer/wizard/page_paint.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/base/win_error.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/window/window_paint.h"

namespace zr::wizard {

WizardPage::WizardPage(uint32_t dialog_id, WindowHandle parent) : frame_(parent), dialog_id_(dialog_id) {
  const SystemInfo info = ReadSystemInfo();
  win9x_ = info.platform_id == kPlatformWin9x;
  nt_ = info.platform_id == kPlatformNt;
}

WizardPage::~WizardPage() {
  // The brush is made by Paint and belongs to the page. The header bitmap is not deleted here, so
  // it stays with whoever supplied it.
  if (background_brush_ != 0)
    DeleteObject(background_brush_);
}

int WizardPage::Create() {
  const WizardContext context = GetWizardContext();
  const auto procedure = &WizardPage::PageProc;
  const LParam self = static_cast<LParam>(reinterpret_cast<uintptr_t>(this));
  WindowHandle made = 0;
  if (!rtl_) {
    made = CreateDialogParam(context.module, dialog_id_, frame_, procedure, self);
    // Logged after success as well as failure, so a non-zero number here does not by itself mean
    // that the page is missing.
    installer::DebugLogA("Last error [%d]\n", static_cast<int>(GetLastError()));
  } else if (std::optional<DialogTemplate> copy = LoadDialogTemplate(context.module, dialog_id_)) {
    copy->ex_style |= WS_EX_LAYOUTRTL;
    made = CreateDialogIndirectParam(*copy, frame_, procedure, self);
  }
  if (made != 0) {
    // Hides the window even if its template asks for a visible one; ShowPage decides when it
    // appears.
    ShowWindow(made, SW_HIDE);
    window_ = made;
    created_ = true;
  }
  return 1;
}

int WizardPage::OnDestroy() {
  created_ = false;
  return 1;
}

void WizardPage::Paint(WindowHandle window) {
  PaintStruct paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) {
    // The brush is made at the first paint that needs it and reused afterwards; pages without a
    // white area never create one.
    if (white_area_control_ != 0 && background_brush_ == 0)
      background_brush_ = CreateSolidBrush(kPageWhite);
    if (background_brush_ != 0)
      SelectObject(dc, background_brush_);
    // The shared decoration goes first so that the page's own OnPaint draws on top of it.
    PaintPageDecor(window, dc, white_area_control_, header_bitmap_, header_bitmap_control_);
    OnPaint(dc);
  }
  EndPaint(window, &paint);
}

int64_t WizardPage::PageProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  try {
    // Messages that arrive before the address is stored find a null pointer and get 0, which
    // leaves them to the default handling.
    if (message == WM_INITDIALOG && lparam != 0)
      SetWindowLongPtr(dialog, GWLP_USERDATA, lparam);
    auto* page = reinterpret_cast<WizardPage*>(static_cast<uintptr_t>(GetWindowLongPtr(dialog, GWLP_USERDATA)));
    if (page == nullptr)
      return 0;
    return page->Dispatch(dialog, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

int64_t WizardPage::Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // Set here as well as in Create, because OnInitDialog runs before the creation call has
      // returned the handle.
      window_ = window;
      OnInitDialog();
      // Returning 0 stops the dialog manager from moving the focus to a page that is still hidden.
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      // If the page has meanwhile been given another window, the newer handle is kept.
      if (window_ == window)
        window_ = 0;
      return 0;
    case WM_SIZE:
      OnSize(window, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      if (LowWord(wparam) == WA_ACTIVE || LowWord(wparam) == WA_CLICKACTIVE) {
        // WM_INITDIALOG has already called OnInitDialog once. An activation that comes before the
        // first showing calls it again, so overrides must cope with two calls.
        if (first_show_) {
          OnInitDialog();
          first_show_ = false;
        }
        OnActivate(window, wparam, lparam);
      }
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(window, wparam, lparam);
    case WM_SHOWWINDOW:
      // A wParam of 1 means the window is being shown; hiding sends 0 and leaves first_show_ as it
      // is.
      if (wparam == 1)
        first_show_ = false;
      OnShowWindow(window, wparam, lparam);
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(window, wparam, lparam);
      return 0;
    case WM_COPYDATA:
      OnCopyData(window, wparam, lparam);
      return 0;
    case WM_NOTIFY:
      // Unlike WM_COMMAND, whose handler result is dropped, this result is returned to the dialog
      // manager.
      return OnNotify(window, wparam, lparam);
    case WM_COMMAND:
      OnCommand(window, wparam, lparam);
      return 0;
    case WM_TIMER:
      OnTimer(window, wparam, lparam);
      return 0;
    case WM_CTLCOLORDLG:
      return OnCtlColorDlg(static_cast<DcHandle>(wparam));
    case WM_CTLCOLORBTN:
      return OnCtlColorBtn(static_cast<DcHandle>(wparam));
    case WM_CTLCOLORSTATIC:  // wParam is the control's context, lParam the control
      return OnCtlColorStatic(static_cast<DcHandle>(wparam), static_cast<WindowHandle>(lparam));
    case WM_MOUSEMOVE:
      OnMouseMove(window, wparam, lparam);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(window, wparam, lparam);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(window, wparam, lparam);
      return 0;
    default:
      break;
  }
  if (message >= kUserFirst && message <= kUserLast) {
    const int64_t result = OnUserMessage(window, message, wparam, lparam);
    // The real answer travels in DWLP_MSGRESULT, which counts only when the procedure returns
    // non-zero.
    SetWindowLongPtr(window, DWLP_MSGRESULT, result);
    return result;
  }
  // Results in this range are discarded: for 0x8001 the handler runs, but its return value does
  // not reach the sender. The bounds leave out 0x7FFF and 0xBFFF, which fall through to the final
  // return.
  if (message >= kAppFirst && message <= kAppLast) {
    OnAppMessage(window, message, wparam, lparam);
    return 0;
  }
  return 0;
}

}  // namespace zr::wizard
