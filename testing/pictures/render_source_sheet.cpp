// Pictures the source store's settings sheet: for each language a fresh machine root whose user
// speaks it, and this program started there (the store picks its resources once per process),
// which registers a source, opens a session on it and shows the sheet as a host does, modal on a
// thread of its own, while it plays the user: the sheet as it opens, then with the balloon that a
// forbidden character pasted into the output name brings.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/base/environment.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/tests/dialog/ui_thread.h"
#include "platform/window/window_manager.h"
#include "sources/tests/profilestore_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pictures/render_options.h"
#include "testing/pictures/window_pictures.h"
#include "testing/run_program/run_program.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace {

namespace fs = std::filesystem;
namespace ui = zr::testing::ui;
using zr::WindowHandle;
using zr::sources::testing::Registration;
using zr::sources::testing::StoreExports;
using zr::testing::pictures::WaitUntil;
using zr::testing::pictures::PictureLanguage;

constexpr uint32_t kFormatList = 1005, kOutputName = 1024;

class Walk {
 public:
  Walk(const fs::path& folder, const PictureLanguage& language) : folder_(folder), language_(language) {}

  bool Run() {
    const StoreExports* store = nullptr;
    try {
      store = &zr::sources::testing::Store();
    } catch (const std::exception& e) {
      Check(false, e.what());
      return false;
    }
    Registration source;
    source.model = u"Scanner Model C300 (Net)";
    source.name = u"B\u00fcro-Scanner";
    const SourceRegistration record = source.Record();
    const int32_t added = store->AddSource(&record, 0);
    if (!Check(added > 0, "the source was not registered"))
      return false;
    store->Terminate(added);
    const int32_t slot = store->Init(1, source.name.c_str());
    if (!Check(slot > 0, "no session on the source"))
      return false;
    {
      zr::testing::UiThread thread(
          [store, slot](WindowHandle owner) { return store->ShowSettings(slot, owner, 1); });
      Sheet();
      // The sheet is cancelled, however far the walk went, so that the thread returns.
      if (sheet_ != 0 && zr::IsWindow(sheet_))
        zr::PostMessage(sheet_, zr::WM_COMMAND, zr::IDCANCEL, 0);
      thread.Join();
    }
    store->Terminate(slot);
    return ok_;
  }

 private:
  void Sheet() {
    // The sheet: the window of this process holding the page's file format list (its caption
    // comes from the resources of the language).
    WaitUntil([&] {
      for (const WindowHandle window : zr::testing::pictures::OwnVisibleWindows()) {
        if (ui::FindControl(window, kFormatList) != 0)
          sheet_ = window;
      }
      return sheet_ != 0;
    });
    if (!Check(sheet_ != 0 && ui::WaitIdle(sheet_), "no settings sheet"))
      return;
    Picture({sheet_}, "settings_sheet");

    // Pasted as one change, the forbidden character is taken out and a balloon says why.
    const WindowHandle name = ui::FindControl(sheet_, kOutputName);
    const std::u16string pasted = u"Scan?Seite";
    zr::SendMessage(name, zr::EM_SETSEL, 0, -1);
    zr::SendMessage(name, zr::EM_REPLACESEL, 1, reinterpret_cast<zr::LParam>(pasted.c_str()));
    WindowHandle balloon = 0;
    if (!Check(WaitUntil([&] { return (balloon = Balloon()) != 0; }) && ui::WaitIdle(sheet_),
               "no balloon over the output name"))
      return;
    Picture({sheet_, balloon}, "settings_sheet_balloon", true);
  }

  static WindowHandle Balloon() {
    for (WindowHandle tip = zr::FindWindowEx(0, 0, zr::kTooltipsClass, u""); tip != 0;
         tip = zr::FindWindowEx(0, tip, zr::kTooltipsClass, u"")) {
      if (zr::IsWindowVisible(tip))
        return tip;
    }
    return 0;
  }

  bool Check(bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "render_source_sheet (%s): %s\n", std::string(language_.code).c_str(), what);
      ok_ = false;
    }
    return condition;
  }

  // `around`: the picture takes in every window whole (the balloon reaches past the sheet).
  void Picture(const std::vector<WindowHandle>& windows, const std::string& name, bool around = false) {
    const fs::path png = folder_ / (name + "-" + std::string(language_.code) + ".png");
    Check(around ? zr::testing::pictures::SavePictureAround(windows, png)
                 : zr::testing::pictures::SavePicture(windows, png),
          name.c_str());
  }

  fs::path folder_;
  const PictureLanguage& language_;
  WindowHandle sheet_ = 0;
  bool ok_ = true;
};

// Lays out a machine root that speaks the language and starts this program there; its exit code.
int Stage(const fs::path& out, const PictureLanguage& language) {
  zr::testing::FreshMachineRoot root;
  if (zr::testing::pictures::SpeakLanguage(language) != 0)
    return 1;
  // The balloon hides after its time, which a scaled clock makes a fraction of a second: the walk
  // keeps real time so that its picture still shows the balloon.
  zr::SetEnvironmentValue("ZR_TIME_SCALE", "1");
  return zr::testing::RunProgram(
             fs::read_symlink("/proc/self/exe").string(),
             {"--stage", "--out", fs::absolute(out).string(), "--language", std::string(language.code)})
                     .exit_code == 0
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return zr::testing::pictures::StagedRendererMain(argc, argv, "pictures the source store's settings sheet",
                                                   Stage,
                                                   [](const fs::path& out, const PictureLanguage& language) {
                                                     return Walk(out / "profilestore", language).Run();
                                                   });
}
