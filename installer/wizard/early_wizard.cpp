/*
 * Runs a modal wizard frame and the pages shown inside it, each page being a dialog of its own. An
 * object's pointer travels through WM_INITDIALOG into its window's user data, where FrameProc or
 * PageProc fetches it for later messages and hands them to Dispatch. A Back or Next click asks the
 * current page for a target, adjusts the buttons and ends in ShowPage, which creates the target on
 * first use and lets the old page refuse to leave. WizardDlg adds the title, icon, background and
 * cancel question. The page objects belong to the frame object and outlive their windows.
 */
#include "installer/wizard/early_wizard.h"

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/page_paint.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_paint.h"

namespace zr::wizard::early {
namespace {

constexpr uint64_t kCursorArrow = 32512;
constexpr uint64_t kCursorWait = 32514;
constexpr WParam kIconBig = 1;
constexpr WParam kBackStyleAfterBack = 0x800;

// The pointer is null before WM_INITDIALOG stores it and after WM_NCDESTROY clears it, so callers
// must check. The cast is unchecked: T has to be the type whose address was passed as the dialog's
// creation parameter.
template <typename T>
T* ObjectOf(WindowHandle window) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(GetWindowLongPtr(window, GWLP_USERDATA)));
}

}  // namespace

// ---- WizardPage ---------------------------------------------------------------------------------

WizardPage::WizardPage(uint32_t dialog_id, WindowHandle parent) : frame_(parent), dialog_id_(dialog_id) {}

WizardPage::~WizardPage() {
  if (background_brush_ != 0)
    DeleteObject(background_brush_);
}

// Returns 1 even when no dialog was made, which is why ShowPage tests created() afterwards.
// PageProc has already handled WM_INITDIALOG, and so set window_, by the time CreateDialogParam
// returns.
int WizardPage::Create() {
  const WizardContext context = GetWizardContext();
  const WindowHandle made = CreateDialogParam(context.module, dialog_id_, frame_, &WizardPage::PageProc,
                                              static_cast<LParam>(reinterpret_cast<uintptr_t>(this)));
  // Logged on success too, so a number here does not by itself mean that creation failed.
  installer::DebugLogA("Last error [%d]\n", static_cast<int>(GetLastError()));
  if (made != 0) {
    ShowWindow(made, SW_HIDE);
    window_ = made;
    created_ = true;
    if (background_brush_ == 0)
      background_brush_ = CreateSolidBrush(kPageWhite);
  }
  return 1;
}

// Can run twice in one teardown: DestroyPages calls it directly, then DestroyWindow sends
// WM_DESTROY, which calls it again. Overrides must tolerate that. Clearing created_ makes ShowPage
// build the window anew.
int WizardPage::OnDestroy() {
  created_ = false;
  return 1;
}

void WizardPage::Paint(WindowHandle window) {
  PaintStruct paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) {
    // The shared decor goes first so that OnPaint draws over it.
    PaintPageDecor(window, dc, white_area_control_, header_bitmap_, header_bitmap_control_);
    OnPaint(dc);
  }
  EndPaint(window, &paint);
}

int64_t WizardPage::PageProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  try {
    if (message == WM_INITDIALOG && lparam != 0)
      SetWindowLongPtr(dialog, GWLP_USERDATA, lparam);
    WizardPage* page = ObjectOf<WizardPage>(dialog);
    return page != nullptr ? page->Dispatch(dialog, message, wparam, lparam) : 0;
  } catch (...) {
    // No exception may unwind into the window manager that called this procedure; the message then
    // counts as not handled.
    return 0;
  }
}

int64_t WizardPage::Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_INITDIALOG:
      window_ = window;  // the frame calls OnInitDialog itself
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      if (window_ == window)
        window_ = 0;
      return 0;
    case WM_ACTIVATE:
      if (LowWord(wparam) == WA_ACTIVE || LowWord(wparam) == WA_CLICKACTIVE) {
        // ShowPage calls OnInitDialog itself, and the WM_SHOWWINDOW caused by its ShowWindow
        // clears first_show_. This path initializes a page that is activated before it is first
        // shown.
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
    case WM_SHOWWINDOW:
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
      OnNotify(window, wparam, lparam);
      return 0;
    case WM_COMMAND:
      OnCommand(window, wparam, lparam);
      return 0;
    case WM_TIMER:
      OnTimer(window, wparam, lparam);
      return 0;
    // For these three messages the return value itself counts: a dialog procedure hands back the
    // background brush, and 0 leaves the default colors. The results of the other page handlers
    // called here are dropped.
    case WM_CTLCOLORDLG:
      return OnCtlColorDlg(static_cast<DcHandle>(wparam));
    case WM_CTLCOLORBTN:
      return OnCtlColorBtn(static_cast<DcHandle>(wparam));
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(static_cast<DcHandle>(wparam), static_cast<WindowHandle>(lparam));
    default:
      break;
  }
  if (message >= kUserFirst && message <= kUserLast)
    OnUserMessage(window, message, wparam, lparam);
  else if (message >= kAppFirst && message <= kAppLast)
    OnAppMessage(window, message, wparam, lparam);
  return 0;
}

