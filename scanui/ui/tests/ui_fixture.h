// What the user-interface tests share: a fresh machine root with libacqpanel.so and its English
// bundle installed, the host stand-in, a capability record and a settings record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/window/window_manager.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "testing/host/ui_host.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::testing {

inline constexpr char16_t kModel[] = u"ZDQ-Modèle 5 ✓";

// A capability that offers nothing but names its model.
DeviceCapability TestCapability();
// Settings with a stored frame and a rotation, as a preview would have left them.
ScanConfig SettingsWithFrame();

// The machine's user language (a LANGID) for the next InitializeUI.
void SetUserLanguage(uint16_t language);
// A bundle for `language` made from the English one with string 145 replaced.
void InstallLanguageBundle(std::u16string_view language, std::string_view title_utf8);

// Saves a window's picture under the build tree, for a person to look at.
bool SaveWindowPictureTo(WindowHandle window, const std::string& name);

// The UTF-8 of a window's text.
std::string TextUtf8(WindowHandle window);

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the host with the UI opened; the main window, or 0.
  WindowHandle OpenMain(int32_t option = 0);
  // The top-level window made from a template of the bundle (waits for it).
  static WindowHandle Dialog(uint32_t template_id, uint32_t timeout_ms = 10000);

  std::unique_ptr<FreshMachineRoot> root_;
  std::unique_ptr<host::UiHost> host_;
  DeviceCapability capability_{};
  WindowHandle main_ = 0;
};

}  // namespace zr::testing
