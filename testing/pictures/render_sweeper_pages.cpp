// Pictures the uninstaller's wizard through all its pages over a real inventory: for each
// language a fresh machine root gets the maker's printer and another maker's, the scripted engine
// and this program laid out as the uninstaller (its bundle beside it), which then runs the
// uninstaller's start-up on one thread and plays the user on another: the selection page loaded
// and all picked, the Cancel question, the removal page and the restart page the engine asks for.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "installer/uninstall/startup.h"
#include "installer/uninstall/tests/spooler_fixture.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/window/top_window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pictures/render_options.h"
#include "testing/pictures/wizard_walk.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;
using zr::WindowHandle;
using zr::testing::pictures::WaitUntil;
using zr::testing::pictures::PictureLanguage;

constexpr char16_t kFolder[] = u"C:\\Program Files\\Oramek\\Entferner";
constexpr char16_t kTitle[] = u"Uninstall Wizard";
constexpr uint32_t kNext = 12324, kCancel = 2, kPageTitle = 1001, kRestartLater = 1005;

// The engine removes the printer after a while and asks for a restart with the driver's removal.
constexpr char kEngineScript[] = R"(when RMVPRN*
reply 1 0 ""
when RMVDRV*
uninst 0 1
reply 1 0 ""
when *
reply 0 0 ""
)";

std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class Walk : public zr::testing::pictures::WizardWalk {
 public:
  Walk(const fs::path& folder, const PictureLanguage& language)
      : WizardWalk("render_sweeper_pages", folder, language) {}

  bool Run() {
    const std::u16string command_line = u"-l " + std::u16string(language_.name);
    std::thread program([&] { zr::sweeper::wWinMain(0, 0, command_line.c_str(), 1); });
    Pages();
    EndWizard();
    program.join();
    return ok_;
  }

 private:
  void Pages() {
    frame_ = ui::WaitForWindow(u"#32770", kTitle, zr::testing::pictures::kWindowWaitMs);
    if (!Check(frame_ != 0, "no wizard frame"))
      return;
    const WindowHandle next = ui::FindControl(frame_, kNext);
    if (!Check(WaitUntil([&] { return ui::Enabled(ui::FindControl(frame_, kCancel)); }),
               "the inventory did not load"))
      return;
    Picture({frame_}, "select_product");
    WindowHandle header = 0;
    zr::EnumChildWindows(frame_, [&](WindowHandle window) {
      if (zr::GetClassName(window) == u"SysHeader32" &&
          zr::GetClassName(zr::GetParent(window)) != u"SysListView32")
        header = window;
      return header == 0;
    });
    if (!Check(header != 0 && ui::Click(header) && WaitUntil([&] { return ui::Enabled(next); }),
               "nothing picked"))
      return;
    Picture({frame_}, "select_product_picked");

    ui::Click(ui::FindControl(frame_, kCancel));
    if (const WindowHandle box = Box()) {
      Picture({box}, "cancel_question");
      ui::Click(ui::FindControl(box, zr::IDNO));
      ui::WaitForWindowGone(box);
    }
    ui::Click(next);
    if (!Check(WaitForPageTitle(u"Uninstall Completed"), "the removal did not end"))
      return;
    WaitUntil([&] { return ui::Enabled(next); });
    Picture({frame_}, "removal_completed");
    // The engine asked for a restart while it removed the driver: Next leads to the restart page.
    if (!Check(ui::Text(next) == u"&Next >", "the engine's restart request did not reach the removal page"))
      return;
    ui::Click(next);
    if (!Check(WaitForPageTitle(u"Restart Your System"), "no restart page"))
      return;
    Picture({frame_}, "restart_system");
    WindowHandle later = 0;
    zr::EnumChildWindows(frame_, [&](WindowHandle window) {
      if (zr::GetDlgCtrlID(window) == static_cast<int>(kRestartLater) &&
          zr::GetClassName(window) == u"Button")
        later = window;
      return later == 0;
    });
    if (later != 0 && ui::Click(later) && ui::Click(next))
      ui::WaitForWindowGone(frame_, zr::testing::pictures::kWindowWaitMs);
  }

  bool WaitForPageTitle(std::u16string_view text) {
    const bool shown = WaitUntil([&] {
      bool found = false;
      zr::EnumChildWindows(frame_, [&](WindowHandle window) {
        found = zr::GetDlgCtrlID(window) == static_cast<int>(kPageTitle) && zr::IsWindowVisible(window) &&
                ui::Text(window) == text;
        return !found;
      });
      return found;
    });
    return shown && ui::WaitIdle(frame_);
  }
};

// Lays out the machine root and starts this program there as the uninstaller; its exit code.
int Stage(const fs::path& out, const PictureLanguage& language) {
  zr::testing::FreshMachineRoot root;
  if (zr::testing::pictures::SpeakLanguage(language) != 0)
    return 1;
  const fs::path folder = root.Map(kFolder);
  fs::create_directories(folder);
  std::error_code ec;
  fs::copy_file(fs::read_symlink("/proc/self/exe"), folder / "sweeper.exe", ec);
  if (!ec)
    fs::copy(ZR_SWEEPER_BUNDLE, folder / "sweeper.exe.res", fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "render_sweeper_pages: cannot lay out the uninstaller: %s\n", ec.message().c_str());
    return 1;
  }
  root.WriteFile(
      std::u16string(kFolder) + u"\\OraRm.ini",
      Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\nMainTarget=C:\\Program Files\\Oramek\\Entferner\r\n"));
  zr::testing::InstallEnginePeer(kFolder);
  zr::testing::WriteEnginePeerScript(kEngineScript);
  zr::sweeper::testing::AddDriverAndPrinter(u"Oramek LX-4100", u"Oramek", u"B\u00fcro LX", u"USB001");
  zr::sweeper::testing::AddDriverAndPrinter(u"Contoso Laser", u"Contoso", u"Nachbar", u"USB002");

  zr::ProcessOptions options;
  options.host_program = folder / "sweeper.exe";
  options.command_line = u"sweeper.exe";
  options.arguments = {u"--stage", u"--out", zr::Utf8ToUtf16(fs::absolute(out).string()), u"--language",
                       zr::Utf8ToUtf16(std::string(language.code))};
  // The uninstaller gives the engine it starts four seconds of its clock to open its pipe, and
  // tries no other way. An instrumented engine started on a machine busy with other builds is
  // often not even scheduled that soon: the removal then runs without an engine and is never
  // asked for the restart. So the uninstaller's clock runs five times slower than real time,
  // which widens that window to twenty real seconds (and its short pauses with it).
  options.environment = {{"ZR_TIME_SCALE", "5"}};
  zr::Process process;
  if (zr::Process::Start(options, &process) != 0) {
    std::fprintf(stderr, "render_sweeper_pages: cannot start the staged uninstaller\n");
    return 1;
  }
  // Each step of the walk has its own bound; this one only ends a run that hangs outright.
  if (!zr::testing::WaitForExit(process, std::chrono::minutes(10))) {
    process.Terminate(1);
    std::fprintf(stderr, "render_sweeper_pages: the staged uninstaller did not end\n");
    return 1;
  }
  return static_cast<int>(process.ExitCode());
}

}  // namespace

int main(int argc, char** argv) {
  return zr::testing::pictures::StagedRendererMain(
      argc, argv, "pictures the uninstaller's wizard on each of its pages", Stage,
      [](const fs::path& out, const PictureLanguage& language) {
        return Walk(out / "sweeper", language).Run();
      });
}
