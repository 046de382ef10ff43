// The details pane under the settings pages: the summary of the current settings with the rows
// that changed marked, and the profile buttons (back to the default, save as a profile, the
// profiles window).
#pragma once

#include <cstdint>

#include "scanui/ui/dlg_base.h"
#include "scanui/ui/profile_base.h"
#include "scanui/ui/summary_list.h"

namespace oramektwain {

class DlgDetailsPane : public DlgBase, public DlgProfileBase {
 public:
  DlgDetailsPane(ResourceModule module, int32_t* option, ScanConfig* settings);

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  int64_t Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

  // The current entry from `settings`, a shown profile of the same name with other settings
  // clearing the name and detail (written back into the record), then the summary.
  void ShowCurrentSettings(ScanConfig* settings);
  // The summary again from `settings`, marking the rows that changed.
  void Refresh(ScanConfig* settings);
  void set_settings(ScanConfig* settings) { settings_ = settings; }
  ScanConfig* settings() const { return settings_; }
  const SummaryFlags& changed() const { return changed_; }
  WindowHandle summary_list() const;
  int32_t option_value() const { return option_ != nullptr ? *option_ : 0; }

 private:
  void BackToDefault();
  void SaveAsProfile();

  int32_t* option_;
  ScanConfig* settings_;
  SummaryFlags changed_{};
  SummaryFonts fonts_;
};

// The save-as-profile dialog (template 133), modal, owned by the main window.
class DlgSaveProfile : public DlgBase {
 public:
  DlgSaveProfile(DlgDetailsPane* pane, WindowHandle main);
  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  int64_t Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  // Runs the dialog; its end result.
  int64_t Run();

 private:
  void Finish(bool replace);
  void Close(int64_t result);

  DlgDetailsPane* pane_;
};

}  // namespace oramektwain
