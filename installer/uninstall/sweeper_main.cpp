/*
 * Carries one run of the uninstaller from the command line to the optional restart. Run fills
 * g_dta in steps that build on each other: choosing languages needs the api and string objects,
 * the string tables need the program folder and the chosen language, and fonts, inventory and skin
 * need the language that came out of that. The scan thread starts last, next to the wizard, which
 * holds Run until it closes. The objects belong to Run and g_dta only points at them, so clean-up
 * stops their users first and leaves no pointer behind.
 */
#include <memory>
#include <string>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/languages.h"
#include "installer/uninstall/links/part_links.h"
#include "installer/uninstall/pages/restart_system_page.h"
#include "installer/uninstall/pages/select_product_page.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_dlg.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

constexpr uint32_t kEnglishTables = 139;
constexpr size_t kLanguageNameChars = 259;
constexpr int kFwNormal = 400;
constexpr int kFwBold = 700;

struct Languages {
  std::u16string install;
  std::u16string ui;
};

// The -il and -l values ("/" counts as "-"; a later one wins; one without a value is ignored).
Languages ReadArguments(const char16_t* command_line) {
  auto arguments = std::make_unique<installer::ARGLIST>();
  const int count = arguments->Split(command_line, u" ,\t");
  DebugLogA("Arguments - %d\n", count);
  Languages languages;
  for (int i = 0; i < count; ++i) {
    std::u16string option = arguments->GetArgStringW(i);
    DebugLogA("  %d, [%s]\n", i, Utf16ToUtf8(option).c_str());
    // Only the first character changes, so "/il" is read as "-il".
    if (!option.empty() && option[0] == u'/')
      option[0] = u'-';
    // The last argument has no value after it. Each other one is tried as an option with its
    // neighbour as the value: in "-il 9 -l 7" the first turn sets install to "9", the second
    // matches nothing, the third sets ui to "7".
    if (i + 1 >= count)
      continue;
    std::u16string value = std::u16string(arguments->GetArgStringW(i + 1)).substr(0, kLanguageNameChars);
    if (EqualsNoCase(option, u"-il"))
      languages.install = std::move(value);
    else if (EqualsNoCase(option, u"-l"))
      languages.ui = std::move(value);
  }
  return languages;
}

// Each language falls back by itself: a name that parses to 0 is replaced by the machine's
// default, whatever the other one gave.
void ChooseLanguages(const Languages& names) {
  uint32_t install = ParseLanguageName(names.install);
  uint32_t ui = ParseLanguageName(names.ui);
  DebugLogA("*** Install Locale from Command line = [%04x]\n", install);
  DebugLogA("*** UI      Locale from Command line = [%04x]\n", ui);
  if (install == 0) {
    const bool xp_or_later = g_dta.api->os_code > installer::QVAPI::kOs2000;
    install = g_dta.strings->GetDefaultLanguage(xp_or_later ? wizard::kLanguageFromNation : wizard::kLanguageFromSystem);
  }
  if (ui == 0)
    ui = g_dta.strings->GetDefaultLanguage(0);
  g_dta.dwLanguageID = PrimaryLanguage(install);
  g_dta.dwUiLanguageID = PrimaryLanguage(ui);
}

void RegisterStringTables() {
  const std::u16string lang_dat = g_dta.program_folder + u"\\lang.dat";
  // With lang.dat every table language comes from that file; without it only the English table in
  // the program's own resources is there.
  if (g_dta.api->FileExists(lang_dat, false)) {
    for (const uint32_t language : kTableLanguages)
      g_dta.strings->AddLanguageFile(0, language, lang_dat.c_str(), wizard::kTableZip);
  } else {
    g_dta.strings->AddLanguageResource(0, kLangEnglish, kEnglishTables, wizard::kTableZip);
  }
  g_dta.strings->SetLanguage(g_dta.dwUiLanguageID);
  // The language in force is read back, so that the fonts, reading direction and inventory follow
  // the tables really used and not the one asked for.
  g_dta.dwUiLanguageID = g_dta.strings->current_language();
  DebugLogA("*** Locale to use For Install: g_dta.dwLanguageID = [%04x]\n", g_dta.dwLanguageID);
  DebugLogA("*** Locale to use for UI     : g_dta.dwUiLanguageID = [%04x]\n", g_dta.dwUiLanguageID);
}

// 96 stands in when there is no screen context or it reports nothing above 0.
int ScreenDpi() {
  const DcHandle screen = GetDC(0);
  if (screen == 0)
    return 96;
  const int dpi = GetDeviceCaps(screen, kLogPixelsX);
  ReleaseDC(0, screen);
  return dpi > 0 ? dpi : 96;
}

