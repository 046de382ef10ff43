// The self-extractor's two wizard pages: PackageExtractionPage (dialog 108) confirms or chooses
// the target folder; CompletePage (dialog 105) unpacks and starts the package on a worker thread,
// shows how many files are in place and the last one's name (see extraction_progress.h), and
// closes the wizard by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "installer/sfx/extract_mgr.h"
#include "installer/sfx/extraction_progress.h"
#include "installer/wizard/early_wizard.h"
#include "installer/wizard/progress_bar.h"
#include "installer/wizard/strmgr.h"

namespace zr::sfx {

inline constexpr uint32_t WM_EXTRACT_FILE = 0x9000;  // dwData of a file reported by WM_COPYDATA
inline constexpr uint32_t WM_EXTRACT_START = 0x9001;
inline constexpr uint32_t WM_EXTRACT_PROGRESS = 0x9002;  // the worker's progress has news
inline constexpr uint32_t WM_EXTRACT_DONE = 0x466;
inline constexpr uint32_t WM_EXTRACT_NOT_WRITABLE = 0x467;
inline constexpr uint32_t WM_EXTRACT_FAILED = 0x468;  // the payload check or an entry failed

inline constexpr uint32_t kExtractionPage = 108;
inline constexpr uint32_t kCompletePage = 105;

// What the pages share with the program.
struct SfxState {
  EXTRACTMGR* manager = nullptr;
  wizard::STRMGR* strings = nullptr;
  wizard::early::WizardDlg* frame = nullptr;
  GdiObject bold12 = 0;
  GdiObject bold10 = 0;
  GdiObject normal = 0;
  GdiObject header = 0;  // the header picture (PNG 106)
  std::u16string target;
  std::atomic<bool> failed{false};
};

class PackageExtractionPage : public wizard::early::WizardPage {
 public:
  explicit PackageExtractionPage(SfxState* state) : WizardPage(kExtractionPage, 0), state_(state) {}
  ~PackageExtractionPage() override;
  int OnInitDialog() override;
  int64_t OnShowWindow(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnCommand(WindowHandle window, WParam wparam, LParam lparam) override;
  int OnWizardNext() override;
  int OnWizardBack() override { return static_cast<int>(previous_page_id()); }
  int64_t OnCtlColorStatic(DcHandle dc, WindowHandle control) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;

 private:
  SfxState* state_;
  GdiObject white_ = 0;
  bool next_posted_ = false;
};

class CompletePage : public wizard::early::WizardPage {
 public:
  explicit CompletePage(SfxState* state) : WizardPage(kCompletePage, 0), state_(state) {}
  ~CompletePage() override;
  int OnInitDialog() override;
  int OnWizardNext() override;
  int OnWizardBack() override { return static_cast<int>(previous_page_id()); }
  int64_t OnCopyData(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnAppMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnUserMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnCtlColorStatic(DcHandle dc, WindowHandle control) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;

 private:
  void Work();
  void End(bool show_error);
  // Shows the progress when it changed since it was last shown.
  void ShowProgress();

  SfxState* state_;
  wizard::QV_PROCESSBAR bar_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  ExtractionProgress progress_;
  std::u16string prefix_;
  GdiObject white_ = 0;
};

// The timestamp folder name of a local time: year, month, day, hour, minute, second, 14 digits.
std::u16string TimestampFolder();
// The target a typed folder gives: blanks trimmed; with `timestamp`, one trailing backslash off
// and "\<timestamp>" appended.
std::u16string TargetFromTyped(std::u16string typed, bool timestamp, const std::u16string& stamp);

}  // namespace zr::sfx
