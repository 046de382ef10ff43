// The calls the main window and the exports make into the settings pages, the details pane, the
// binder, the profiles window and the preview. Every object made here is kept for the life of
// the module, so a window never reaches a freed object.
#include "scanui/ui/second_half.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/dialog/dialog_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/details_pane.h"
#include "scanui/ui/main_scan_parameter.h"
#include "scanui/ui/message_box.h"
#include "scanui/ui/preview_window.h"
#include "scanui/ui/profile_paths.h"
#include "scanui/ui/profiles_window.h"
#include "scanui/ui/settings_pages.h"
#include "scanui/ui/ui_language.h"
#include "scanui/ui/ui_log.h"
#include "scanui/ui/ui_messages.h"

namespace oramektwain {
namespace {

// What the module keeps: every object made here, in making order.
struct Kept {
  // Guards both vectors, as objects may be added from different threads.
  std::mutex mutex;
  std::vector<std::unique_ptr<MainScanParameter>> binders;
  std::vector<std::unique_ptr<DlgBase>> windows;
};

// The local static is initialised once even when several threads call at the same time. The object
// is never deleted, so no destructor runs for it at exit.
Kept& kept() {
  static Kept* objects = new Kept();  // outlives every thread that may still reach an object
  return *objects;
}

template <typename T>
T* Keep(std::unique_ptr<T> object) {
  // Taken before the move, which leaves the unique_ptr empty. The address stays valid when a
  // vector grows, because only the owning pointers move, not the objects.
  T* raw = object.get();
  // The lock covers only the insertion; the object was built before the call, so its constructor
  // does not run under the lock.
  std::lock_guard lock(kept().mutex);
  if constexpr (std::is_same_v<T, MainScanParameter>) {
    kept().binders.push_back(std::move(object));
  } else {
    kept().windows.push_back(std::move(object));
  }
  return raw;
}

// A preview object as the main window and the exports hold it.
class PreviewHolder : public DlgBase {
 public:
  // The holder exists before there is any preview; the DlgPreview itself is made on the first
  // Show.
  PreviewHolder(ResourceModule module, WindowHandle main) : DlgBase(module), main_(main) {}
  int64_t OnInitDialog(uint32_t, WParam, LParam) override { return 1; }
  void LoadTexts() override {}

  void Show(std::u16string_view path, WindowHandle host, ScanConfig* settings) {
    std::lock_guard lock(mutex_);
    // Only the first call uses host and settings. Later calls reuse the same preview with the
    // context it was given then and pass on just the new path, so the settings record must live as
    // long as the preview.
    if (preview_ == nullptr) {
      PreviewContext context;
      context.module = module_;
      context.host = host;
      context.main = main_;
      context.settings = settings;
      context.message_box = [module = module_](WindowHandle owner, int32_t code) -> int64_t {
        // Turns the box's result into the answer the preview expects: the first choice becomes
        // IDYES, and any other outcome becomes IDNO.
        return OpenOwnedMessageBox(module, owner, code) == kBoxFirstChoice ? zr::IDYES : zr::IDNO;
      };
      context.log = [](std::u16string_view line) { LogUi(line); };
      preview_ = std::make_unique<DlgPreview>(std::move(context));
    }
    preview_->Show(path);
    // Copies the preview's window into the holder, so code that knows only the DlgBase sees the
    // real window. Close sets it back to 0.
    set_window(preview_->window());
  }
  void Close() {
    std::lock_guard lock(mutex_);
    if (preview_ != nullptr) {
      // The preview object is kept after closing, so the next Show uses it again instead of making
      // a new one.
      preview_->Close();
    }
    set_window(0);
  }

