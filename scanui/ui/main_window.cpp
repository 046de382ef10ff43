// DlgMain: construction, the window's set-up, its thread and its closing.
#include <cstdlib>
#include <string>

#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/debug/test_hold.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/resource/resource_bundle.h"
#include "platform/sysinfo/locale_table.h"
#include "scanui/ui/dlg_about.h"
#include "scanui/ui/dlg_main.h"
#include "scanui/ui/dlg_progress.h"
#include "scanui/ui/host_messages.h"
#include "scanui/ui/library_pin.h"
#include "scanui/ui/nav_windows.h"
#include "scanui/ui/second_half.h"
#include "scanui/ui/ui_log.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_objects.h"
#include "scanui/ui/ui_texts.h"
#include "scanui/ui/windows_release.h"

namespace oramektwain {

namespace {

constexpr uint32_t kCloseWaitMs = 500;
constexpr uint32_t kEndingStepMs = 5;
// How long CloseUI waits at most for the interface thread. A thread held beyond that (by a host
// handler that never returns, say) is abandoned to end on its own rather than hang the host with it.
constexpr uint64_t kThreadEndLimitMs = 5000;
constexpr uint32_t kIconSmall = 0;
constexpr uint32_t kIconBig = 1;

std::u16string Hex(uint32_t value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace

DlgMain::DlgMain(ResourceModule module, WindowHandle host, MainScanParameter* binder, ScanConfig* settings,
                 std::u16string title, int32_t* option, uint32_t first_tab)
    : DlgBase(module),
      binder_(binder),
      host_(host),
      settings_(settings),
      title_(std::move(title)),
      current_tab_(first_tab),
      option_(option) {
  right_to_left_ = zr::GetUserReadingLayoutText() == u"1";
  SetUpDpiAwareness(GetWindowsRelease());
}

void DlgMain::CreateChildDialogs() {
  nav_pane_ = MakeKept<DlgNavPane>(module());
  nav_tabs_ = MakeKept<DlgNavTabs>(module(), current_tab_);
  basic_ = NewBasicPage(module());
  imaging_ = NewImagingPage(module());
  advanced_ = NewAdvancedPage(module());
  details_pane_ = NewDetailsPane(module(), option_, settings_);
  details_bg_ = MakeKept<DlgDetailsPaneBg>(module());
}

DlgBase* DlgMain::page(uint32_t tab) const {
  switch (tab) {
    case kTabBasic:
      return basic_;
    case kTabImaging:
      return imaging_;
    case kTabAdvanced:
      return advanced_;
    default:
      return nullptr;
  }
}

bool DlgMain::Start() {
  building_.store(true);
  thread_ = zr::Thread::Start([this]() -> uint32_t {
    try {
      return UiThreadProc();
    } catch (...) {
      return 0;
    }
  });
  if (!thread_.valid()) {
    building_.store(false);
  }
  return thread_.valid();
}

uint32_t DlgMain::UiThreadProc() {
  thread_id_.store(zr::GetCurrentThreadId());
  const WindowHandle window = zr::CreateDialogParam(module(), kTemplateMain, 0, BoundProcedure(&DlgMain::Procedure), 0);
  building_.store(false);
  if (window == 0) {
    LogUi(u"UiThreadProc() : no main window");
    closed_.store(true);
    SendHost(WM_UI_CLOSED);
    return 0;
  }
  zr::ShowWindow(window, zr::SW_SHOW);
  // The closed flag is not cleared here: CloseUI may already have set it.
  zr::Message message;
  while (!closed_.load() && zr::GetMessage(&message, 0, 0, 0) > 0) {
    if (!PreTranslateKey(message)) {
      const WindowHandle active = zr::GetActiveWindow();
      if (active == 0 || !zr::IsDialogMessage(active, message)) {
        zr::TranslateMessage(message);
        zr::DispatchMessage(message);
      }
    }
  }
  // The window and the windows it owns go with their thread.
  zr::DestroyWindow(window);
  return 0;
}

void DlgMain::EndModalLoops() {
  const uint32_t thread = thread_id_.load();
  if (thread == 0) {
    return;
  }
  zr::EnumThreadWindows(thread, [this](WindowHandle w) {
    if (w != window() && zr::GetParent(w) != 0 && zr::IsWindowVisible(w) && zr::GetClassName(w) == u"#32770" &&
        !zr::IsWindowEnabled(window())) {
      zr::PostMessage(w, zr::WM_CLOSE, 0, 0);
    }
    return true;
  });
  zr::PostThreadMessage(thread, zr::WM_NULL, 0, 0);
}

void DlgMain::WaitForEndingThread() {
  // The window was closed from itself and its thread is on its way out; it may still send to the
  // caller (WM_UI_CLOSED) or have a message box to end. It is waited for, so that as a rule nothing
  // of the interface runs on once CloseUI has returned. From inside a send of that thread it cannot
  // end before this returns, and a thread held beyond the bound is not waited for: Close then
  // abandons it (the library stays loaded for it, and it leaves the host's records alone).
  if (!thread_.valid() || zr::InSendMessage() || zr::GetCurrentThreadId() == thread_id_.load()) {
    return;
  }
  const uint64_t deadline = zr::TickCount64() + kThreadEndLimitMs;
  for (uint32_t waited = kCloseWaitMs; zr::WaitForObject(thread_, 0) != zr::kWaitSignaled; waited += kEndingStepMs) {
    if (zr::TickCount64() >= deadline) {
      return;  // Close abandons the thread
    }
    if (waited >= kCloseWaitMs) {
      EndModalLoops();
      waited = 0;
    }
    zr::PumpPendingMessages();
    zr::WaitForObject(thread_, kEndingStepMs);
  }
}

void DlgMain::Close() {
  const bool was_closed = closed_.load();
  LogUi(u"CloseUI() : isDlgClosed == %d", {static_cast<int32_t>(was_closed)});
  if (!was_closed) {
    DlgBase* preview_object = preview();
    if (preview_object != nullptr && preview_object->window() != 0 && active_popup() == preview_object->window()) {
      ClosePreview(preview_object);
    }
    closed_.store(true);
    if (thread_.valid()) {
      uint32_t result = 0;
      // Called from the host's handler of a message the interface thread is still sending, the
      // thread cannot end before this returns: one wait, then the thread ends on its own. A thread
      // still building its window reads the host's records and sends the host nothing meanwhile: it
      // is waited for without the bound, which starts once it has its window.
      const bool inside_send = zr::InSendMessage();
      uint64_t deadline = zr::TickCount64() + kThreadEndLimitMs;
      do {
        EndModalLoops();
        result = zr::WaitForObject(thread_, kCloseWaitMs);
        LogUi(u"WaitForSingleObject(msgLoopThreadHandle_ == 0x%s", {Hex(result)});
        if (building_.load()) {
          deadline = zr::TickCount64() + kThreadEndLimitMs;
        }
      } while (result != zr::kWaitSignaled &&
               (building_.load() || (!inside_send && zr::TickCount64() < deadline)));
    }
    LogUi(u"CloseUI() : CloseHandle(msgLoopThreadHandle) == %d", {1});
  } else {
    WaitForEndingThread();
  }
  if (thread_.valid() && zr::WaitForObject(thread_, 0) != zr::kWaitSignaled) {
    Abandon();
  }
  const bool destroyed = window() != 0 && zr::DestroyWindow(window());
  LogUi(u"CloseUI() : DestroyWindow() == %d", {static_cast<int32_t>(destroyed)});
}

void DlgMain::Abandon() {
  abandoned_.store(true);
  const bool pinned = PinOwnLibrary();
  LogUi(u"CloseUI() : the interface thread has not ended; library kept == %d", {static_cast<int32_t>(pinned)});
}

zr::LResult DlgMain::SendHost(uint32_t message, WParam wparam, LParam lparam) {
  if (abandoned_.load()) {
    return 0;
  }
  return SendToHost(host_, message, wparam, lparam);
}

int64_t DlgMain::OnInitDialog(uint32_t, WParam, LParam) {
#if defined(ZR_UI_TEST_HOLDS)
  // A test build stops here while ZR_UI_INIT_HOLD names a folder (see test_hold.h), so that a test
  // closes the window while it is being built instead of racing it.
  if (const std::optional<std::string> folder = zr::EnvironmentValue("ZR_UI_INIT_HOLD"); folder && !folder->empty()) {
    zr::HoldForTest(*folder, "OnInitDialog");
  }
#endif
  nav_pane_->Create(window());
  nav_tabs_->Create(window());
  const WindowHandle basic = CreatePageWindow(basic_, window());
  const WindowHandle imaging = CreatePageWindow(imaging_, window());
  const WindowHandle advanced = CreatePageWindow(advanced_, window());
  details_bg_->Create(window());
  const WindowHandle pane = CreatePageWindow(details_pane_, window());
  if (pane != 0) {
    zr::Rect client;
    zr::GetClientRect(pane, &client);
    LayoutDetailsChildren(client.width());
  }
  preview_.store(NewPreview(module(), window()));
  active_popup_.store(window());
  LoadTexts();
  SetUpMainBinder(binder_, module(), basic, imaging, advanced, window());
  InitDetailsSummary(details_pane_, settings_);
  const zr::GdiObject small_icon = zr::LoadPngResource(module(), zr::kRtGroupIcon, 105u);
  const zr::GdiObject big_icon = zr::LoadPngResource(module(), zr::kRtGroupIcon, 106u);
  zr::SendMessage(window(), zr::WM_SETICON, kIconSmall, static_cast<LParam>(small_icon));
  zr::SendMessage(window(), zr::WM_SETICON, kIconBig, static_cast<LParam>(big_icon));
  scan_hovered_ = preview_hovered_ = scan_cues_ = preview_cues_ = false;
  LayoutChildren();
  return 1;
}

void DlgMain::LoadTexts() {
  zr::SetWindowText(window(), title_);
  SetItemString(window(), kTitleText, module(), 145);
}

}  // namespace oramektwain
