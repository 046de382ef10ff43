// A driver settings module: fnOpenSettingsUI opens a modeless window owned by the caller's page.
// Its "Apply" button tells the page that the colour mode may have changed (WM_ACTIVATE with
// WA_ACTIVE); closing it tells the page so too, and then that the module may be released
// (WM_USER+110, posted, since the page unloads this module when it gets it).
//
// Every load, open and unload is appended to "C:\settings_module.log" on the machine root, one
// line each: "<event> <module name>".
#include <fstream>
#include <string>

#include "platform/dialog/dialog_manager.h"
#include "platform/machine/windows_path.h"

namespace {

constexpr uint32_t kApplyButton = 100;
constexpr uint32_t kReleaseModule = zr::WM_USER + 110;

void Record(const char* event) {
  const std::filesystem::path log = zr::MapWindowsPath(u"C:\\settings_module.log");
  if (log.empty())
    return;
  std::ofstream out(log, std::ios::app);
  out << event << ' ' << ZR_SETTINGS_MODULE_NAME << '\n';
}

__attribute__((constructor)) void Loaded() {
  Record("load");
}

__attribute__((destructor)) void Unloaded() {
  Record("unload");
}

zr::DialogTemplate SettingsWindow() {
  zr::DialogTemplate window;
  window.style = zr::WS_POPUP | zr::WS_CAPTION | zr::WS_SYSMENU | zr::WS_VISIBLE;
  window.cx = 160;
  window.cy = 60;
  window.caption = u"Driver Settings (" ZR_SETTINGS_MODULE_NAME ")";
  window.controls = {
      {kApplyButton, u"Button", u"Apply", 10, 38, 50, 14, zr::WS_VISIBLE | zr::WS_TABSTOP, 0},
      {zr::IDOK, u"Button", u"Close", 100, 38, 50, 14, zr::WS_VISIBLE | zr::WS_TABSTOP, 0},
  };
  return window;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint64_t fnOpenSettingsUI(uint64_t page) {
  try {
    Record("open");
    auto procedure = [page](zr::WindowHandle window, uint32_t message, zr::WParam wparam,
                            zr::LParam) -> int64_t {
      if (message != zr::WM_COMMAND)
        return 0;
      const uint32_t id = zr::LowWord(wparam);
      if (id == kApplyButton) {
        zr::SendMessage(page, zr::WM_ACTIVATE, zr::WA_ACTIVE, 0);
        return 1;
      }
      if (id == zr::IDOK || id == zr::IDCANCEL) {
        zr::SendMessage(page, zr::WM_ACTIVATE, zr::WA_ACTIVE, 0);
        zr::DestroyWindow(window);
        zr::PostMessage(page, kReleaseModule, 0, 0);
        return 1;
      }
      return 0;
    };
    return zr::CreateDialogIndirectParam(SettingsWindow(), page, procedure, 0);
  } catch (...) {
    return 0;
  }
}
