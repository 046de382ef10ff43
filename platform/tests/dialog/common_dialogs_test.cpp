#include <gtest/gtest.h>

#include <filesystem>

#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

class CommonDialogs : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root_;
};

TEST_F(CommonDialogs, AMessageBoxIsAModalDialogAnsweredByItsButtons) {
  struct Case {
    uint32_t type;
    uint32_t answer;  // the button clicked, or 0 for Esc
    int expected;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, 0, IDCANCEL},
      {MB_OK | MB_ICONERROR, 0, IDOK},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDYES, IDYES},
  };
  for (const Case& c : cases) {
    testing::UiThread thread([&](WindowHandle owner) {
      return MessageBox(owner, u"Die Verbindung ist unterbrochen.\nErneut versuchen?", u"Scanner \u00e9", c.type);
    });
    const WindowHandle box = ui::WaitForWindow(u"#32770", u"Scanner \u00e9");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(ui::WaitIdle(box));
    EXPECT_EQ(ui::Text(ui::FindControl(box, kMessageBoxTextId)), u"Die Verbindung ist unterbrochen.\nErneut versuchen?");
    if (c.answer)
      EXPECT_TRUE(ui::AnswerBox(u"Scanner \u00e9", c.answer));
    else
      EXPECT_TRUE(ui::Key(box, VK_ESCAPE));
    EXPECT_EQ(thread.Join(), c.expected) << "type " << c.type;
  }
}

TEST_F(CommonDialogs, APropertySheetKeepsARefusedApplyOpen) {
  DialogTemplate page;
  page.style = WS_CHILD | DS_CONTROL;
  page.cx = 180;
  page.cy = 60;
  page.controls = {{1024, kEditClass, u"", 7, 7, 100, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0}};
  int applies = 0;
  LParam seen_param = 0;
  PropertySheetHeader header;
  header.caption = u"Velloq Settings";
  PropertySheetPage one;
  one.dialog = page;
  one.param = 1234;
  one.procedure = [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
    if (message == WM_INITDIALOG)
      seen_param = reinterpret_cast<const PropertySheetPage*>(lparam)->param;
    if (message == WM_COMMAND && LowWord(wparam) == 1024 && HighWord(wparam) == EN_CHANGE)
      SendMessage(GetParent(window), PSM_CHANGED, window, 0);
    if (message == WM_NOTIFY && reinterpret_cast<const NotifyHeader*>(lparam)->code == PSN_APPLY) {
      ++applies;
      const bool blank = GetDlgItemText(window, 1024).empty();
      SetWindowLongPtr(window, DWLP_MSGRESULT, blank ? PSNRET_INVALID_NOCHANGEPAGE : PSNRET_NOERROR);
      return 1;
    }
    return 0;
  };
  header.pages.push_back(one);
  testing::UiThread thread([&](WindowHandle owner) {
    header.owner = owner;
    return PropertySheet(header);
  });
  const WindowHandle sheet = ui::WaitForWindow(u"#32770", u"Velloq Settings");
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(ui::WaitIdle(sheet));
  EXPECT_EQ(seen_param, 1234);
  const WindowHandle apply = ui::FindControl(sheet, kPropertySheetApplyId);
  EXPECT_FALSE(ui::Enabled(apply));
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(applies, 1);
  EXPECT_TRUE(IsWindow(sheet)) << "PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open";
  ASSERT_TRUE(ui::Type(ui::FindControl(sheet, 1024), u"scan"));
  EXPECT_TRUE(ui::Enabled(apply)) << "PSM_CHANGED enables Apply";
  ASSERT_TRUE(ui::Click(apply));
  EXPECT_FALSE(ui::Enabled(apply));
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(thread.Join(), 1);
  EXPECT_EQ(applies, 3);
}

TEST_F(CommonDialogs, TheFolderBrowserReturnsAnExistingFolderOnly) {
  std::filesystem::create_directories(root_.Map(u"C:\\Scans\\B\u00fcro"));
  std::vector<uint32_t> callbacks;
  BrowseInfo info;
  info.title = u"Select save path...";
  info.callback = [&](WindowHandle dialog, uint32_t message, const std::u16string&) {
    callbacks.push_back(message);
    if (message == BFFM_INITIALIZED)
      SendMessage(dialog, BFFM_SETSELECTION, 1, reinterpret_cast<LParam>(u"C:\\Scans"));
    return 0;
  };
  std::optional<std::u16string> chosen;
  testing::UiThread thread([&](WindowHandle owner) {
    info.owner = owner;
    chosen = BrowseForFolder(info);
    return 0;
  });
  const WindowHandle browser = ui::WaitForWindow(u"#32770", u"Browse For Folder");
  ASSERT_NE(browser, 0u);
  ASSERT_TRUE(ui::WaitIdle(browser));
  const WindowHandle path = ui::FindControl(browser, kBrowsePathId);
  EXPECT_EQ(ui::Text(path), u"C:\\Scans") << "the callback chose the start";
  SendMessage(path, EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Type(path, u"C:\\Nowhere"));
  ASSERT_TRUE(ui::Click(ui::FindControl(browser, IDOK)));
  EXPECT_TRUE(IsWindow(browser)) << "a folder that does not exist is not accepted";
  SendMessage(path, EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Type(path, u"C:\\Scans\\B\u00fcro"));
  ASSERT_TRUE(ui::Click(ui::FindControl(browser, IDOK)));
  thread.Join();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, u"C:\\Scans\\B\u00fcro");
  EXPECT_EQ(callbacks.front(), BFFM_INITIALIZED);
}

TEST_F(CommonDialogs, HtmlHelpIsRecordedAndOpensOnlyExistingFiles) {
  root_.WriteFile(u"C:\\Help\\velloq_de.chm", "help");
  const size_t before = HtmlHelpCalls().size();
  EXPECT_EQ(HtmlHelp(0, u"", HH_INITIALIZE, 0), 1u);
  EXPECT_EQ(HtmlHelp(0, u"C:\\Help\\velloq_fr.chm::/103388.html", HH_DISPLAY_TOPIC, 0), 0u);
  const WindowHandle help = HtmlHelp(0, u"C:\\Help\\velloq_de.chm::/103388.html", HH_DISPLAY_TOPIC, 0);
  EXPECT_NE(help, 0u);
  const std::vector<HtmlHelpCall> calls = HtmlHelpCalls();
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls.back().file, u"C:\\Help\\velloq_de.chm::/103388.html");
  EXPECT_EQ(calls.back().command, HH_DISPLAY_TOPIC);
  DestroyWindow(help);
}

}  // namespace
}  // namespace zr
