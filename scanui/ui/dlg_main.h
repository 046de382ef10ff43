// DlgMain: the scan settings window. OpenUI makes the object and its child objects on the host's
// thread; UiThreadProc makes the window (template 101) and runs its message loop on a thread of
// its own; CloseUI (host thread) ends that thread through the closed flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/gdi/gdi_types.h"
#include "platform/sync/sync.h"
#include "platform/window/window_types.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

inline constexpr uint32_t kWmMenuChar = 0x0120;

class MainScanParameter;
class DlgNavTabs;
class DlgNavPane;
class DlgDetailsPaneBg;
class DlgProgress;
class DlgAbout;

// Colours of the two owner-drawn buttons.
inline constexpr zr::ColorRef kScanNormal = zr::Rgb(57, 181, 74);
inline constexpr zr::ColorRef kScanPressed = zr::Rgb(0, 84, 0);
inline constexpr zr::ColorRef kScanHover = zr::Rgb(32, 135, 51);
inline constexpr zr::ColorRef kScanInactive = zr::Rgb(121, 247, 155);
inline constexpr zr::ColorRef kPreviewNormal = zr::Rgb(80, 80, 80);
inline constexpr zr::ColorRef kPreviewPressed = zr::Rgb(40, 40, 40);
inline constexpr zr::ColorRef kPreviewHover = zr::Rgb(60, 60, 60);
inline constexpr zr::ColorRef kPreviewInactive = zr::Rgb(200, 200, 200);

// Controls of the main window.
inline constexpr uint32_t kScanButton = 1059;
inline constexpr uint32_t kPreviewButton = 1058;
inline constexpr uint32_t kLogoButton = 1006;
inline constexpr uint32_t kTitleText = 1007;
inline constexpr uint32_t kBandTop = 1003;
inline constexpr uint32_t kBandBottom = 1016;
inline constexpr uint32_t kStopBasic = 1008;
inline constexpr uint32_t kStopImaging = 1009;
inline constexpr uint32_t kStopAdvanced = 1010;

class DlgMain : public DlgBase {
 public:
  // Runs on the caller's thread: the DPI set-up of that thread included.
  DlgMain(ResourceModule module, WindowHandle host, MainScanParameter* binder, ScanConfig* settings,
          std::u16string title, int32_t* option, uint32_t first_tab);

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;

  // The child window objects (pane, tabs, pages, details pane and its background).
  void CreateChildDialogs();
  // Starts UiThreadProc. False when no thread could be had.
  bool Start();
  // CloseUI's steps; returns when the interface thread has ended, or when it had to give up waiting
  // for it (see Abandon).
  void Close();
  // The window exists and was not closed.
  bool IsOpen() const { return !closed_.load() && window() != 0; }

  void SelectTab(uint32_t tab);
  void RequestPreview();
  void RequestScan();
  void EnableMainWindow(bool enable);
  void OpenAbout();
  void OpenProfiles();
  void ApplyDefaultSettings();
  void LayoutChildren();
  void LayoutDetailsChildren(int32_t width);

  WindowHandle host_window() const { return host_; }
  ScanConfig* settings() const { return settings_; }
  WindowHandle active_popup() const { return active_popup_.load(); }
  uint32_t current_tab() const { return current_tab_; }
  bool right_to_left() const { return right_to_left_; }
  uint32_t thread_id() const { return thread_id_.load(); }
  DlgBase* preview() const { return preview_.load(); }
  DlgProgress* progress() const { return progress_.load(); }
  void set_progress(DlgProgress* progress) { progress_.store(progress); }
  DlgBase* details_pane() const { return details_pane_; }
  DlgNavTabs* nav_tabs() const { return nav_tabs_; }
  DlgNavPane* nav_pane() const { return nav_pane_; }
  DlgDetailsPaneBg* details_background() const { return details_bg_; }
  DlgBase* page(uint32_t tab) const;
  DlgAbout* about() const { return about_.load(); }

 private:
  uint32_t UiThreadProc();
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  // True when the key was handled here and must not reach the dialog's own key handling.
  bool PreTranslateKey(const zr::Message& message);
  void DrawTabFocus();
  bool ActivateFocused();
  void ShowAccelerators();
  void EndModalLoops();
  void WaitForEndingThread();
  // CloseUI returns while the interface thread still runs: the library stays loaded for it, and
  // from now on it leaves the host's records and window alone, which the host may free or reuse.
  void Abandon();
  // A message to the host window; nothing once the thread was abandoned.
  zr::LResult SendHost(uint32_t message, WParam wparam = 0, LParam lparam = 0);
  void PaintBackground(WindowHandle window);
  int64_t DrawItem(const void* item);
  void PaintFace(uint32_t control, zr::ColorRef colour);
  zr::ColorRef ScanColour(bool pressed) const;
  zr::ColorRef PreviewColour(bool pressed) const;
  void TrackHover();
  int64_t ColourStatic(zr::DcHandle dc, WindowHandle control);
  int64_t MenuChar(WParam wparam);
  void SetSevenEnabled(bool enable);
  bool PreviewEnabled() const;
  // No frame and rotation 1 in the settings: what a scan from this window sends.
  void ClearFrame();

  MainScanParameter* binder_;
  WindowHandle host_;
  ScanConfig* settings_;
  zr::Thread thread_;
  std::atomic<uint32_t> thread_id_{0};
  std::atomic<bool> closed_{false};
  // From Start until the interface thread's CreateDialogParam has returned (WM_INITDIALOG done).
  std::atomic<bool> building_{false};
  // Set on the host's thread while the interface thread is held (in a send to the host, or beyond
  // the wait's bound); read by the interface thread before it touches anything of the host's.
  std::atomic<bool> abandoned_{false};
  DlgNavTabs* nav_tabs_ = nullptr;
  DlgNavPane* nav_pane_ = nullptr;
  DlgBase* basic_ = nullptr;
  DlgBase* imaging_ = nullptr;
  DlgBase* advanced_ = nullptr;
  DlgDetailsPaneBg* details_bg_ = nullptr;
  DlgBase* details_pane_ = nullptr;
  std::atomic<DlgBase*> preview_{nullptr};
  std::atomic<DlgProgress*> progress_{nullptr};
  DlgBase* profiles_ = nullptr;
  std::atomic<DlgAbout*> about_{nullptr};
  std::u16string title_;
  uint32_t current_tab_;
  std::atomic<WindowHandle> active_popup_{0};
  // A request went to the host and the window waits to be enabled: the faces stay light.
  bool request_pending_ = false;
  bool scan_hovered_ = false;
  bool preview_hovered_ = false;
  bool scan_cues_ = false;
  bool preview_cues_ = false;
  zr::Rect tab_focus_rect_;
  WindowHandle tab_focus_control_ = 0;
  int32_t* option_;
  bool right_to_left_ = false;
  zr::GdiObject band_brush_ = 0;
};

}  // namespace oramektwain
