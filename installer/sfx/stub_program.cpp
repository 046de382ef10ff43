// The stub's program: it checks and unpacks the payload its packer appended and starts the
// packaged program, behind a two-page wizard (none when silent).
#include <filesystem>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/sfx/extract_mgr.h"
#include "installer/sfx/languages.h"
#include "installer/sfx/pages.h"
#include "installer/sfx/resreader.h"
#include "installer/sfx/stub_program.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/wizard_context.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::sfx {
namespace {

using namespace zr;
using installer::DebugLogA;

constexpr int kExitCode = 1;
// A run whose program was not started, silent or not: whoever ran the package learns that it did
// not do what it is for.
constexpr int kStartFailedExitCode = 2;
constexpr uint32_t kTablesResource = 107;
constexpr uint32_t kHeaderPicture = 106;
constexpr int kFwBold = 700;
constexpr int kFwNormal = 400;

uint32_t Primary(uint32_t language) {
  return language == sfx::kPortugal ? language : (language & 0xFF);
}

}  // namespace

int RunStub(int argc, char** argv) {
  installer::InitDebugLog(u"selfextract", 1);
  SetProcessIs32Bit(true);
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(Utf8ToUtf16(argv[i]));
  // The arguments are passed on to the packaged program; only their number is logged.
  DebugLogA("selfextract - [%d arguments]\n", static_cast<int>(arguments.size()));
  DebugLogA("Arguments - %d\n", static_cast<int>(arguments.size()));
  uint32_t install_language = 0, ui_language = 0;
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    std::u16string option = arguments[i];
    if (!option.empty() && option[0] == u'/')
      option[0] = u'-';
    if (EqualsNoCase(option, u"-il"))
      install_language = sfx::LanguageByName(arguments[i + 1]);
    else if (EqualsNoCase(option, u"-l"))
      ui_language = sfx::LanguageByName(arguments[i + 1]);
  }

  installer::QVAPI api;
  wizard::STRMGR strings;
  sfx::EXTRACTMGR manager(arguments);

  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    DebugLogA(" g_dta.wszDirRoot [%s]\n", Utf16ToUtf8(ToWindowsPath(self.parent_path())).c_str());
    std::filesystem::current_path(self.parent_path(), error);
  }

  if (install_language == 0)
    install_language = strings.GetDefaultLanguage(sfx::InstallLanguageSource(api.os_code));
  if (ui_language == 0)
    ui_language = strings.GetDefaultLanguage(0);
  install_language = Primary(install_language);
  ui_language = Primary(ui_language);
  DebugLogA("*** Install Locale from Command line = [%04x]\n", install_language);
  DebugLogA("*** UI      Locale from Command line = [%04x]\n", ui_language);
  for (const uint32_t language : sfx::kTableLanguages)
    strings.AddLanguageResource(0, language, kTablesResource, wizard::kTableZip);
  strings.SetLanguage(ui_language);
  ui_language = strings.current_language();
  DebugLogA("*** Locale to use For Install: g_dta.dwLanguageID = [%04x]\n", install_language);
  DebugLogA("*** Locale to use for UI     : g_dta.dwUiLanguageID = [%04x]\n", ui_language);

  sfx::SfxState state;
  state.manager = &manager;
  state.strings = &strings;
  state.bold12 = strings.CreateFont(ui_language, 12, kFwBold, 0);
  state.bold10 = strings.CreateFont(ui_language, 10, kFwBold, 0);
  state.normal = strings.CreateFont(ui_language, 0, kFwNormal, 0);
  strings.SetDefaultFonts(state.normal, state.bold10);

  DebugLogA("GetBitmapResource\n");
  sfx::RESREADER reader;
  // The size is what the package's own zip directory declares, which may be anything: a picture
  // past the bound every resource read whole keeps to is no header picture, and the wizard goes on
  // without one.
  if (const uint32_t size = reader.Read(u"PNG", kHeaderPicture, nullptr, 0); size > kMaxResourceBytes) {
    DebugLogA("GetBitmapResource - the picture declares %u bytes, more than a picture holds\n", size);
  } else if (size > 0) {
    std::vector<uint8_t> png(size);
    if (reader.Read(u"PNG", kHeaderPicture, png.data(), size) == size)
      state.header = wizard::BMPAPI::LoadPngFromMemory(png.data(), png.size());
  }

  if (!manager.has_project()) {
    DebugLogA("No Project file detected...\n");
  } else {
    wizard::WizardContext context;
    context.strings = &strings;
    context.ui_font = state.normal;
    context.logo = state.header;
    wizard::SetWizardContext(context);
    auto frame = std::make_unique<wizard::early::WizardDlg>(0);
    state.frame = frame.get();
    frame->AddPage(new sfx::PackageExtractionPage(&state), sfx::kExtractionPage);
    frame->AddPage(new sfx::CompletePage(&state), sfx::kCompletePage);
    frame->DoModal();
    frame.reset();
    wizard::SetWizardContext({});
  }
  manager.Cleanup();
  if (state.header != 0)
    DeleteObject(state.header);
  strings.FreeAll();
  DebugLogA("SELFEXTRACT  Ended. C-ya!\n");
  return manager.start_failed() ? kStartFailedExitCode : kExitCode;
}

}  // namespace zr::sfx
