// The uninstaller as a process over what its inventory finds on a fresh machine root: the maker's
// printer listed and a bystander's left out, the header picking everything for Next, and the
// question when nothing but the installer's own files is left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/uninstall/tests/sweeper_run.h"
#include "installer/uninstall/tests/spooler_fixture.h"
#include "platform/controls/tree_view.h"
#include "testing/enginepeer/engine_peer_fixture.h"

namespace zr::sweeper {
namespace {

using testing::kSweeperFolder;
using testing::SweeperRun;
using testing::Utf16File;
namespace ui = zr::testing::ui;

constexpr uint32_t kIdNext = 12324;
constexpr uint32_t kIdTree = 1003;

TEST(SweeperInventory, TheMakersPrinterIsListedAndPickedByHeaderOrKeyboard) {
  SweeperRun run;
  run.root().WriteFile(std::u16string(kSweeperFolder) + u"\\OraRm.ini",
                       Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\nMainTarget=C:\\Program Files\\Oramek\\Entferner\r\n"));
  testing::AddDriverAndPrinter(u"Oramek LX-4100", u"Oramek", u"B\u00fcro LX", u"USB001");
  testing::AddDriverAndPrinter(u"Contoso Laser", u"Contoso", u"Nachbar", u"USB002");
  const Process process = run.Start({});
  const WindowHandle frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard", testing::kFrameWaitMs);
  ASSERT_NE(frame, 0u);
  const WindowHandle next = ui::FindControl(frame, kIdNext);
  const WindowHandle cancel = ui::FindControl(frame, 2);
  ASSERT_TRUE(testing::WaitUntil([&] { return ui::Enabled(cancel); })) << "the inventory is loaded";
  const WindowHandle tree = ui::FindControl(frame, kIdTree);
  // The device with its printer; the other maker's printer and driver are not listed.
  EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 2);
  EXPECT_FALSE(ui::Enabled(next));
  EXPECT_EQ(ui::Text(next), u"&Uninstall");

  // The page's header over its hidden list (not the list's own header).
  WindowHandle header = 0;
  EnumChildWindows(frame, [&](WindowHandle window) {
    if (GetClassName(window) == u"SysHeader32" && GetClassName(GetParent(window)) != u"SysListView32")
      header = window;
    return header == 0;
  });
  ASSERT_NE(header, 0u);
  ASSERT_TRUE(ui::Click(header));
  EXPECT_TRUE(testing::WaitUntil([&] { return ui::Enabled(next); })) << "everything picked";
  ASSERT_TRUE(ui::Click(header));
  EXPECT_TRUE(testing::WaitUntil([&] { return !ui::Enabled(next); })) << "nothing picked again";

  // The keyboard: down to the first item, the space key toggles it.
  const auto key = [&](uint32_t virtual_key) { return ui::Key(tree, virtual_key); };
  ASSERT_TRUE(key(VK_DOWN));
  ASSERT_TRUE(key(VK_SPACE));
  EXPECT_TRUE(testing::WaitUntil([&] { return ui::Enabled(next); })) << "the device and its printer picked";
  ASSERT_TRUE(key(VK_SPACE));
  EXPECT_TRUE(testing::WaitUntil([&] { return !ui::Enabled(next); })) << "and dropped";
  run.Cancel(process, frame, u"Uninstall Wizard");
}

TEST(SweeperInventory, NothingButTheInstallersFilesAsksUnderTheProductTitle) {
  SweeperRun run;
  const std::u16string title = u"Oramek Ger\u00e4tesoftware entfernen";
  run.root().WriteFile(std::u16string(kSweeperFolder) + u"\\OraRm.ini",
                       Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\nMainTarget=C:\\Program Files\\Oramek\\Entferner\r\n"
                                 u"ProductTitle=" + title + u"\r\n[CORE]\r\nZrCore.dll\r\n"));
  run.root().WriteFile(std::u16string(kSweeperFolder) + u"\\ZrCore.dll", "core");
  const Process process = run.Start({});
  const WindowHandle frame = ui::WaitForWindow(u"#32770", title, 20000);
  ASSERT_NE(frame, 0u) << "the frame carries the product title";
  const WindowHandle box = SweeperRun::WaitForBox(frame, title);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(ui::Text(ui::FindControl(box, kMessageBoxTextId)), u"Would you like to remove the uninstaller?");
  EXPECT_FALSE(ui::Enabled(ui::FindControl(frame, kIdNext)));
  ASSERT_TRUE(ui::Click(ui::FindControl(box, IDNO)));
  ASSERT_EQ(process.Wait(30000), kWaitObject0) << "No ends the wizard";
  EXPECT_EQ(process.ExitCode(), 0u);
}

// The inventory's engine takes its device listing and never answers: closing the wizard while it
// loads gives up that answer and ends the engine, rather than waiting for it.
TEST(SweeperInventory, ClosingWhileTheEngineNeverAnswersEndsTheProgram) {
  SweeperRun run;
  run.root().WriteFile(std::u16string(kSweeperFolder) + u"\\OraRm.ini",
                       Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\nMainTarget=C:\\Program Files\\Oramek\\Entferner\r\n"));
  zr::testing::InstallEnginePeer(kSweeperFolder);
  zr::testing::WriteEnginePeerScript("when ENUMDEVICES*\npause 86400000\nwhen *\nreply 0 0 \"\"\n");
  const Process process = run.Start({});
  const WindowHandle frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard", testing::kFrameWaitMs);
  ASSERT_NE(frame, 0u);
  ASSERT_TRUE(testing::WaitUntil([] {
    for (const std::string& line : zr::testing::EnginePeerRequests())
      if (line.rfind("ENUMDEVICES", 0) == 0) return true;
    return false;
  })) << "the engine holds a listing";
  EXPECT_FALSE(ui::Enabled(ui::FindControl(frame, testing::kIdCancel))) << "still loading";
  ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
  if (const WindowHandle box = SweeperRun::WaitForBox(frame, u"Uninstall Wizard"); box != 0) {
    ASSERT_TRUE(ui::Click(ui::FindControl(box, IDYES)));
  }
  ASSERT_EQ(process.Wait(30000), kWaitObject0) << "the close waited on the silent engine";
  EXPECT_EQ(process.ExitCode(), 0u);
}

}  // namespace
}  // namespace zr::sweeper
