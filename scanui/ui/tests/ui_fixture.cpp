/*
 * Prepares a machine, its user interface and sample records for the interface tests. SetUp makes
 * the root, installs the UI into it and then binds the host; OpenMain starts that host with the
 * sample settings and waits for the main window. TearDown goes the other way and also fails a test
 * whose windows asked for resources the bundle lacks.
 */
#include "scanui/ui/tests/ui_fixture.h"

#include <cstring>
#include <fstream>

#include "platform/gdi/window_surface.h"
#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {

DeviceCapability TestCapability() {
  DeviceCapability capability{};
  std::u16string_view model = kModel;
  // copy writes no terminator; the zeroed record supplies it, so the field must be longer than the
  // model name.
  model.copy(capability.model, model.size());
  return capability;
}

ScanConfig SettingsWithFrame() {
  ScanConfig settings{};
  settings.original_size = 3;
  settings.duplex = 1;
  settings.has_frame = 1;
  settings.left = 10.5;
  settings.top = 20.25;
  settings.right = 100.0;
  settings.bottom = 150.0;
  settings.rotation = 3;
  return settings;
}

void SetUserLanguage(uint16_t language) {
  // The whole record is read and written back, so the other system values survive.
  SystemInfo info = ReadSystemInfo();
  info.user_language = language;
  ASSERT_EQ(WriteSystemInfo(info), 0u);
}

void InstallLanguageBundle(std::u16string_view language, std::string_view title_utf8) {
  const std::filesystem::path target = MapWindowsPath(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\" +
                                                      std::u16string(language) + u"\\Resource.res");
  std::filesystem::create_directories(target);
  std::filesystem::copy(ZR_UI_BUNDLE, target,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  // Appending keeps the copied strings and puts the new 145 after them.
  std::ofstream strings(target / "strings.txt", std::ios::app);
  strings << "145\t" << title_utf8 << "\n";
}

bool SaveWindowPictureTo(WindowHandle window, const std::string& name) {
  return SaveWindowPicture(window, std::string(ZR_UI_PICTURE_FOLDER) + "/" + name);
}

std::string TextUtf8(WindowHandle window) { return Utf16ToUtf8(ui::Text(window)); }

void UiTest::SetUp() {
  root_ = std::make_unique<FreshMachineRoot>();
  ASSERT_TRUE(host::InstallUi(ZR_ACQPANEL_LIBRARY, ZR_UI_BUNDLE));
  host_ = std::make_unique<host::UiHost>();
  ASSERT_TRUE(host_->bound());
  capability_ = TestCapability();
}

void UiTest::TearDown() {
  // A failed assertion in SetUp can leave the host unmade, and TearDown still runs.
  if (host_) {
    host_->Stop();
  }
  // Whatever the windows asked the shipped bundle for is there.
  const std::vector<std::string> misses = TakeResourceMisses();
  EXPECT_TRUE(misses.empty()) << misses.size() << " resources missing, the first " << misses.front();
  // The host goes before the machine root it was started on.
  host_.reset();
  root_.reset();
}

WindowHandle UiTest::OpenMain(int32_t option) {
  if (!host_->Start(SettingsWithFrame(), &capability_, option)) {
    return 0;
  }
  main_ = Dialog(101);
  if (main_ != 0) {
    ui::WaitIdle(main_);
  }
  return main_;
}

WindowHandle UiTest::Dialog(uint32_t template_id, uint32_t timeout_ms) {
  return ui::WaitForDialog(template_id, timeout_ms);
}

}  // namespace zr::testing
