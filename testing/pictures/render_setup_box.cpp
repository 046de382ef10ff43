// Pictures Setup's message box: Setup run from an empty disc folder on a fresh machine root finds
// neither an autorun program nor a setup.ini that allows the system, and says so.
#include <cstdio>
#include <string>
#include <thread>

#include "installer/setup/setup_launcher.h"
#include "platform/dialog/common_dialogs.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pictures/render_options.h"
#include "testing/pictures/window_pictures.h"
#include "testing/ui/ui_driver.h"

namespace {

namespace ui = zr::testing::ui;
using zr::testing::pictures::PictureLanguage;

constexpr char16_t kDisc[] = u"D:\\";

// One language's picture; false with a reason on stderr when it could not be taken.
bool PictureBox(const std::filesystem::path& folder, const PictureLanguage& language) {
  zr::testing::FreshMachineRoot root;
  std::filesystem::create_directories(root.Map(kDisc));
  if (zr::testing::pictures::SpeakLanguage(language) != 0)
    return false;
  std::thread setup([] { zr::setup::RunSetup(kDisc, {}); });
  const zr::WindowHandle box = ui::WaitForWindow(u"#32770", zr::setup::kNotSupportedCaption, zr::testing::pictures::kWindowWaitMs);
  bool ok = box != 0 && ui::WaitIdle(box);
  if (box != 0 && !ok)
    std::fprintf(stderr, "render_setup_box (%s): the box did not settle\n",
                 std::string(language.code).c_str());
  ok = ok && zr::testing::pictures::SavePicture(
                 {box}, folder / ("not_supported-" + std::string(language.code) + ".png"));
  if (box == 0 || !ui::Click(ui::FindControl(box, zr::IDOK))) {
    std::fprintf(stderr, "render_setup_box (%s): no box to answer\n", std::string(language.code).c_str());
    ok = false;
  }
  setup.join();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  zr::testing::pictures::RenderOptions options;
  if (const int code = ParseRenderOptions(argc, argv, "pictures Setup's message box", &options); code >= 0)
    return code;
  bool ok = true;
  for (const PictureLanguage* language : options.languages)
    ok = PictureBox(options.out / "setup", *language) && ok;
  return ok ? 0 : 1;
}
