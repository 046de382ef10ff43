// The profiles window: the stored profiles of the current source, on a thread of its own, with
// the add, edit, delete and apply actions. Its add dialog changes the main window's settings
// record itself; its edit dialog works on a record of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "scanui/ui/dlg_base.h"
#include "scanui/ui/profile_base.h"
#include "scanui/ui/profile_scan_parameter.h"
#include "scanui/ui/summary_list.h"
#include "scanui/ui/window_thread.h"

namespace oramektwain {

class DlgProfiles : public DlgBase, public DlgProfileBase {
 public:
  // `settings` and `capability` are the main binder's; `option` the host's option value.
  DlgProfiles(ResourceModule module, WindowHandle main, ScanConfig* settings, const DeviceCapability* capability,
              int32_t* option);
  ~DlgProfiles() override;

  // Starts the window's thread (ProfilesThreadProc); returns once the window exists (or failed).
  bool Start();
  // Waits for the thread to end, handling messages sent to the calling thread meanwhile.
  void Wait();

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  int64_t Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

  int32_t selected() const { return selected_; }
  bool finished() const { return thread_.finished(); }
  ScanConfig* main_settings() const { return settings_; }
  ProfileScanParameter& binder() { return *binder_; }
  // After an add or edit dialog changed the list: the list read again and shown, `row` selected
  // (-1: the last).
  void ShowListAgain(int32_t row);
  void DeleteSelected();

 private:
  void ThreadProc();
  void OnNotify(LParam lparam);
  void Apply();
  void CloseWindow();
  void OpenEditor(bool edit);

  WindowHandle main_;
  ScanConfig* settings_;
  int32_t* option_;
  std::unique_ptr<ProfileScanParameter> binder_;
  std::atomic<bool> quit_{false};
  int32_t selected_ = 0;
  SummaryFonts fonts_;
  WindowThread thread_;  // last: its end is waited for before the rest goes
};

// The add and edit dialog (template 132), modal, owned by the profiles window.
class DlgProfileEditor : public DlgBase {
 public:
  DlgProfileEditor(DlgProfiles* profiles, bool edit);
  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  int64_t Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  int64_t Run();

 private:
  void OnOk();
  void Add();
  void Replace(bool delete_edited_first);

  DlgProfiles* profiles_;
  bool edit_;
  ScanConfig own_{};  // the edit dialog's record
  ScanConfig* record_ = nullptr;
  ProfileEntry edited_;
};

}  // namespace oramektwain
