/*
 * Runs a modal frame dialog and swaps pages inside it. DoModal sends the object's address through
 * dialog creation; FrameProc keeps it in the window's user data and passes messages to Dispatch,
 * which calls the virtual handlers. The button handlers get a target from the page list and give
 * it to ShowPage, which asks the current page for leave, hides it and places the new one. Pages
 * added before DoModal are created during WM_INITDIALOG, and the first of them is shown there.
 */
#include "installer/wizard/wizard_dialog.h"

#include "installer/common/debug_log.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_paint.h"

namespace zr::wizard {
namespace {

constexpr uint64_t kCursorArrow = 32512;
constexpr uint64_t kCursorWait = 32514;

}  // namespace

WizardDialog::WizardDialog(uint32_t template_id, WindowHandle owner)
    : owner_(owner), template_id_(template_id), api_(std::make_unique<installer::QVAPI>()) {}

WizardDialog::~WizardDialog() = default;

// A null page is ignored. The id given here replaces the one from the page's constructor, and rtl_
// is copied now, so a later change of the frame's layout does not reach this page.
void WizardDialog::AddPage(WizardPage* page, uint32_t dialog_id) {
  if (page == nullptr)
    return;
  page->dialog_id_ = dialog_id;
  page->rtl_ = rtl_;
  pages_.emplace_back(page);
}

int64_t WizardDialog::DoModal() {
  const WizardContext context = GetWizardContext();
  const LParam self = static_cast<LParam>(reinterpret_cast<uintptr_t>(this));
  if (!rtl_)
    return DialogBoxParam(context.module, template_id_, owner_, &WizardDialog::FrameProc, self);
  // Mirroring is an extended style stored in the template, so the right-to-left frame runs from an
  // altered copy. A template that cannot be loaded gives -1, the same value as a failed dialog
  // creation.
  std::optional<DialogTemplate> copy = LoadDialogTemplate(context.module, template_id_);
  if (!copy)
    return -1;
  copy->ex_style |= WS_EX_LAYOUTRTL;
  return DialogBoxIndirectParam(*copy, owner_, &WizardDialog::FrameProc, self);
}

int64_t WizardDialog::FrameProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  try {
    // The address arrives only with WM_INITDIALOG. Messages sent earlier, such as WM_SETFONT, find
    // no stored pointer and are left to the default handling by returning 0.
    if (message == WM_INITDIALOG) {
      if (lparam == 0)
        return 0;
      SetWindowLongPtr(dialog, GWLP_USERDATA, lparam);
    }
    auto* frame = reinterpret_cast<WizardDialog*>(static_cast<uintptr_t>(GetWindowLongPtr(dialog, GWLP_USERDATA)));
    if (frame == nullptr)
      return 0;
    // This is the last message a window gets. Clearing the pointer and frame_ here means neither
    // refers to a dead partner afterwards.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      frame->frame_ = 0;
      return 0;
    }
    return frame->Dispatch(dialog, message, wparam, lparam);
  } catch (...) {
    // An exception must not unwind through the window manager that called this procedure, so it
    // ends here and the message counts as unhandled.
    return 0;
  }
}

