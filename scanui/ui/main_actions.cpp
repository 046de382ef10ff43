// DlgMain: its dialog procedure and what the user's actions and the other windows ask of it.
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_paint.h"
#include "scanui/ui/dlg_about.h"
#include "scanui/ui/dlg_main.h"
#include "scanui/ui/host_messages.h"
#include "scanui/ui/main_layout.h"
#include "scanui/ui/nav_windows.h"
#include "scanui/ui/second_half.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_objects.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

constexpr uint32_t kBackgroundBitmap = 117;
// Size of the source area in the bitmap; PaintBackground stretches it over the client area,
// whatever size that has.
constexpr int32_t kBackgroundWidth = 605;
constexpr int32_t kBackgroundHeight = 700;

uint16_t LowWord(uint64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

}  // namespace

int64_t DlgMain::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  // WM_INITDIALOG is let through so that the window handle and the children's owners are still
  // recorded.
  if (abandoned_.load() && message != zr::WM_INITDIALOG) {
    // CloseUI has returned without this thread: the settings, the option and the host window may
    // be gone. The loop ends at its next turn; until then no action of the window is carried out.
    return 0;
  }
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      // The child objects were made before this window existed, so they get their owner here,
      // ahead of OnInitDialog.
      for (DlgBase* child : {basic_, imaging_, advanced_, details_pane_}) {
        if (child != nullptr) {
          child->set_owner(window);
        }
      }
      if (nav_tabs_ != nullptr) {
        nav_tabs_->set_owner(window);
      }
      OnInitDialog(0, wparam, lparam);
      return 1;
    case zr::WM_PAINT:
      PaintBackground(window);
      return 0;
    case zr::WM_WINDOWPOSCHANGED:
      LayoutChildren();
      return 1;
    // WM_SETCURSOR comes with mouse movement over the window and so drives the hover colours, but
    // only while no other window is the active popup.
    case zr::WM_SETCURSOR:
      if (active_popup() == this->window()) {
        TrackHover();
      }
      return 1;
    case zr::WM_DRAWITEM:
      return DrawItem(reinterpret_cast<const void*>(lparam));
    case zr::WM_CTLCOLORSTATIC:
      return ColourStatic(static_cast<zr::DcHandle>(wparam), static_cast<WindowHandle>(lparam));
    case kWmMenuChar:
      return MenuChar(wparam);
    case zr::WM_COMMAND:
      switch (LowWord(wparam)) {
        case kLogoButton:
          OpenAbout();
          return 1;
        case kPreviewButton:
          RequestPreview();
          return 1;
        case kScanButton:
          // The Scan button drops frame and rotation first, whereas WM_UI_SCAN_SELECTION below
          // calls RequestScan alone and keeps them.
          ClearFrame();
          RequestScan();
          return 1;
        default:
          return 0;
      }
    case zr::WM_CLOSE:
      // Set before the send, which waits for the host: IsOpen is already false while the host
      // handles the message.
      closed_.store(true);
      SendHost(WM_UI_CLOSED);
      return 0;
    case WM_UI_ENABLE:
      EnableMainWindow((lparam & 0xFF) != 0);
      return 1;
    case WM_UI_SETTING_CHANGED:
      BinderOnCommand(binder_, LowWord(wparam));
      RefreshDetailsPane(details_pane_, settings_);
      return 1;
    case WM_UI_OPEN_PROFILES:
      // Ends a pending request and makes the main window the active popup again before the
      // profiles window opens.
      EnableMainWindow(true);
      OpenProfiles();
      return 1;
    case WM_UI_APPLY_DEFAULT:
      ApplyDefaultSettings();
      return 1;
    case WM_UI_SETTINGS_REPLACED:
      BinderShowAll(binder_);
      RefreshDetailsPane(details_pane_, settings_);
      return 1;
    case WM_UI_SCAN_SELECTION:
      RequestScan();
      return 1;
    case WM_UI_SELECT_TAB:
      SelectTab(static_cast<uint32_t>(wparam));
      return 0;
    case WM_UI_SETTINGS_TARGET:
      SetDetailsPaneSettings(details_pane_, settings_);
      return 0;
    case WM_UI_ACTIVE_POPUP:
      active_popup_.store(static_cast<WindowHandle>(wparam));
      return 0;
    default:
      return 0;
  }
}

// BeginPaint and EndPaint run even if the bitmap fails to load; without them the area would stay
// invalid and WM_PAINT would keep coming.
void DlgMain::PaintBackground(WindowHandle window) {
  zr::PaintStruct paint;
  const zr::DcHandle dc = zr::BeginPaint(window, &paint);
  const zr::GdiObject bitmap = LoadUiBitmap(module(), kBackgroundBitmap);
  if (dc != 0 && bitmap != 0) {
    zr::Rect client;
    zr::GetClientRect(window, &client);
    const zr::DcHandle memory = zr::CreateCompatibleDC(dc);
    const zr::GdiObject previous = zr::SelectObject(memory, bitmap);
    zr::StretchBlt(dc, 0, 0, client.width(), client.height(), memory, 0, 0, kBackgroundWidth, kBackgroundHeight,
                   zr::kSrcCopy);
    // The bitmap must be out of the memory DC before it can be deleted, so the old object goes
    // back in first.
    zr::SelectObject(memory, previous);
    zr::DeleteDC(memory);
  }
  if (bitmap != 0) {
    zr::DeleteObject(bitmap);
  }
  zr::EndPaint(window, &paint);
}

