/*
 * Drives the settings sheet from the test's thread while the sheet runs on a thread of its own.
 * OpenSession comes first and fills slot_; ShowSheet then starts the thread on that slot and finds
 * sheet_ and page_, where the control helpers look. CloseSheet presses a button and joins the
 * thread for the export's result, and TearDown posts Cancel if a sheet is still open.
 */
#include "sources/tests/sheet_fixture.h"

#include "platform/controls/control_messages.h"
#include "platform/controls/tooltip.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr::sources::testing {

namespace ui = zr::testing::ui;

void SheetTest::OpenSession(const std::u16string& model) {
  Registration source;
  source.model = model;
  source.name = u"B\u00fcro-Scanner";
  ASSERT_GT(Add(source), 0);
  // Add closes the session it opened, so the source is opened again by name to get a slot that
  // stays open.
  slot_ = Store().Init(1, source.name.c_str());
  ASSERT_GT(slot_, 0);
}

void SheetTest::ShowSheet(const std::u16string& caption) {
  const int32_t slot = slot_;
  // The export blocks its thread until the sheet closes, so the test can only go on because the
  // call runs elsewhere.
  thread_ = std::make_unique<zr::testing::UiThread>(
      [slot](WindowHandle owner) { return Store().ShowSettings(slot, owner, 1); });
  sheet_ = ui::WaitForWindow(u"#32770", caption);
  ASSERT_NE(sheet_, 0u) << "no sheet captioned as the bundle says";
  ASSERT_TRUE(ui::WaitIdle(sheet_));
  // The format list is a direct child of the page, so its parent is the page window.
  page_ = GetParent(ui::FindControl(sheet_, 1005));
  ASSERT_NE(page_, 0u);
}

int64_t SheetTest::CloseSheet(uint32_t button) {
  EXPECT_TRUE(ui::Click(ui::FindControl(sheet_, button)));
  // Join waits for the sheet to end, so a button that leaves it open would block the test here.
  return thread_->Join();
}

void SheetTest::TearDown() {
  // A test that stopped early still ends its sheet, so the thread can be joined.
  if (thread_ && sheet_ && IsWindow(sheet_))
    PostMessage(sheet_, WM_COMMAND, IDCANCEL, 0);
}

WindowHandle SheetTest::Control(uint32_t id) const {
  return ui::FindControl(page_, id);
}

std::u16string SheetTest::SelectedFormat() const {
  const WindowHandle list = Control(1005);
  const LResult selected = SendMessage(list, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected.
  if (selected < 0)
    return {};
  char16_t text[128] = {};
  SendMessage(list, CB_GETLBTEXT, static_cast<WParam>(selected), reinterpret_cast<LParam>(text));
  return text;
}

void SheetTest::PickFormat(const std::u16string& text) {
  const WindowHandle list = Control(1005);
  const LResult index =
      SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>(text.c_str()));
  ASSERT_GE(index, 0) << "no format item " << Utf16ToUtf8(text);
  ASSERT_TRUE(ui::PickItem(list, static_cast<int>(index)));
}

void SheetTest::TypeOver(uint32_t edit, std::u16string_view text) {
  const WindowHandle control = Control(edit);
  ASSERT_TRUE(ui::Click(control));
  SendMessage(control, EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Type(control, text));
}

void SheetTest::PasteOver(uint32_t edit, const std::u16string& text) {
  const WindowHandle control = Control(edit);
  SendMessage(control, EM_SETSEL, 0, -1);
  // Replaces the selection in one step, so the field sees a single change rather than one for each
  // key.
  SendMessage(control, EM_REPLACESEL, 1, reinterpret_cast<LParam>(text.c_str()));
}

WindowHandle SheetTest::Balloon() const {
  // Tooltip windows can exist while hidden, so the search goes on from the last one found until
  // one is visible.
  for (WindowHandle tip = FindWindowEx(0, 0, kTooltipsClass, u""); tip != 0;
       tip = FindWindowEx(0, tip, kTooltipsClass, u"")) {
    if (IsWindowVisible(tip))
      return tip;
  }
  return 0;
}

std::u16string SheetTest::BalloonText(WindowHandle balloon) {
  char16_t text[256] = {};
  SendMessage(balloon, WM_GETTEXT, 256, reinterpret_cast<LParam>(text));
  return text;
}

void SheetTest::InstallSettingsModules() const {
  const std::filesystem::path folder = root_.Map(u"C:\\Windows\\twain_32\\ZRTWAIN");
  std::filesystem::create_directories(folder);
  // copy_file throws when the target already exists, so this can run only once per machine root.
  for (const char* module : zr::testing::Steps({ZR_SETTINGS_MODULE_GN, ZR_SETTINGS_MODULE_3}))
    std::filesystem::copy_file(module, folder / std::filesystem::path(module).filename());
}

std::string SheetTest::SettingsModuleLog() const {
  return ReadFile(root_.Map(u"C:\\settings_module.log"));
}

}  // namespace zr::sources::testing
