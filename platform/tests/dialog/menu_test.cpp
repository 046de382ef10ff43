/*
 * Drives popup menus and a window's system menu, checking return values, messages heard and item
 * states. TrackPopupMenu blocks its thread for as long as the menu is up, so RotateMenu::Run works
 * inside a UiThread while the test's thread finds the menu window, picks an item and then joins.
 * What the owner window heard travels back through two atomics. The system menu test needs no
 * second thread: it calls and sends messages directly to a window it made itself.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/win_error.h"
#include "platform/tests/dialog/ui_thread.h"
#include "platform/window/menu.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

// The preview's rotate menu, shown on a thread of its own under a window that records what it hears.
struct RotateMenu {
  std::atomic<int> init_popups{0};
  std::atomic<uint64_t> command{0};

  int64_t Run(uint32_t flags) {
    WindowClassInfo info;
    info.name = u"PreviewTools";
    info.procedure = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_INITMENUPOPUP)
        ++init_popups;
      if (m == WM_COMMAND)
        command = LowWord(wp);
      return DefWindowProc(w, m, wp, lp);
    };
    RegisterClass(info);
    CreateWindowArgs args;
    args.class_name = u"PreviewTools";
    args.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    args.width = 300;
    args.height = 200;
    const WindowHandle tools = CreateWindowEx(args);
    const MenuHandle menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 110001, u"90\u00b0 im Uhrzeigersinn");
    AppendMenuW(menu, MF_STRING, 110002, u"270\u00b0 im Uhrzeigersinn");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 110003, u"180\u00b0");
    // Returns once an item was chosen or Esc pressed. With TPM_RETURNCMD the result is the chosen
    // id itself, 0 for none; without it, 1 just says that the call succeeded.
    const int64_t result = TrackPopupMenu(menu, flags, 40, 60, 0, tools, nullptr);
    PumpPendingMessages();  // the posted WM_COMMAND
    DestroyMenu(menu);
    DestroyWindow(tools);
    // The procedure holds `this`, and the next row registers the same name for another RotateMenu,
    // so the class must not outlive this run.
    UnregisterClass(u"PreviewTools");
    return result;
  }
};

TEST(PopupMenus, AChosenItemEndsTheLoopWithItsCommand) {
  testing::FreshMachineRoot root;
  // The low word of 110001 is 110001 - 65536 = 44465, while TPM_RETURNCMD gives back the whole id,
  // 110002.
  struct Case {
    uint32_t flags;
    uint32_t choose;     // 0: Esc
    int64_t result;
    uint64_t posted;     // the WM_COMMAND the owner got
  } cases[] = {
      {TPM_RETURNCMD, 110002, 110002, 0},
      // WM_COMMAND carries the low word of the id only, as on Windows.
      {TPM_LEFTALIGN, 110001, 1, 110001 & 0xFFFF},
      {TPM_LEFTALIGN | TPM_NONOTIFY, 110001, 1, 0},
      {TPM_RETURNCMD, 0, 0, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Declared before the thread, so that it outlives the job that uses it.
    RotateMenu menu;
    testing::UiThread thread([&](WindowHandle) { return menu.Run(c.flags); });
    const WindowHandle shown = ui::WaitForWindow(kMenuClass, u"");
    ASSERT_NE(shown, 0u);
    ASSERT_TRUE(ui::WaitIdle(shown));
    EXPECT_FALSE(ui::ChooseMenuItem(110003, 300)) << "a grayed item cannot be chosen; the menu stays";
    EXPECT_TRUE(IsWindow(shown));
    if (c.choose)
      EXPECT_TRUE(ui::ChooseMenuItem(c.choose));
    else
      EXPECT_TRUE(ui::Key(shown, VK_ESCAPE));
    // Join comes before the reads: the command is stored while Run pumps messages, after the menu
    // has closed, so an earlier read could still see 0.
    EXPECT_EQ(thread.Join(), c.result) << "flags " << c.flags;
    EXPECT_EQ(menu.command.load(), c.posted);
    EXPECT_EQ(menu.init_popups.load(), 1);
    EXPECT_FALSE(IsWindow(shown));
  }
}

TEST(SystemMenus, TheCloseItemCanBeDisabledAndThenTheWindowStays) {
  testing::FreshMachineRoot root;
  WindowClassInfo info;
  info.name = u"WizardFrame";
  RegisterClass(info);
  CreateWindowArgs args;
  args.class_name = u"WizardFrame";
  args.style = WS_OVERLAPPEDWINDOW;
  const WindowHandle frame = CreateWindowEx(args);
  ASSERT_NE(frame, 0u);

  const MenuHandle system = GetSystemMenu(frame, false);
  ASSERT_NE(system, 0u);
  EXPECT_EQ(GetSystemMenu(frame, false), system) << "one system menu per window";
  EXPECT_EQ(GetMenuItemCount(system), 7);
  EXPECT_EQ(GetMenuItemID(system, 6), SC_CLOSE);

  // EnableMenuItem returns the state the item had before, hence MF_ENABLED here and MF_GRAYED when
  // Close is enabled again.
  EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<int32_t>(MF_ENABLED));
  EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(frame)) << "Close is disabled";
  EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED), static_cast<int32_t>(MF_GRAYED));

  EXPECT_TRUE(RemoveMenu(system, SC_MOVE, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(system), 6);
  EXPECT_EQ(EnableMenuItem(system, SC_MOVE, MF_BYCOMMAND | MF_GRAYED), -1) << "no such item any more";
  EXPECT_FALSE(RemoveMenu(system, 99, MF_BYPOSITION));
  EXPECT_EQ(GetSystemMenu(frame, true), 0u);
  EXPECT_EQ(GetMenuItemCount(system), 7) << "reverted to the default";

  SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(frame)) << "Close enabled again";
  const MenuHandle popup = CreatePopupMenu();
  EXPECT_TRUE(DestroyMenu(popup));
  EXPECT_FALSE(DestroyMenu(popup));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_FALSE(AppendMenuW(popup, MF_STRING, 1, u"x"));
  UnregisterClass(u"WizardFrame");
}

}  // namespace
}  // namespace zr