// The context lends the wizard strings, font, logo and brush that Run still owns. It is set before
// the frame is made and emptied once the frame is gone, before Run frees them.
void RunWizard() {
  wizard::WizardContext context;
  context.strings = g_dta.strings;
  context.ui_font = g_dta.ui_font;
  context.product_title = g_dta.product_title;
  context.logo = g_dta.logo;
  context.frame_brush = g_dta.frame_brush;
  wizard::SetWizardContext(context);
  auto frame = std::make_unique<wizard::WizardDlg>(0);
  g_dta.frame = frame.get();
  frame->SetLayoutRtl(g_dta.rtl);
  frame->AddPage(new SelectProductPage(), kSelectProductPage);
  frame->AddPage(new RestartSystemPage(), kRestartSystemPage);
  // Without a removal page the wizard runs with the other two.
  if (wizard::WizardPage* removal = MakeCompletePage())
    frame->AddPage(removal, kCompletePage);
  frame->DoModal();
  frame.reset();
  g_dta.frame = nullptr;
  wizard::SetWizardContext({});
}

// Call it only after the wizard has closed, as the frame paints with these. Handles are zeroed, so
// a second call would delete nothing twice.
void FreeSkin() {
  for (GdiObject& object : g_dta.buttons) {
    if (object != 0)
      DeleteObject(object);
    object = 0;
  }
  for (GdiObject* object : {&g_dta.logo, &g_dta.frame_brush}) {
    if (*object != 0)
      DeleteObject(*object);
    *object = 0;
  }
}

int Run(uint64_t instance, const char16_t* command_line) {
  installer::InitDebugLog(u"deployer", 0);
  DebugLogA("deployer - [%s]\n", Utf16ToUtf8(command_line).c_str());
  // Asked before anything is made, so a second copy can leave with nothing to free.
  if (CheckSingleInstance() == 1) {
    DebugLogA("ZrInstaller Ended. C-ya!\n");
    return 0;
  }
  const Languages names = ReadArguments(command_line);

  g_dta.instance = instance;
  auto api = std::make_unique<installer::QVAPI>();
  auto strings = std::make_unique<wizard::STRMGR>(0);
  g_dta.api = api.get();
  g_dta.strings = strings.get();
  g_dta.remover = MakeRemovalClient();
  g_dta.nDPI = ScreenDpi();
  DebugLogA("*** g_dta.nDPI = [%d]\n", g_dta.nDPI);
  ChooseLanguages(names);
  g_dta.program_folder = installer::QVAPI::GetModuleDir();
  RegisterStringTables();

  g_dta.bold_font = strings->CreateFont(g_dta.dwUiLanguageID, 12, kFwBold, 0);
  g_dta.ui_font = strings->CreateFont(g_dta.dwUiLanguageID, 0, kFwNormal, 0);
  strings->SetDefaultFonts(g_dta.ui_font, g_dta.bold_font);
  g_dta.rtl = g_dta.dwUiLanguageID == kLangArabic || g_dta.dwUiLanguageID == kLangHebrew;

  const std::u16string ini_path = g_dta.program_folder + u"\\OraRm.ini";
  // The view is owned here, while g_dta.inventory is filled through the last argument; both
  // pointers are cleared when the view goes.
  std::unique_ptr<InventoryView> inventory =
      MakeInventory(ini_path, g_dta.dwLanguageID, g_dta.dwUiLanguageID, &g_dta.inventory);
  g_dta.inventory_view = inventory.get();
  ReadConfiguration(ini_path);
  AddToAppCompatExclusions();
  GetBitmapResource();
  g_dta.scan_thread = std::thread(PackageScanThread);

  RunWizard();

  // The scan may still run when the wizard was closed early: it is asked to stop, and its records
  // go only after it has.
  if (g_dta.scan_thread.joinable()) {
    inventory->RequestStop();
    g_dta.scan_thread.join();
  }
  g_dta.inventory_view = nullptr;
  inventory.reset();
  g_dta.inventory = nullptr;
  strings->FreeAll();
  g_dta.strings = nullptr;
  strings.reset();
  DeleteRemovalClient(g_dta.remover);
  g_dta.remover = nullptr;
  g_dta.api = nullptr;
  api.reset();
  FreeSkin();

  // Read only after everything is released, since a restart may end this process at any moment.
  if (g_dta.restart)
    RestartWindows();
  DebugLogA("ZrInstaller Ended. C-ya!\n");
  return 0;
}

}  // namespace

int wWinMain(uint64_t instance, uint64_t, const char16_t* command_line, int) {
  try {
    return Run(instance, command_line != nullptr ? command_line : u"");
  } catch (...) {
    // g_dta is global, and destroying a thread object that was never joined would terminate the
    // program, so a scan already started is waited for.
    if (g_dta.scan_thread.joinable())
      g_dta.scan_thread.join();
    return 0;
  }
}

}  // namespace zr::sweeper
