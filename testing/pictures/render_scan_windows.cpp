// Pictures every window of the scan settings interface: acqpanel installed with its bundle on a
// fresh machine root, opened by the host stand-in for a device's offers, and walked through as a
// user would.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/environment.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/window_surface.h"
#include "platform/image/image.h"
#include "platform/loader/module_loader.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/profiles/include/acqpanel_store.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/host/ui_host.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pictures/render_options.h"
#include "testing/pictures/window_pictures.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;
using zr::WindowHandle;
using zr::testing::pictures::OwnVisibleWindows;
using zr::testing::pictures::PictureLanguage;
using zr::testing::pictures::SavePicture;

// The devices' capability lists and their schema, as a host keeps them on the machine: one device
// that offers every setting, and a small one whose settings are mostly not there.
constexpr char16_t kCapabilityList[] = u"C:\\ProgramData\\Ger\u00e4t\\capabilities.xml";
constexpr char16_t kRestrictedList[] = u"C:\\ProgramData\\Ger\u00e4t\\restricted.xml";
constexpr char16_t kCapabilitySchema[] = u"C:\\ProgramData\\Ger\u00e4t\\capabilities.xsd";
constexpr char16_t kImage[] = u"C:\\Users\\Public\\Documents\\Vorschau é.bmp";

// Template ids of the windows and the controls the walk presses.
constexpr uint32_t kMain = 101, kAbout = 106, kDetails = 126, kPreview = 129, kProgress = 130,
                   kProfiles = 131, kProfileEdit = 132, kProfileSave = 133, kBox = 134, kTabs = 123;
constexpr uint32_t kTabImaging = 1010, kTabAdvanced = 1013, kLogo = 1006;
constexpr uint32_t kSaveButton = 1019, kProfilesButton = 1020, kAddButton = 1063, kCloseProfiles = 1092;
constexpr uint32_t kCancel = 1098, kOk = 1099, kContinue = 1077, kPreviewClose = 1061;

// The offers of a real device, read from a capability list through acqpanel's own exports; the
// list owns the record and is closed with this object (before the library goes with the host).
class OfferedCapability {
 public:
  OfferedCapability(const zr::host::UiHost& host, const char16_t* list) : module_(host.module()) {
    using ListOpen = int32_t (*)(const char16_t*, const char16_t*, XmlScnHandle*);
    using ListRead = int32_t (*)(XmlScnHandle, DeviceCapability**);
    const auto open = zr::GetModuleFunction<ListOpen>(module_, "XMLSCNLST_Open");
    const auto read = zr::GetModuleFunction<ListRead>(module_, "XMLSCNLST_Read");
    if (open != nullptr && read != nullptr && open(list, kCapabilitySchema, &list_) == XMLSCN_OK)
      read(list_, &offered_);
    if (offered_ == nullptr)
      std::fprintf(stderr,
                   "render_scan_windows: the capability list cannot be read, the device offers nothing\n");
    else
      std::u16string_view(zr::testing::kModel).copy(offered_->model, std::size(offered_->model) - 1);
  }
  ~OfferedCapability() {
    using ListClose = int32_t (*)(XmlScnHandle);
    if (const auto close = zr::GetModuleFunction<ListClose>(module_, "XMLSCNLST_Close"); close && list_)
      close(list_);
  }
  OfferedCapability(const OfferedCapability&) = delete;
  OfferedCapability& operator=(const OfferedCapability&) = delete;

  DeviceCapability* get() { return offered_ != nullptr ? offered_ : &fallback_; }

 private:
  zr::ModuleHandle module_;
  XmlScnHandle list_ = nullptr;
  DeviceCapability* offered_ = nullptr;
  DeviceCapability fallback_ = zr::testing::TestCapability();
};

// The settings shown: a value for every setting (each code as the code tables number it), the
// host's output option set, and a scan frame.
ScanConfig PicturedSettings() {
  ScanConfig settings = zr::testing::SettingsWithFrame();
  settings.original_size = 3;         // A4
  settings.original_orientation = 1;  // portrait, short edge first
  settings.duplex = 5;                // two-sided as a calendar, which leaves the output option open
  settings.exposure_level = 16;       // 0
  settings.original_image = 2;        // text and photo
  settings.resolution = 4;            // 300 dpi
  settings.color_selection = 1;       // full colour
  settings.prevent_bleed_through = 1;
  settings.sending_size = 4;  // A4
  settings.contrast = 4;      // 0
  settings.reverse_image = 1;
  return settings;
}
constexpr int32_t kPicturedOption = 1;

