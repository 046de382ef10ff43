// Pictures the self-extractor's wizard on each of its pages: for each language a fresh machine
// root gets a package whose stub is this program, which, started as that package, runs the
// self-extractor on one thread and plays the user on another: the extraction page with its
// folder, the Cancel question, and the completion page while the packaged program still runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "installer/sfx/stub_program.h"
#include "installer/sfx/tests/package_fixture.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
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

constexpr char16_t kTarget[] = u"C:\\Extract\\Gr\u00fc\u00dfe";
constexpr uint32_t kNext = 12324, kCancel = 2, kFolderEdit = 1008, kPlaceholder = 1023;

// The packaged program: it says it started and runs until the completion page is pictured (a
// minute at most).
constexpr char kWaitingProgram[] =
    "#!/bin/sh\n"
    ": > started\n"
    "for i in $(seq 1200); do [ -e pictured ] && exit 0; sleep 0.05; done\n";

class Walk : public zr::testing::pictures::WizardWalk {
 public:
  Walk(const fs::path& folder, const PictureLanguage& language)
      : WizardWalk("render_sfx_pages", folder, language) {}

  bool Run() {
    // Asked for the language by name; a language whose table the package does not carry shows
    // the English texts.
    std::string name = zr::Utf16ToUtf8(language_.name);
    std::string program_name = "selfextract", option = "-l";
    char* argv[] = {program_name.data(), option.data(), name.data(), nullptr};
    std::thread program([&] { zr::sfx::RunStub(3, argv); });
    Pages();
    std::ofstream(zr::MapWindowsPath(std::u16string(kTarget) + u"\\pictured")) << "";
    // The wizard closes by itself once the packaged program has ended.
    if (frame_ != 0)
      ui::WaitForWindowGone(frame_, zr::testing::pictures::kWindowWaitMs);
    EndWizard();
    program.join();
    return ok_;
  }

 private:
  void Pages() {
    // The frame: the window with the pages' placeholder (its title comes from the language's table).
    WaitUntil([&] {
      for (const WindowHandle window : zr::testing::pictures::OwnVisibleWindows()) {
        if (ui::FindControl(window, kPlaceholder) != 0)
          frame_ = window;
      }
      return frame_ != 0;
    });
    if (!Check(frame_ != 0, "no wizard frame"))
      return;
    WindowHandle edit = 0;
    if (!Check(WaitUntil([&] { return (edit = ui::FindControl(frame_, kFolderEdit)) != 0; }),
               "no extraction page"))
      return;
    Picture({frame_}, "package_extraction");

    ui::Click(ui::FindControl(frame_, kCancel));
    if (const WindowHandle box = Box()) {
      Picture({box}, "cancel_question");
      ui::Click(ui::FindControl(box, zr::IDNO));
      ui::WaitForWindowGone(box);
    }
    const WindowHandle next = ui::FindControl(frame_, kNext);
    ui::Click(next);
    const fs::path started = zr::MapWindowsPath(std::u16string(kTarget) + u"\\started");
    if (!Check(
            WaitUntil([&] { return fs::exists(started) && ui::Enabled(next) && !zr::IsWindowVisible(edit); }),
            "the package did not start"))
      return;
    Picture({frame_}, "extraction_complete");
  }
};

// Packs this program as the stub of a package on a fresh machine root and runs the package; its
// exit code.
int Stage(const fs::path& out, const PictureLanguage& language) {
  zr::sfx::testing::PackageRoot root;
  if (zr::testing::pictures::SpeakLanguage(language) != 0)
    return 1;
  const fs::path block = root.root().path() / "payload.zip";
  zr::sfx::testing::MakeZip(block, {{"readme.txt", "Hallo"}, {"wait.sh", kWaitingProgram, true}});
  zr::testing::sfxpack::Package package;
  package.stub = fs::read_symlink("/proc/self/exe");
  package.output = root.root().Map(u"C:\\Downloads\\paket.exe");
  package.project = zr::sfx::testing::Utf16Project(
      u"[Runtime]\r\nSilent=0\r\nExtractPath=" + std::u16string(kTarget) +
      u"\r\nLaunchEXE=1\r\nWaitForEXE=1\r\nExecute=" + std::u16string(kTarget) + u"\\wait.sh\r\n");
  package.blocks = {block};
  if (const std::string error = zr::testing::sfxpack::Pack(package); !error.empty()) {
    std::fprintf(stderr, "render_sfx_pages: cannot pack: %s\n", error.c_str());
    return 1;
  }
  return zr::testing::RunProgram(package.output.string(), {"--stage", "--out", fs::absolute(out).string(),
                                                           "--language", std::string(language.code)})
                     .exit_code == 0
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return zr::testing::pictures::StagedRendererMain(
      argc, argv, "pictures the self-extractor's wizard on each of its pages", Stage,
      [](const fs::path& out, const PictureLanguage& language) {
        return Walk(out / "selfextract", language).Run();
      });
}