 private:
  WindowHandle main_;
  std::mutex mutex_;
  std::unique_ptr<DlgPreview> preview_;
};


}  // namespace

// ---- Binder ------------------------------------------------------------------------------------

MainScanParameter* NewMainScanParameter(const DeviceCapability* capability, ScanConfig* settings, int32_t* option) {
  // A null option is let through, because the binder's option methods test for it themselves.
  if (capability == nullptr || settings == nullptr) {
    return nullptr;
  }
  return Keep(std::make_unique<MainScanParameter>(capability, settings, option));
}

void SetUpMainBinder(MainScanParameter* binder, ResourceModule module, WindowHandle basic, WindowHandle imaging,
                     WindowHandle advanced, WindowHandle owner) {
  if (binder == nullptr) {
    return;
  }
  // The order matters: the label texts are loaded from the module and sent to the page windows, so
  // both must be set before FillAll. ShowAll comes last because it selects among the items FillAll
  // has added.
  binder->SetResourceModule(module);
  binder->SetWindows(owner, basic, imaging, advanced);
  // Captures the module by value, since the notice is called long after this function has
  // returned.
  binder->SetRefusalNotice(
      [module](WindowHandle box_owner) { OpenOwnedMessageBox(module, box_owner, ids::kRefusedSettingMessage); });
  binder->LoadBitmaps();
  binder->FillAll();
  binder->ShowAll();
}

void BinderOnCommand(MainScanParameter* binder, uint16_t control_id) {
  if (binder != nullptr) {
    binder->OnCommand(control_id);
  }
}

void BinderShowAll(MainScanParameter* binder) {
  if (binder != nullptr) {
    binder->ShowAll();
  }
}

// Refreshes the same settings as BinderShowAll, but selects the original size after duplex and
// orientation instead of first.
void BinderShowDefaultPages(MainScanParameter* binder) {
  if (binder == nullptr) {
    return;
  }
  binder->ShowBasicPage();
  binder->ShowImagingPage();
  binder->ShowReverseImage();
  binder->ShowPreventBleedThrough();
}

// ---- Pages and details pane ----------------------------------------------------------------------

DlgBase* NewBasicPage(ResourceModule module) {
  // Naming DlgBase makes the new page convert to the base pointer that the windows list holds and
  // that the caller gets back.
  return Keep<DlgBase>(std::make_unique<SettingsPage>(SettingsPage::Kind::kBasic, module));
}
DlgBase* NewImagingPage(ResourceModule module) {
  return Keep<DlgBase>(std::make_unique<SettingsPage>(SettingsPage::Kind::kImaging, module));
}
DlgBase* NewAdvancedPage(ResourceModule module) {
  return Keep<DlgBase>(std::make_unique<SettingsPage>(SettingsPage::Kind::kAdvanced, module));
}

DlgBase* NewDetailsPane(ResourceModule module, int32_t* option, ScanConfig* settings) {
  auto pane = std::make_unique<DlgDetailsPane>(module, option, settings);
  // The folder is set while the pane is still local, before anyone else can reach it.
  pane->SetUserFolder(GetUserDataFolder());
  return Keep<DlgBase>(std::move(pane));
}

// Works out from the object's real type how its window is made: a settings page picks its template
// by kind, a details pane uses its own template. A null page or another type gives 0.
WindowHandle CreatePageWindow(DlgBase* page, WindowHandle owner) {
  if (page == nullptr) {
    return 0;
  }
  page->set_owner(owner);
  if (auto* settings_page = dynamic_cast<SettingsPage*>(page)) {
    const SettingsPage::Kind kind = settings_page->kind();
    const uint32_t id = kind == SettingsPage::Kind::kBasic     ? kTemplateBasic
                        : kind == SettingsPage::Kind::kImaging ? kTemplateImaging
                                                               : kTemplateAdvanced;
    return settings_page->Create(owner, id);
  }
  if (auto* pane = dynamic_cast<DlgDetailsPane*>(page)) {
    // The dialog procedure keeps the raw pane pointer. That holds up because the pane came from
    // Keep and is not freed while messages can still arrive.
    return zr::CreateDialogParam(pane->module(), kTemplateDetailsPane, owner,
                                 [pane](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
                                   return pane->Handle(w, m, wp, lp);
                                 },
                                 0);
  }
  return 0;
}

void InitDetailsSummary(DlgBase* details_pane, const ScanConfig* settings) {
  auto* pane = dynamic_cast<DlgDetailsPane*>(details_pane);
  if (pane == nullptr) {
    return;
  }
  const WindowHandle list = pane->summary_list();
  // Rows are added only once the columns are in. The current settings are shown in either case.
  if (InsertSummaryColumns(pane->module(), list)) {
    InsertSummaryRows(pane->module(), list);
  }
  pane->ShowCurrentSettings(const_cast<ScanConfig*>(settings));
}

void RefreshDetailsPane(DlgBase* details_pane, ScanConfig* settings) {
  if (auto* pane = dynamic_cast<DlgDetailsPane*>(details_pane)) {
    pane->Refresh(settings);
  }
}

void SetDetailsPaneSettings(DlgBase* details_pane, ScanConfig* settings) {
  if (auto* pane = dynamic_cast<DlgDetailsPane*>(details_pane)) {
    pane->set_settings(settings);
  }
}

// Takes the first entry the pane shows and writes it into settings. When it returns false,
// settings has not been changed; that covers a missing pane, a null record and an empty list.
bool WriteDefaultProfile(DlgBase* details_pane, ScanConfig* settings) {
  auto* pane = dynamic_cast<DlgDetailsPane*>(details_pane);
  if (pane == nullptr || settings == nullptr || pane->shown_entries().empty()) {
    return false;
  }
  ProfileEntryToScanConfig(pane->shown_entries().front(), settings);
  return true;
}

// ---- Profiles and preview ------------------------------------------------------------------------

DlgBase* OpenProfilesWindow(ResourceModule module, WindowHandle owner, MainScanParameter* main_binder,
                            int32_t* option) {
  if (main_binder == nullptr) {
    return nullptr;
  }
  // Hands over the main binder's own settings pointer, not a copy, so changes made through the
  // profiles window reach the record the main window uses.
  auto profiles = std::make_unique<DlgProfiles>(module, owner, main_binder->settings(), main_binder->capability(),
                                                option);
  profiles->SetUserFolder(GetUserDataFolder());
  // The window is kept before it is started, so its thread never runs on an object that nobody
  // owns.
  DlgProfiles* raw = static_cast<DlgProfiles*>(Keep<DlgBase>(std::move(profiles)));
  // The result of Start is not passed on: the caller gets the object even if its window could not
  // be made. A null return means only that there was no main binder.
  raw->Start();
  return raw;
}

DlgBase* NewPreview(ResourceModule module, WindowHandle main_window) {
  return Keep<DlgBase>(std::make_unique<PreviewHolder>(module, main_window));
}

void ShowPreview(DlgBase* preview, std::u16string_view image_path, WindowHandle host_window, ScanConfig* settings) {
  // The cast gives null for a null pointer as well as for an object of another type, so both are
  // ignored. ClosePreview works the same way.
  if (auto* holder = dynamic_cast<PreviewHolder*>(preview)) {
    holder->Show(image_path, host_window, settings);
  }
}

void ClosePreview(DlgBase* preview) {
  if (auto* holder = dynamic_cast<PreviewHolder*>(preview)) {
    holder->Close();
  }
}

}  // namespace oramektwain