struct HostStop {
  zr::host::UiHost& host;
  ~HostStop() { host.Stop(); }
};

class Walk {
 public:
  Walk(const fs::path& folder, const PictureLanguage& language) : folder_(folder), language_(language) {}

  bool ok() const { return ok_; }

  // The main window with its panes on each tab, the details pane, the save and profile dialogs,
  // the about box, two message boxes and the progress window.
  void MainWindows() {
    zr::host::UiHost host;
    OfferedCapability capability(host, kCapabilityList);
    const HostStop stop{host};  // the interface goes before the record it shows
    if (!OpenMain(host, capability))
      return;
    PictureOfAll("main_window_basic");
    Press(kTabs, kTabImaging);
    PictureOfAll("main_window_imaging");
    Press(kTabs, kTabAdvanced);
    PictureOfAll("main_window_advanced");
    if (const WindowHandle details = Wait(kDetails))
      Picture({details}, "details_pane");

    Press(kDetails, kSaveButton);
    if (const WindowHandle save = Wait(kProfileSave)) {
      Picture({save}, "profile_save");
      Press(kProfileSave, kCancel);
    }
    Press(kDetails, kProfilesButton);
    if (const WindowHandle profiles = Wait(kProfiles)) {
      Picture({profiles}, "profiles");
      Press(kProfiles, kAddButton);
      if (const WindowHandle edit = Wait(kProfileEdit)) {
        Picture({edit}, "profile_edit");
        Press(kProfileEdit, kCancel);
      }
      Press(kProfiles, kCloseProfiles);
    }
    Press(kMain, kLogo);
    if (const WindowHandle about = Wait(kAbout)) {
      Picture({about}, "about_box");
      zr::PostMessage(about, zr::WM_CLOSE, 0, 0);
      ui::WaitForWindowGone(about);
    }
    host.Run([&] { host.ui().ShowScanInterruptionUI(0); });
    if (const WindowHandle box = Wait(kBox)) {
      Picture({box}, "message_box_paused");
      Press(kBox, kContinue);
    }
    host.Run([&] { host.ui().ShowErrorMessage(7); });
    if (const WindowHandle box = Wait(kBox)) {
      Picture({box}, "message_box_connection");
      Press(kBox, kOk);
    }
    host.Run([&] { host.ui().ShowScanProgress(); });
    if (const WindowHandle progress = Wait(kProgress)) {
      Picture({progress}, "progress");
      host.Run([&] { host.ui().CloseScanProgress(); });
    }
  }

  // The main window for a device that offers few settings: what it lacks is greyed.
  void RestrictedMainWindow() {
    zr::host::UiHost host;
    OfferedCapability capability(host, kRestrictedList);
    const HostStop stop{host};  // the interface goes before the record it shows
    if (OpenMain(host, capability))
      PictureOfAll("main_window_restricted");
  }

