// What the page's buttons and keys open outside it: the folder browser, the driver's own settings
// window and the help.
#include <utility>

#include "platform/dialog/common_dialogs.h"
#include "platform/machine/windows_path.h"
#include "sources/sheet/settings_page.h"
#include "sources/sheet/sheet_resources.h"
#include "sources/store/model_table.h"
#include "sources/store/sessions.h"

namespace zr::sources {
namespace {

constexpr uint32_t kBrowseTitleString = 7000;
constexpr uint32_t kInvalidFolderString = 7017;
constexpr uint32_t BIF_EDITBOX = 0x10;
// A folder the browser hands back must fit a Windows path buffer to be usable as a file-system path.
constexpr size_t kMaxPathUnits = 259;

using OpenSettingsUi = uint64_t (*)(uint64_t page);

// The network models have a settings module of their own; every other model, known or not, has
// the common one.
std::u16string DriverModulePath() {
  const QsSession* session = SessionSlot(Page().slot);
  const ModelRow* row = session && session->in_use ? FindModel(session->model) : nullptr;
  const char16_t* file = row && row->settings_module_class == 2 ? u"ZrSetModGN.dll" : u"ZrSetMod3.dll";
  return KnownFolderPath(KnownFolder::kWindows) + u"\\twain_32\\ZRTWAIN\\" + file;
}

}  // namespace

void BrowseSavePath(WindowHandle page) {
  BrowseInfo info;
  info.owner = page;
  info.title = SheetString(kBrowseTitleString);
  info.flags = BIF_EDITBOX;
  const std::optional<std::u16string> chosen = BrowseForFolder(info);
  if (chosen) {
    if (!chosen->empty() && chosen->size() <= kMaxPathUnits)
      SetDlgItemText(page, kSavePathText, *chosen);
    else
      MessageBox(page, SheetString(kInvalidFolderString), SheetString(kBrowseTitleString), MB_ICONWARNING);
  }
  MarkPageChanged(page);
}

void OpenDriverSettings(WindowHandle page) {
  PageState& state = Page();
  if (state.driver_window != 0 && IsWindow(state.driver_window)) {
    SetForegroundWindow(state.driver_window);
    return;
  }
  // A module still loaded from an earlier window is used again rather than loaded twice.
  if (state.driver_module == nullptr)
    state.driver_module = LoadModule(DriverModulePath());
  if (state.driver_module == nullptr)
    return;
  const auto open = GetModuleFunction<OpenSettingsUi>(state.driver_module, "fnOpenSettingsUI");
  if (open == nullptr) {
    ReleaseDriverModule();
    return;
  }
  state.driver_window = open(page);
}

void ReleaseDriverModule() {
  PageState& state = Page();
  if (state.driver_module != nullptr)
    FreeModule(std::exchange(state.driver_module, nullptr));
  state.driver_window = 0;
}

void ShowPageHelp(WindowHandle page) {
  HtmlHelp(page, u"", HH_INITIALIZE, 0);
  if (HtmlHelp(page, Page().help.user_language + kHelpTopic, HH_DISPLAY_TOPIC, 0) == 0)
    HtmlHelp(page, Page().help.english + kHelpTopic, HH_DISPLAY_TOPIC, 0);
}

}  // namespace zr::sources