int64_t WizardDialog::Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_INITDIALOG:
      frame_ = window;
      OnInitDialog();
      return 1;
    case WM_DESTROY:
      OnDestroy();
      return 1;
    case WM_PAINT: {
      PaintStruct paint;
      const DcHandle dc = BeginPaint(window, &paint);
      const int64_t result = dc != 0 ? OnPaint(dc) : 0;
      // EndPaint runs even when no device context was obtained, so each BeginPaint has its
      // partner.
      EndPaint(window, &paint);
      return result;
    }
    case WM_ERASEBKGND:
      return OnEraseBkgnd(window, wparam, lparam);
    case WM_SHOWWINDOW:
      OnShowWindow(window, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(window, wparam, lparam);
      return 0;
    case WM_NOTIFY:
      OnNotify(window, wparam, lparam);
      return 0;
    case WM_TIMER:
      OnTimer(window, wparam, lparam);
      return 1;
    case WM_UPDATEUISTATE:
      OnUpdateUIState(LowWord(wparam), HighWord(wparam));
      return 0;
    // For the colour messages the return value is itself the brush handle; 0 keeps the system's
    // default colours.
    case WM_CTLCOLORBTN:
      return OnCtlColorBtn(static_cast<DcHandle>(wparam));
    case WM_CTLCOLORSTATIC:  // wParam is the control's context, lParam the control
      return OnCtlColorStatic(static_cast<DcHandle>(wparam), static_cast<WindowHandle>(lparam));
    case WM_COMMAND:
      switch (LowWord(wparam)) {
        case kIdCancel: OnCancel(); break;
        case kIdBack: OnWizardBack(); break;
        case kIdNext: OnWizardNext(); break;
        case kIdFinish: OnWizardFinish(); break;
        case 1075: OnCommand1075(); break;
        case 1076: OnCommand1076(); break;
        case 1077: OnCommand1077(); break;
        case 1078: OnCommand1078(); break;
        case 1079: OnCommand1079(); break;
        default: OnCommand(window, wparam, lparam); break;
      }
      return 1;
    default:
      break;
  }
  if (message >= kUserFirst && message <= kUserLast) {
    const int64_t result = OnUserMessage(window, message, wparam, lparam);
    // The sender of a message to a dialog receives DWLP_MSGRESULT, and only if the procedure
    // returns non-zero. A result of 0 therefore lets the default dialog handling answer.
    SetWindowLongPtr(window, DWLP_MSGRESULT, result);
    return result;
  }
  return 0;
}

