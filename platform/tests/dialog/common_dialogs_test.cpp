/*
 * Drives the modal dialogs as a user would: message box, property sheet and folder browser. A
 * modal call returns only when its dialog closes, so it runs on a UI thread while the test finds
 * the window by its caption, waits until it is idle, clicks and types, and collects the result
 * with Join. Headers, counters and logs live on the test's stack and are shared with that thread,
 * so they must outlive it and are read after an idle wait, a finished click or the join. The help
 * test needs no second thread.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/control_messages.h"
#include "platform/controls/tab_control.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/gdi/window_surface.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

class CommonDialogs : public ::testing::Test {
 protected:
  // The job of a thread showing the sheet modally, owned by the thread's window.
  static std::function<int64_t(WindowHandle)> ShowSheet(PropertySheetHeader* header) {
    // The owner window exists only once the thread runs, so it is filled in here. The header is
    // held by pointer and has to stay alive until the thread is joined.
    return [header](WindowHandle owner) {
      header->owner = owner;
      return PropertySheet(*header);
    };
  }
  // The sheet once it waits for input; 0 when none came.
  static WindowHandle WaitForSheet(const PropertySheetHeader& header) {
    // #32770 is the window class shared by dialogs, so the caption is what picks out this sheet.
    const WindowHandle sheet = ui::WaitForWindow(u"#32770", header.caption);
    return sheet != 0 && ui::WaitIdle(sheet) ? sheet : 0;
  }

  testing::FreshMachineRoot root_;
};

TEST_F(CommonDialogs, AMessageBoxIsAModalDialogAnsweredByItsButtons) {
  struct Case {
    uint32_t type;
    uint32_t answer;  // the button clicked, or 0 for Esc
    int expected;
  };
  // With Esc, a box that has a Cancel button answers IDCANCEL, and a box with OK alone answers
  // IDOK. In the last row the second button is the default, yet the click on Yes must give IDYES.
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, 0, IDCANCEL},
      {MB_OK | MB_ICONERROR, 0, IDOK},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDYES, IDYES},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    testing::UiThread thread([&](WindowHandle owner) {
      return MessageBox(owner, u"Die Verbindung ist unterbrochen.\nErneut versuchen?", u"Scanner \u00e9", c.type);
    });
    const WindowHandle box = ui::WaitForWindow(u"#32770", u"Scanner \u00e9");
    ASSERT_NE(box, 0u);
    // Wait until the box is idle, or the text and the keys could come before its controls are
    // ready.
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
  // The field starts blank, which is what makes the first OK below fail.
  page.controls = {{1024, kEditClass, u"", 7, 7, 100, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0}};
  int applies = 0;
  LParam seen_param = 0;
  PropertySheetHeader header;
  header.caption = u"Velloq Settings";
  PropertySheetPage one;
  one.dialog = page;
  one.param = 1234;
  // The page reports each edit to the sheet with PSM_CHANGED and refuses to apply while its field
  // is blank. On WM_INITDIALOG lparam points to the page's own PropertySheetPage, from which param
  // is read back.
  one.procedure = [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
    if (message == WM_INITDIALOG)
      seen_param = reinterpret_cast<const PropertySheetPage*>(lparam)->param;
    if (message == WM_COMMAND && LowWord(wparam) == 1024 && HighWord(wparam) == EN_CHANGE)
      SendMessage(GetParent(window), PSM_CHANGED, window, 0);
    if (message == WM_NOTIFY && reinterpret_cast<const NotifyHeader*>(lparam)->code == PSN_APPLY) {
      ++applies;
      const bool blank = GetDlgItemText(window, 1024).empty();
      // The verdict travels in DWLP_MSGRESULT. The 1 returned afterwards says that the message was
      // handled and is not the answer itself.
      SetWindowLongPtr(window, DWLP_MSGRESULT, blank ? PSNRET_INVALID_NOCHANGEPAGE : PSNRET_NOERROR);
      return 1;
    }
    return 0;
  };
  // push_back copies the page, so its fields and procedure have to be set before this line.
  header.pages.push_back(one);
  testing::UiThread thread(ShowSheet(&header));
  const WindowHandle sheet = WaitForSheet(header);
  ASSERT_NE(sheet, 0u);
  EXPECT_EQ(seen_param, 1234);
  const WindowHandle apply = ui::FindControl(sheet, kPropertySheetApplyId);
  // Nothing has changed yet, so there is nothing to apply.
  EXPECT_FALSE(ui::Enabled(apply));
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(applies, 1);
  EXPECT_TRUE(IsWindow(sheet)) << "PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open";
  ASSERT_TRUE(ui::Type(ui::FindControl(sheet, 1024), u"scan"));
  EXPECT_TRUE(ui::Enabled(apply)) << "PSM_CHANGED enables Apply";
  ASSERT_TRUE(ui::Click(apply));
  // An accepted apply turns the button off again until the next change.
  EXPECT_FALSE(ui::Enabled(apply));
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(thread.Join(), 1);
  // The three are OK on the blank field, which was refused, then Apply with the text typed, then
  // the OK that closed the sheet.
  EXPECT_EQ(applies, 3);
}

// The sheet's tab strip names every page by its title (the page's caption when it has none), and
// the shown page lies in the strip's frame, under the row of tabs.
TEST_F(CommonDialogs, APropertySheetShowsATabForEachPageWithItsTitle) {
  DialogTemplate page;
  page.style = WS_CHILD | DS_CONTROL;
  page.caption = u"Erweitert";
  page.cx = 180;
  page.cy = 60;
  page.controls = {{1024, kEditClass, u"", 7, 7, 100, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0}};
  PropertySheetHeader header;
  header.caption = u"Velloq Settings";
  // The second title is empty, so that tab has to fall back to the template's caption, Erweitert.
  for (const char16_t* title : zr::testing::Steps({u"Allgemein \u00fc", u""})) {
    PropertySheetPage entry;
    entry.dialog = page;
    entry.title = title;
    entry.procedure = [](WindowHandle, uint32_t, WParam, LParam) -> int64_t { return 0; };
    header.pages.push_back(entry);
  }
  testing::UiThread thread(ShowSheet(&header));
  const WindowHandle sheet = WaitForSheet(header);
  ASSERT_NE(sheet, 0u);
  const WindowHandle tabs = ui::FindControl(sheet, kPropertySheetTabId);
  ASSERT_NE(tabs, 0u);
  EXPECT_EQ(GetClassName(tabs), kTabControlClass);
  ASSERT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
  const std::u16string expected[] = {u"Allgemein \u00fc", u"Erweitert"};
  for (int i = 0; i < 2; ++i) {
    char16_t text[64] = {};
    TabItem item;
    item.mask = TCIF_TEXT;
    // The strip writes the title into the caller's buffer, so text_max must match the 64
    // characters reserved above.
    item.text = text;
    item.text_max = 64;
    ASSERT_EQ(SendMessage(tabs, TCM_GETITEMW, i, reinterpret_cast<LParam>(&item)), 1);
    EXPECT_EQ(std::u16string(text), expected[i]);
  }

  // The first tab's title is drawn: darker pixels than the face inside its rectangle.
  Rect tab;
  // This rectangle is relative to the tab strip and not to the sheet or the screen.
  ASSERT_EQ(SendMessage(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LParam>(&tab)), 1);
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(CaptureWindowPicture(sheet, &width, &height, &bgra));
  Rect strip, sheet_rect, edit_rect;
  GetWindowRect(tabs, &strip);
  GetWindowRect(sheet, &sheet_rect);
  int dark = 0;
  // Window positions are in screen coordinates and the picture starts at the sheet's corner. With
  // the sheet at 100, the strip at 120 and the tab at 2, the scan starts at 20 + 2 = 22.
  for (int y = strip.top - sheet_rect.top + tab.top; y < strip.top - sheet_rect.top + tab.bottom; ++y) {
    for (int x = strip.left - sheet_rect.left + tab.left; x < strip.left - sheet_rect.left + tab.right; ++x) {
      const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      // All three colour channels must be below 0x60, so a pixel that is merely coloured or light
      // does not count.
      dark += p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 10) << "the title is drawn in the tab";
  GetWindowRect(ui::FindControl(sheet, 1024), &edit_rect);
  EXPECT_GT(edit_rect.top, strip.top + tab.bottom) << "the page lies under the row of tabs";
  EXPECT_LT(edit_rect.bottom, strip.bottom);
  // Posted, not sent, so the test does not wait inside the sheet's handling of the message; Join
  // then gives 0 for a cancelled sheet.
  PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(thread.Join(), 0);
}

// A click on another tab leaves the page shown (which may keep the sheet on itself, here while its
// field is blank) and shows the tab's page, made the first time; OK applies every page made.
TEST_F(CommonDialogs, ClickingATabShowsItsPageUnlessTheShownPageKeepsIt) {
  // The fields have different ids, so a search through the whole sheet tells which page it found.
  // A static array can be used in the procedure without being captured.
  static constexpr uint32_t kFields[] = {1024, 2048};
  std::vector<std::u16string> heard;
  PropertySheetHeader header;
  header.caption = u"Velloq Einstellungen";
  for (int i = 0; i < 2; ++i) {
    DialogTemplate page;
    page.style = WS_CHILD | DS_CONTROL;
    page.cx = 180;
    page.cy = static_cast<int16_t>(60 + 20 * i);
    page.controls = {{kFields[i], kEditClass, u"", 7, 7, 100, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0}};
    PropertySheetPage entry;
    entry.dialog = page;
    entry.title = i == 0 ? u"Allgemein" : u"Qualit\u00e4t";
    const std::u16string name = i == 0 ? u"A" : u"B";
    // name and i are captured by value because they end with each turn of the loop, while the
    // procedure runs later. heard is shared by both pages, which records the order between them.
    entry.procedure = [&heard, name, i](WindowHandle window, uint32_t message, WParam, LParam lparam) -> int64_t {
      if (message != WM_NOTIFY)
        return 0;
      const uint32_t code = reinterpret_cast<const NotifyHeader*>(lparam)->code;
      // Other notifications give no text and are passed over, so heard lists just shown, left and
      // applied.
      const char16_t* what = code == PSN_SETACTIVE ? u" shown" : code == PSN_KILLACTIVE ? u" left" : code == PSN_APPLY ? u" applied" : nullptr;
      if (!what)
        return 0;
      heard.push_back(name + what);
      // The second page is not left while its field is blank.
      if (code == PSN_KILLACTIVE && i == 1 && GetDlgItemText(window, kFields[i]).empty())
        SetWindowLongPtr(window, DWLP_MSGRESULT, 1);
      return 1;
    };
    header.pages.push_back(entry);
  }
  testing::UiThread thread(ShowSheet(&header));
  const WindowHandle sheet = WaitForSheet(header);
  ASSERT_NE(sheet, 0u);
  const WindowHandle tabs = ui::FindControl(sheet, kPropertySheetTabId);
  EXPECT_EQ(ui::FindControl(sheet, kFields[1]), 0u) << "a page is made when first shown";

  struct Step {
    int tab;                    // clicked
    const char16_t* typed;      // into the second page's field first, or nothing
    int shown;                  // the page on show afterwards
    std::vector<std::u16string> heard;
  };
  // The steps build on each other. The sheet starts on page A; the first click makes page B, whose
  // blank field then refuses the second click, so tab 1 stays selected. Typing x lets the third
  // click through to A. The last click hits the tab already shown and must send nothing.
  const Step steps[] = {
      {1, nullptr, 1, {u"A left", u"B shown"}},
      {0, nullptr, 1, {u"B left"}},  // kept: its field is blank
      {0, u"x", 0, {u"B left", u"A shown"}},
      {1, nullptr, 1, {u"A left", u"B shown"}},
      {1, nullptr, 1, {}},  // the tab already selected
  };
  for (const Step& step : zr::testing::Rows(steps)) {
    SCOPED_TRACE(step.tab);
    if (step.typed) {
      ASSERT_TRUE(ui::Type(ui::FindControl(sheet, kFields[1]), step.typed));
    }
    // Cleared after the typing, so what follows comes from the click alone.
    heard.clear();
    ASSERT_TRUE(ui::ClickTab(tabs, step.tab));
    EXPECT_EQ(heard, step.heard);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), step.shown);
    for (int i = 0; i < 2; ++i) {
      const WindowHandle field = ui::FindControl(sheet, kFields[i]);
      // A page not made yet has no field, and then counts as not visible.
      const WindowHandle page = field ? GetParent(field) : 0;
      EXPECT_EQ(page != 0 && ui::Visible(page), i == step.shown) << "page " << i;
      if (i == step.shown) {
        EXPECT_EQ(static_cast<WindowHandle>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)), page);
      }
    }
  }
  heard.clear();
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(thread.Join(), 1);
  // The shown page B is asked to leave first, which gives it the chance to refuse, and then both
  // pages apply in page order.
  EXPECT_EQ(heard, (std::vector<std::u16string>{u"B left", u"A applied", u"B applied"}));
}

TEST_F(CommonDialogs, TheFolderBrowserReturnsAnExistingFolderOnly) {
  std::filesystem::create_directories(root_.Map(u"C:\\Scans\\B\u00fcro"));
  std::vector<uint32_t> callbacks;
  BrowseInfo info;
  info.title = u"Select save path...";
  info.callback = [&](WindowHandle dialog, uint32_t message, const std::u16string&) {
    callbacks.push_back(message);
    // The 1 in wparam says that lparam is a path string. The dialog has its controls by this
    // message, so the start folder can be set.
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
  // Select the whole text first so that typing replaces C:\Scans instead of adding to it.
  SendMessage(path, EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Type(path, u"C:\\Nowhere"));
  ASSERT_TRUE(ui::Click(ui::FindControl(browser, IDOK)));
  EXPECT_TRUE(IsWindow(browser)) << "a folder that does not exist is not accepted";
  SendMessage(path, EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Type(path, u"C:\\Scans\\B\u00fcro"));
  ASSERT_TRUE(ui::Click(ui::FindControl(browser, IDOK)));
  // chosen is written by the UI thread, so it may be read only after the join.
  thread.Join();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, u"C:\\Scans\\B\u00fcro");
  EXPECT_EQ(callbacks.front(), BFFM_INITIALIZED);
}

TEST_F(CommonDialogs, HtmlHelpIsRecordedAndOpensOnlyExistingFiles) {
  root_.WriteFile(u"C:\\Help\\velloq_de.chm", "help");
  // The log of calls may already hold entries, so the test counts from its present size.
  const size_t before = HtmlHelpCalls().size();
  EXPECT_EQ(HtmlHelp(0, u"", HH_INITIALIZE, 0), 1u);
  // The part before ::/ is the help file and the rest is the topic. No French file was written, so
  // this returns 0, but the call is still recorded and belongs to the three counted below.
  EXPECT_EQ(HtmlHelp(0, u"C:\\Help\\velloq_fr.chm::/103388.html", HH_DISPLAY_TOPIC, 0), 0u);
  const WindowHandle help = HtmlHelp(0, u"C:\\Help\\velloq_de.chm::/103388.html", HH_DISPLAY_TOPIC, 0);
  EXPECT_NE(help, 0u);
  const std::vector<HtmlHelpCall> calls = HtmlHelpCalls();
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls.back().file, u"C:\\Help\\velloq_de.chm::/103388.html");
  EXPECT_EQ(calls.back().command, HH_DISPLAY_TOPIC);
  // The help window was made on the test's own thread, and nothing else here closes it.
  DestroyWindow(help);
}

}  // namespace
}  // namespace zr