int64_t DlgMain::ColourStatic(zr::DcHandle dc, WindowHandle control) {
  const int id = zr::GetDlgCtrlID(control);
  if (id == static_cast<int>(kBandTop) || id == static_cast<int>(kBandBottom)) {
    // The system paints with the returned brush after this call, so it is kept in a field and made
    // only once.
    if (band_brush_ == 0) {
      band_brush_ = zr::CreateSolidBrush(zr::Rgb(230, 230, 230));
    }
    zr::SetBkColor(dc, zr::Rgb(230, 230, 230));
    zr::SetBkMode(dc, zr::kOpaque);
    FillStaticBackground(dc, control, band_brush_);
    return static_cast<int64_t>(band_brush_);
  }
  zr::SetTextColor(dc, zr::Rgb(255, 0, 0));
  zr::SetBkMode(dc, zr::kTransparent);
  return static_cast<int64_t>(zr::GetStockObject(zr::kNullBrush));
}

void DlgMain::SelectTab(uint32_t tab) {
  DlgBase* shown = page(tab);
  // An unknown tab changes nothing: the current tab, the pages and the focus stay as they are.
  if (FindNavTab(tab) == nullptr) {
    return;
  }
  current_tab_ = tab;
  if (nav_tabs_ != nullptr) {
    nav_tabs_->set_current_tab(tab);
    nav_tabs_->ShowCurrentPicture();
  }
  for (uint32_t other : {kTabBasic, kTabImaging, kTabAdvanced}) {
    DlgBase* object = page(other);
    if (object != nullptr && object->window() != 0) {
      zr::ShowWindow(object->window(), other == tab ? zr::SW_SHOW : zr::SW_HIDE);
    }
  }
  if (nav_tabs_ != nullptr) {
    // The tab window is made anew at every selection, so it has to be moved to its place in the
    // layout again.
    if (nav_tabs_->window() != 0) {
      zr::DestroyWindow(nav_tabs_->window());
      nav_tabs_->set_window(0);
    }
    nav_tabs_->Create(window());
    zr::Rect w;
    zr::GetWindowRect(window(), &w);
    const MainLayout layout = ComputeMainLayout(w, DialogUnitsOf(window()), right_to_left_);
    zr::SetWindowPos(nav_tabs_->window(), 0, layout.navigation.left, layout.navigation.top,
                     layout.navigation.width(), layout.navigation.height(),
                     zr::SWP_NOZORDER | zr::SWP_NOACTIVATE | zr::SWP_NOREDRAW);
  }
  // Focus comes last, because hiding the old page or destroying the tab window may have taken it
  // away.
  if (shown != nullptr && shown->window() != 0) {
    zr::SetFocus(shown->window());
  }
}

void DlgMain::ClearFrame() {
  // The settings belong to the host, so they are not written once the thread was abandoned.
  if (settings_ == nullptr || abandoned_.load()) {
    return;
  }
  settings_->has_frame = 0;
  settings_->left = settings_->top = settings_->right = settings_->bottom = 0.0;
  settings_->rotation = 1;
}

// Windows not yet made are skipped. The main window comes last, after its six parts.
void DlgMain::SetSevenEnabled(bool enable) {
  for (DlgBase* object : {static_cast<DlgBase*>(basic_), advanced_, details_pane_,
                          static_cast<DlgBase*>(details_bg_), imaging_, static_cast<DlgBase*>(nav_tabs_)}) {
    if (object != nullptr && object->window() != 0) {
      zr::EnableWindow(object->window(), enable);
    }
  }
  zr::EnableWindow(window(), enable);
}

void DlgMain::RequestPreview() {
  // Flag and light faces come before the send, which blocks until the host's procedure returns;
  // the user would otherwise see no reaction meanwhile. The frame is also cleared first, so that
  // the host finds the settings without one.
  request_pending_ = true;
  PaintFace(kScanButton, kScanInactive);
  PaintFace(kPreviewButton, kPreviewInactive);
  ClearFrame();
  SendHost(WM_UI_SCAN_REQUEST, 1, 0);
  SetSevenEnabled(false);
}

// Leaves the frame alone; a caller that wants none calls ClearFrame first.
void DlgMain::RequestScan() {
  request_pending_ = true;
  PaintFace(kScanButton, kScanInactive);
  PaintFace(kPreviewButton, kPreviewInactive);
  SendHost(WM_UI_SCAN_REQUEST, 0, 0);
  SetSevenEnabled(false);
}

void DlgMain::EnableMainWindow(bool enable) {
  SetSevenEnabled(enable);
  // Disabling leaves the pending flag and the active popup untouched; only enabling ends the
  // request and restores the faces, with Preview staying light if PreviewEnabled says no.
  if (enable) {
    request_pending_ = false;
    active_popup_.store(window());
    PaintFace(kScanButton, kScanNormal);
    PaintFace(kPreviewButton, PreviewEnabled() ? kPreviewNormal : kPreviewInactive);
  }
}

void DlgMain::OpenAbout() {
  DlgAbout* about = MakeKept<DlgAbout>(module(), window(), host_);
  // Stored before Create, so about() already returns the object while its window is being made.
  about_.store(about);
  about->Create();
}

void DlgMain::OpenProfiles() { profiles_ = OpenProfilesWindow(module(), window(), binder_, option_); }

void DlgMain::ApplyDefaultSettings() {
  // If the default profile cannot be written, the option and the shown pages stay as they were.
  if (abandoned_.load() || !WriteDefaultProfile(details_pane_, settings_)) {
    return;
  }
  // Any option other than 0 becomes 1, so 3 turns into 1 while 0 stays 0. The host may have given
  // no option at all.
  if (option_ != nullptr && *option_ != 0) {
    *option_ = 1;
  }
  BinderShowDefaultPages(binder_);
}

}  // namespace oramektwain