  // A preview on its own with a page of colour ramps.
  void PreviewWindow(const zr::testing::FreshMachineRoot& root) {
    zr::Image page;
    page.width = 850;
    page.height = 1100;
    page.bgra.resize(static_cast<size_t>(page.width) * page.height * 4);
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        uint8_t* p = page.pixel(x, y);
        p[0] = static_cast<uint8_t>(x * 255 / page.width);
        p[1] = static_cast<uint8_t>(y * 255 / page.height);
        p[2] = static_cast<uint8_t>(((x / 50 + y / 50) % 2) ? 0xE0 : 0x60);
        p[3] = 0xFF;
      }
    }
    const fs::path file = root.Map(kImage);
    fs::create_directories(file.parent_path());
    if (!Check(zr::WriteBmpFile(file.string(), page, 24), "the preview's page was not written"))
      return;
    zr::host::UiHost host;
    OfferedCapability capability(host, kCapabilityList);
    const HostStop stop{host};  // the interface goes before the record it shows
    if (!Check(host.bound() && host.Start(PicturedSettings(), capability.get(), kPicturedOption, false),
               "the interface did not start"))
      return;
    host.Run([&] { host.ui().ShowPreviewImage(kImage); });
    if (const WindowHandle preview = Wait(kPreview)) {
      Picture({preview}, "preview");
      Press(kPreview, kPreviewClose);
    }
  }

 private:
  // Opens the interface for a device; true once the main window and its details pane show (the
  // pane comes up after the main window: the first picture waits until it shows).
  bool OpenMain(zr::host::UiHost& host, OfferedCapability& capability) {
    if (!Check(host.bound() && host.Start(PicturedSettings(), capability.get(), kPicturedOption),
               "the interface did not open"))
      return false;
    if (Wait(kMain) == 0)
      return false;
    const WindowHandle details_pane = Wait(kDetails);
    return Check(details_pane != 0 && zr::testing::WaitUntil([&] { return zr::IsWindowVisible(details_pane); }),
                 "the details pane did not show");
  }

  bool Check(bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "render_scan_windows (%s): %s\n", std::string(language_.code).c_str(), what);
      ok_ = false;
    }
    return condition;
  }

  WindowHandle Wait(uint32_t template_id) {
    const WindowHandle window = ui::WaitForDialog(template_id, zr::testing::pictures::kWindowWaitMs);
    if (Check(window != 0, ("no window from template " + std::to_string(template_id)).c_str()))
      ui::WaitIdle(window);
    return window;
  }

  void Press(uint32_t template_id, uint32_t control) {
    const WindowHandle window = ui::WaitForDialog(template_id, zr::testing::pictures::kWindowWaitMs);
    const WindowHandle button = window != 0 ? ui::FindControl(window, control) : 0;
    if (!Check(button != 0,
               ("no control " + std::to_string(control) + " of " + std::to_string(template_id)).c_str()))
      return;
    // A press that opens a modal dialog may keep its window busy past the click's own wait; what
    // the press brings is waited for by the next step.
    ui::Click(button);
    if (zr::IsWindow(window))
      ui::WaitIdle(window);
  }

  void Picture(const std::vector<WindowHandle>& windows, const std::string& name) {
    Check(SavePicture(windows, folder_ / (name + "-" + std::string(language_.code) + ".png")), name.c_str());
  }

  // The main window with every pane over it.
  void PictureOfAll(const std::string& name) {
    const WindowHandle main = Wait(kMain);
    std::vector<WindowHandle> windows = {main};
    for (WindowHandle window : OwnVisibleWindows()) {
      if (window != main && zr::DialogTemplateId(window) != 0)
        windows.push_back(window);
    }
    for (WindowHandle window : windows)
      ui::WaitIdle(window);
    Picture(windows, name);
  }

  fs::path folder_;
  const PictureLanguage& language_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  zr::testing::pictures::RenderOptions options;
  if (const int code =
          ParseRenderOptions(argc, argv, "pictures every window of the scan settings interface", &options);
      code >= 0)
    return code;
  // Nothing here waits out a time: the walk goes on as each window comes. A scaled clock would only
  // run the progress bar's animation and the interface's timers many times as often, which costs
  // most of the walk's processor time.
  zr::SetEnvironmentValue("ZR_TIME_SCALE", "1");
  bool ok = true;
  for (const PictureLanguage* language : options.languages) {
    zr::testing::FreshMachineRoot root;
    if (zr::testing::pictures::SpeakLanguage(*language) != 0 ||
        !zr::host::InstallUi(ZR_ACQPANEL_LIBRARY, ZR_UI_BUNDLE)) {
      std::fprintf(stderr, "render_scan_windows: the interface cannot be installed\n");
      return 1;
    }
    std::error_code ec;
    fs::create_directories(root.Map(kCapabilityList).parent_path(), ec);
    fs::copy_file(ZR_CAPABILITY_LIST, root.Map(kCapabilityList), ec);
    fs::copy_file(ZR_RESTRICTED_CAPABILITY_LIST, root.Map(kRestrictedList), ec);
    fs::copy_file(ZR_CAPABILITY_SCHEMA, root.Map(kCapabilitySchema), ec);
    Walk walk(options.out / "scanui", *language);
    walk.MainWindows();
    walk.RestrictedMainWindow();
    walk.PreviewWindow(root);
    ok = ok && walk.ok();
  }
  return ok ? 0 : 1;
}