// ---- WizardDialog -------------------------------------------------------------------------------

WizardDialog::WizardDialog(uint32_t template_id, WindowHandle owner) : owner_(owner), template_id_(template_id) {}

WizardDialog::~WizardDialog() = default;

// Takes ownership: the page must come from new and be added only once. The id given here replaces
// the constructor's and serves both as the dialog template and as the key by which a page's answer
// is looked up.
void WizardDialog::AddPage(WizardPage* page, uint32_t dialog_id) {
  if (page == nullptr)
    return;
  page->dialog_id_ = dialog_id;
  pages_.emplace_back(page);
}

int64_t WizardDialog::DoModal() {
  return DialogBoxParam(GetWizardContext().module, template_id_, owner_, &WizardDialog::FrameProc,
                        static_cast<LParam>(reinterpret_cast<uintptr_t>(this)));
}

int64_t WizardDialog::FrameProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  try {
    if (message == WM_INITDIALOG) {
      if (lparam == 0)
        return 0;
      SetWindowLongPtr(dialog, GWLP_USERDATA, lparam);
    }
    WizardDialog* frame = ObjectOf<WizardDialog>(dialog);
    if (frame == nullptr)
      return 0;
    if (message == WM_NCDESTROY) {
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      frame->frame_ = 0;
      return 0;
    }
    return frame->Dispatch(dialog, message, wparam, lparam);
  } catch (...) {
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
      EndPaint(window, &paint);
      return result;
    }
    case WM_COMMAND:
      switch (LowWord(wparam)) {
        case kIdCancel: OnCancel(); return 1;
        case kIdBack: OnWizardBack(); return 1;
        case kIdNext: OnWizardNext(); return 1;
        default: return 0;
      }
    case WM_WINDOWPOSCHANGED:
      if (WizardPage* current = GetCurrentPage())
        current->OnWindowPosChanged(window, wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

int WizardDialog::OnInitDialog() {
  for (const auto& page : pages_) {
    // Pages built without a parent get the frame here, since Create makes the dialog under frame_.
    if (page->frame_ == 0)
      page->frame_ = frame_;
  }
  if (pages_.empty())
    return 1;
  EnableBack(false);
  EnableNext(pages_.size() > 1);
  ShowPage(pages_.front().get());
  return 1;
}

int WizardDialog::OnDestroy() {
  DestroyPages();
  return 1;
}

// Returns 1 only when the page has become current. If its window cannot be made, the old page
// stays shown and current. The same holds when the old page refuses in OnKillActive, but the new
// page then stays created and is not made again on the next try.
int WizardDialog::ShowPage(WizardPage* page) {
  if (page == nullptr)
    return 0;
  if (!page->created()) {
    SetCursor(kCursorWait);
    page->Create();
    SetCursor(kCursorArrow);
    if (!page->created())
      return 0;
    // SetWindowPos below takes coordinates in the parent's client area, so the frame must be the
    // parent whatever window the page was made under.
    SetParent(page->window_, frame_);
    if (page->OnCreate() == 0)
      return 0;
    page->OnInitDialog();
  }
  // A result of 0 keeps the page hidden though it still becomes current. This runs before the old
  // page is asked to leave, so OnActivate may be called for a move that is then refused.
  const bool visible = page->OnActivate(page->window_, 1, 0) != 0;
  if (WizardPage* current = GetCurrentPage()) {
    if (current->OnKillActive() == 0)
      return 0;
    ShowWindow(current->window_, SW_HIDE);
    current->current_ = false;
  }
  Rect rect;
  const WindowHandle placeholder = placeholder_id_ != 0 ? GetDlgItem(frame_, placeholder_id_) : 0;
  GetWindowRect(placeholder != 0 ? placeholder : frame_, &rect);
  // For a placeholder whose top left corner is at screen point (310, 240), in a frame whose client
  // area starts at (300, 200), the page moves to (10, 40) and keeps its own size.
  installer::QVAPI::ScreenRectToClient(frame_, &rect);
  SetWindowPos(page->window_, 0, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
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

void WizardDialog::EnableNext(bool enable) {
  if (const WindowHandle next = GetDlgItem(frame_, kIdNext))
    EnableWindow(next, enable);
}

void WizardDialog::EnableCancel(bool enable) {
  if (const WindowHandle cancel = GetDlgItem(frame_, kIdCancel))
    EnableWindow(cancel, enable);
}

int WizardDialog::OnWizardNext() {
  bool finished = false;
  WizardPage* target = PageAfterNext(&finished);
  if (finished) {
    EndDialog(frame_, IDOK);
    return 1;
  }
  if (target == nullptr)
    return 0;
  // The buttons are set before ShowPage so that the page's own callbacks, run inside it, have the
  // last word on them.
  EnableBack(true);
  EnableCancel(true);
  return ShowPage(target);
}

int WizardDialog::OnWizardBack() {
  WizardPage* target = PageBeforeBack();
  if (target == nullptr)
    return 0;
  EnableNext(true);
  const WindowHandle next = GetDlgItem(frame_, kIdNext);
  if (target == pages_.front().get()) {
    EnableBack(false);
    // Back may hold the focus from the click, and a disabled button gets no keyboard input.
    if (next != 0)
      SetFocus(next);
  }
  const int shown = ShowPage(target);
  if (shown != 0) {
    if (const WindowHandle back = GetDlgItem(frame_, kIdBack))
      SendMessage(back, BM_SETSTYLE, kBackStyleAfterBack, 1);
    if (next != 0)
      SendMessage(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
  }
  return shown;
}

int WizardDialog::OnCancel() {
  WizardPage* current = GetCurrentPage();
  if (current == nullptr || current->OnQueryCancel() != 0) {
    EndDialog(frame_, IDCANCEL);
    return 1;
  }
  return 0;
}

int WizardDialog::Apply() { return ApplyPages(); }

// ---- WizardDlg ----------------------------------------------------------------------------------

WizardDlg::WizardDlg(WindowHandle owner) : WizardDialog(kEarlyFrameTemplate, owner) {}

WizardDlg::~WizardDlg() {
  if (icon_ != 0)
    DeleteObject(icon_);
}

int WizardDlg::OnInitDialog() {
  const WizardContext context = GetWizardContext();
  // Must be set before the base OnInitDialog, which already places the first page by it.
  placeholder_id_ = kIdPlaceholder;
  for (const uint32_t id : {kIdBack, kIdNext, kIdCancel}) {
    if (const WindowHandle button = GetDlgItem(frame_, id))
      ShowWindow(button, SW_HIDE);
  }
  WizardDialog::OnInitDialog();
  if (!context.product_title.empty())
    SetWindowText(frame_, context.product_title);
  else if (context.strings != nullptr)
    context.strings->SetWindowText(kStrInstallTitle, frame_);
  icon_ = LoadPngResource(context.module, kRtGroupIcon, kEarlyFrameIcon);
  if (icon_ != 0)
    SendMessage(frame_, WM_SETICON, kIconBig, static_cast<LParam>(icon_));
  return 1;
}

// Replaces the base check, so the page's OnQueryCancel is not asked here; the user's Yes decides.
// The result is IDCANCEL even when the work is done.
int WizardDlg::OnCancel() {
  if (done_) {
    EndDialog(frame_, IDCANCEL);
    return 1;
  }
  const WizardContext context = GetWizardContext();
  const int answer = context.strings != nullptr
                         ? context.strings->MessageBox(frame_, kStrInstallCancel, kStrInstallTitle,
                                                       MB_YESNO | MB_ICONQUESTION)
                         : MessageBox(frame_, u"", u"", MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) {
    EndDialog(frame_, IDCANCEL);
    return 1;
  }
  return 0;
}

int64_t WizardDlg::OnPaint(DcHandle dc) {
  const WizardContext context = GetWizardContext();
  // The brush is borrowed from the context, so it is not deleted here.
  if (context.frame_brush != 0) {
    Rect client;
    GetClientRect(frame_, &client);
    FillRect(dc, client, context.frame_brush);
  }
  return 1;
}

}  // namespace zr::wizard::early