// A page that fails to be created stays in the list, and ShowPage tries it again when its turn
// comes. A page built with its own parent keeps it; the others get this frame before Create uses
// it.
int WizardDialog::OnInitDialog() {
  for (const auto& page : pages_) {
    if (page->frame_ == 0)
      page->frame_ = frame_;
    page->Create();
    if (page->created())
      installer::DebugLogA("Success create page [%d]...\n", static_cast<int>(page->dialog_id()));
    else
      installer::DebugLogA("Failed to create page [%d]...\n", static_cast<int>(page->dialog_id()));
  }
  SetWindowPos(frame_, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EnableBack(false);
  if (!pages_.empty())
    ShowPage(pages_.front().get());
  return 1;
}

int WizardDialog::OnDestroy() {
  DestroyPages();
  return 1;
}

Rect WizardDialog::PlaceholderRect() const {
  Rect rect;
  const WindowHandle placeholder = placeholder_id_ != 0 ? GetDlgItem(frame_, placeholder_id_) : 0;
  GetWindowRect(placeholder != 0 ? placeholder : frame_, &rect);
  // In a mirrored frame the x axis runs from the right, so the corners change sides. With the
  // client's right edge at screen x 500, a placeholder from 100 to 400 maps to 400 and 100;
  // passing both points in one call lets MapWindowPoints swap them back, giving left 100 and right
  // 400.
  if (rtl_)
    MapWindowPoints(0, frame_, reinterpret_cast<Point*>(&rect), 2);
  else
    installer::QVAPI::ScreenRectToClient(frame_, &rect);
  return rect;
}

// Order matters to page overrides: the new page's OnActivate runs before the current page's
// OnKillActive, so it may run for a change that is then refused. OnSetActive comes last, when the
// page is already placed.
int WizardDialog::ShowPage(WizardPage* page) {
  if (page == nullptr)
    return 0;
  if (!page->created()) {
    SetCursor(kCursorWait);
    page->Create();
    SetCursor(kCursorArrow);
    if (!page->created())
      return 0;
    page->created_ = true;
    SetParent(page->window_, frame_);
    if (page->OnCreate() == 0)
      return 0;
  }
  // A 0 from OnActivate only keeps the window hidden; the page still becomes the current one and
  // gets OnSetActive.
  const bool visible = page->OnActivate(page->window_, 1, 0) != 0;
  // The veto is taken before the old page is hidden or unmarked, so a refusal leaves it on screen
  // and current.
  if (WizardPage* current = GetCurrentPage()) {
    if (current->OnKillActive() == 0)
      return 0;
    ShowWindow(current->window_, SW_HIDE);
    current->current_ = false;
  }
  const Rect rect = PlaceholderRect();
  SetWindowPos(page->window_, 0, rect.left, rect.top, rect.width(), rect.height(), SWP_NOACTIVATE | SWP_NOZORDER);
  EnableWindow(page->window_, true);
  ShowWindow(page->window_, visible ? SW_SHOW : SW_HIDE);
  page->OnSetActive();
  page->current_ = true;
  return 1;
}

void WizardDialog::EnableBack(bool enable) {
  if (const WindowHandle back = GetDlgItem(frame_, kIdBack))
    EnableWindow(back, enable);
}

void WizardDialog::EnableCancel(bool enable) {
  if (const WindowHandle cancel = GetDlgItem(frame_, kIdCancel))
    EnableWindow(cancel, enable);
}

int WizardDialog::OnWizardNext() {
  bool finished = false;
  WizardPage* target = PageAfterNext(&finished);
  // Running past the end closes the wizard with IDOK without calling Apply; OnWizardFinish is the
  // route that applies the pages first.
  if (finished) {
    EndDialog(frame_, IDOK);
    return 1;
  }
  if (target == nullptr)
    return 0;
  // Both buttons are enabled before ShowPage, so the new page's OnSetActive can still disable
  // them.
  EnableBack(true);
  EnableCancel(true);
  return ShowPage(target);
}

int WizardDialog::OnWizardBack() {
  WizardPage* target = PageBeforeBack();
  if (target == nullptr)
    return 0;
  if (target == pages_.front().get())
    EnableBack(false);
  return ShowPage(target);
}

int WizardDialog::OnCancel() {
  WizardPage* current = GetCurrentPage();
  // With no current page there is nobody to ask, and the wizard closes at once.
  if (current == nullptr || current->OnQueryCancel() != 0) {
    EndDialog(frame_, IDCANCEL);
    return 1;
  }
  return 0;
}

// The qualified call bypasses overrides: in a derived frame this still runs the base version,
// which asks the page's OnQueryCancel.
int WizardDialog::OnWizardCancel() { return WizardDialog::OnCancel(); }

int WizardDialog::Apply() { return ApplyPages(); }

int WizardDialog::OnWizardFinish() {
  if (Apply() == 0)
    return 0;
  EndDialog(frame_, IDOK);
  return 1;
}

int WizardDialog::OnCommand1075() {
  WizardPage* current = GetCurrentPage();
  return current ? static_cast<int>(current->OnFrameCommand1075()) : 0;
}

int WizardDialog::OnCommand1076() {
  WizardPage* current = GetCurrentPage();
  return current ? static_cast<int>(current->OnFrameCommand1076()) : 0;
}

// The hook runs while its page is still current, and its return value does not stop the step back.
// OnWizardBack may still refuse the move.
int WizardDialog::OnCommand1077() {
  WizardPage* current = GetCurrentPage();
  if (current != nullptr)
    current->OnFrameCommand1077();
  return OnWizardBack();
}

int WizardDialog::OnCommand1078() {
  WizardPage* current = GetCurrentPage();
  if (current != nullptr)
    current->OnFrameCommand1078();
  return OnWizardBack();
}

int WizardDialog::OnCommand1079() {
  WizardPage* current = GetCurrentPage();
  return current ? static_cast<int>(current->OnFrameCommand1079()) : 0;
}

}  // namespace zr::wizard
