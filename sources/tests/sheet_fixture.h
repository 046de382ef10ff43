// A settings sheet shown for a session of a registered source, on a user-interface thread of its
// own, and the test's ways to look at it.
#pragma once

#include <memory>
#include <string>

#include "platform/tests/dialog/ui_thread.h"
#include "sources/tests/profilestore_fixture.h"

namespace zr::sources::testing {

class SheetTest : public StoreTest {
 protected:
  void TearDown() override;
  // Registers a source of `model` and opens a session on it.
  void OpenSession(const std::u16string& model = u"Scanner Model C300 (Net)");
  // Shows the sheet (modal) and waits until its page is idle.
  void ShowSheet(const std::u16string& caption);
  // Clicks OK or Cancel and waits for ZRVQShowSettings to return; its result.
  int64_t CloseSheet(uint32_t button);

  WindowHandle Control(uint32_t id) const;
  std::u16string SelectedFormat() const;
  // Picks the file format item with this text.
  void PickFormat(const std::u16string& text);
  // Replaces the whole text of an edit as a user would: select all, then type.
  void TypeOver(uint32_t edit, std::u16string_view text);
  // Replaces the whole text at once, as a paste does (one change notification).
  void PasteOver(uint32_t edit, const std::u16string& text);
  // The tracked balloon on show, or 0; its text.
  WindowHandle Balloon() const;
  static std::u16string BalloonText(WindowHandle balloon);

  // Puts the driver settings modules built for tests where the page looks for them.
  void InstallSettingsModules() const;
  std::string SettingsModuleLog() const;

  int32_t slot_ = 0;
  WindowHandle sheet_ = 0;
  WindowHandle page_ = 0;
  std::unique_ptr<zr::testing::UiThread> thread_;
};

}  // namespace zr::sources::testing
