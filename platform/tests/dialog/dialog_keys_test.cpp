/*
 * Runs modal dialogs on other threads and works them from the test thread, checking focus, results
 * and the state of the owner window. The form's callback copies the field values out and ends the
 * dialog with a number; the tests read both after the thread has been joined, so FormRun's plain
 * members need no lock. Finding the dialog by its caption and waiting until it is idle comes
 * before the checks. The last test splits owner and dialog over two threads and ends the owner
 * first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/wait/wait.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

// A small form: a name field, a check box in the middle of the tab order, OK and Cancel.
DialogTemplate Form(const char16_t* caption) {
  DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  dialog.cx = 200;
  dialog.cy = 80;
  dialog.caption = caption;
  dialog.controls = {
      {100, kStaticClass, u"&Name:", 7, 7, 40, 8, WS_VISIBLE, 0},
      {101, kEditClass, u"", 50, 5, 140, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0},
      {102, kButtonClass, u"&Remember", 50, 22, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {IDOK, kButtonClass, u"OK", 90, 60, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
      {IDCANCEL, kButtonClass, u"Cancel", 145, 60, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
  };
  return dialog;
}

// Ends with the button pressed; remembers the name typed when it was OK.
struct FormRun {
  std::u16string name;
  uint32_t remembered = 0;
  // Blocks until the dialog has ended. The callback writes through this, so the FormRun must
  // outlive the call.
  int64_t Run(WindowHandle owner, const char16_t* caption) {
    return DialogBoxIndirectParam(Form(caption), owner, [this](WindowHandle dialog, uint32_t message, WParam wparam, LParam) -> int64_t {
      if (message == WM_INITDIALOG)
        return 1;  // the first tab stop gets the focus
      if (message == WM_COMMAND && (LowWord(wparam) == IDOK || LowWord(wparam) == IDCANCEL)) {
        // The fields are read here because the controls are gone once the dialog call has
        // returned.
        name = GetDlgItemText(dialog, 101);
        remembered = IsDlgButtonChecked(dialog, 102);
        // 42 and 7 differ from IDOK (1) and IDCANCEL (2), so a result shows that this callback
        // chose it.
        EndDialog(dialog, LowWord(wparam) == IDOK ? 42 : 7);
        return 1;
      }
      return 0;
    }, 0);
  }
};

class DialogKeys : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no files or settings carry over between them.
  testing::FreshMachineRoot root_;
};

TEST_F(DialogKeys, TabMnemonicsAndEnterDriveAModalDialogWhileItsOwnerIsDisabled) {
  FormRun form;
  testing::UiThread thread([&](WindowHandle owner) { return form.Run(owner, u"Anmeldung \u00e4"); });
  const WindowHandle dialog = ui::WaitForWindow(u"#32770", u"Anmeldung \u00e4");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::WaitIdle(dialog));
  EXPECT_FALSE(ui::Enabled(thread.owner())) << "the owner is disabled while the dialog runs";
  EXPECT_EQ(ui::FocusOf(dialog), GetDlgItem(dialog, 101)) << "WM_INITDIALOG's TRUE focuses the first tab stop";

  ASSERT_TRUE(ui::Type(GetDlgItem(dialog, 101), u"J\u00fcrgen"));
  // Tab follows the template's order among the controls with WS_TABSTOP: from the edit 101 to the
  // check box 102.
  ASSERT_TRUE(ui::Key(dialog, VK_TAB));
  EXPECT_EQ(ui::FocusOf(dialog), GetDlgItem(dialog, 102));
  ASSERT_TRUE(ui::Key(dialog, VK_TAB, true));
  EXPECT_EQ(ui::FocusOf(dialog), GetDlgItem(dialog, 101)) << "shift+Tab goes back";
  // The focus is in the edit when Alt+R comes. The letter must go to the check box and not into
  // the text, which the comparison of the name below would show.
  ASSERT_TRUE(ui::AltKey(dialog, u'r'));
  EXPECT_EQ(SendMessage(GetDlgItem(dialog, 102), BM_GETCHECK, 0, 0), BST_CHECKED) << "Alt+R clicks &Remember";
  ASSERT_TRUE(ui::Key(dialog, VK_RETURN));
  EXPECT_EQ(thread.Join(), 42) << "Enter pressed the default button";
  EXPECT_EQ(form.name, u"J\u00fcrgen");
  EXPECT_EQ(form.remembered, BST_CHECKED);
}

TEST_F(DialogKeys, EscapeCancelsAndTheOwnerComesBack) {
  FormRun form;
  WindowHandle owner = 0;
  bool owner_enabled_after = false;
  // The owner is asked right after the modal call, on its own thread, while the window still
  // exists.
  testing::UiThread thread([&](WindowHandle made) {
    owner = made;
    const int64_t result = form.Run(made, u"Escape");
    owner_enabled_after = IsWindowEnabled(made);
    return result;
  });
  const WindowHandle dialog = ui::WaitForWindow(u"#32770", u"Escape");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::WaitIdle(dialog));
  // Escape reaches the callback as WM_COMMAND with IDCANCEL, which it turns into 7.
  ASSERT_TRUE(ui::Key(dialog, VK_ESCAPE));
  EXPECT_EQ(thread.Join(), 7);
  EXPECT_TRUE(owner_enabled_after);
}

// The owner lives on another thread: its end takes the dialog along on the dialog's own thread, and
// the modal loop there ends with it at once, not when some later message happens to come.
TEST_F(DialogKeys, AModalDialogEndsWhenItsOwnerOnAnotherThreadGoes) {
  testing::UiThread owner_thread([](WindowHandle) {
    Message message;
    // GetMessage gives 0 for WM_QUIT and -1 for an error; "> 0" leaves the loop on both.
    while (GetMessage(&message, 0, 0, 0) > 0)
      DispatchMessage(message);
    return int64_t{0};
  });
  FormRun form;
  std::atomic<bool> returned{false};
  std::thread dialog_thread([&] {
    form.Run(owner_thread.owner(), u"Owned elsewhere");
    returned = true;
  });
  const WindowHandle dialog = ui::WaitForWindow(u"#32770", u"Owned elsewhere");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::WaitIdle(dialog));
  // Asked while the dialog exists: its handle no longer leads to the thread once the window is
  // gone, and the fallback post below needs the id.
  const uint32_t dialog_thread_id = GetWindowThreadProcessId(dialog, nullptr);
  ASSERT_TRUE(PostThreadMessage(GetWindowThreadProcessId(owner_thread.owner(), nullptr), WM_QUIT, 0, 0));
  owner_thread.Join();
  EXPECT_TRUE(ui::WaitForWindowGone(dialog));
  // Polling with a limit turns a modal loop that never returns into a failed check; joining
  // straight away would hang the test.
  EXPECT_TRUE(testing::WaitUntil([&] { return returned.load(); }, std::chrono::seconds(10)));
  if (!returned)
    PostThreadMessage(dialog_thread_id, WM_NULL, 0, 0);  // lets a stuck loop look again, so the test ends
  dialog_thread.join();
}

}  // namespace
}  // namespace zr
