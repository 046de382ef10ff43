// The uninstaller run through its removal page: the maker's printer picked on the selection page is
// removed through the engine (the scripted peer in the engine's place), the page ends with Finish,
// or with Next to the restart page when the engine asks for a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "installer/uninstall/tests/spooler_fixture.h"
#include "installer/uninstall/tests/sweeper_run.h"
#include "platform/controls/tree_view.h"
#include "platform/power/power.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/enginepeer/engine_peer_fixture.h"

namespace zr::sweeper {
namespace {

using testing::kSweeperFolder;
using testing::SweeperRun;
using testing::Utf16File;
namespace ui = zr::testing::ui;

constexpr uint32_t kIdNext = 12324;
constexpr uint32_t kIdTree = 1003;
constexpr uint32_t kIdTitle = 1001;
constexpr uint32_t kIdRestartLater = 1005;

// The engine removes the printer and its driver.
constexpr char kPrinterAndDriverRemoved[] = R"(when RMVPRN*
reply 1 0 ""
when RMVDRV*
reply 1 0 ""
when *
reply 0 0 ""
)";

// The engine takes its time over the printer's removal, long enough to act while it runs.
constexpr char kSlowPrinterRemoval[] = R"(when RMVPRN*
pause 1500
reply 1 0 ""
when *
reply 0 0 ""
)";

// The uninstaller with the maker's printer, run up to the end of its removal page.
class SweeperRemoval : public ::testing::Test {
 protected:
  void StartAndRemoveAll(const std::string& script) {
    run.root().WriteFile(std::u16string(kSweeperFolder) + u"\\OraRm.ini",
                         Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\nMainTarget=C:\\Program Files\\Oramek\\Entferner\r\n" +
                                   extra_config));
    zr::testing::InstallEnginePeer(kSweeperFolder);
    zr::testing::WriteEnginePeerScript(script);
    testing::AddDriverAndPrinter(u"Oramek LX-4100", u"Oramek", u"B\u00fcro LX", u"USB001", driver_environment);
    process = run.Start({});
    frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard", testing::kFrameWaitMs);
    ASSERT_NE(frame, 0u);
    next = ui::FindControl(frame, kIdNext);
    const WindowHandle cancel = ui::FindControl(frame, 2);
    ASSERT_TRUE(testing::WaitUntil([&] { return ui::Enabled(cancel); })) << "the inventory is loaded";
    WindowHandle header = 0;
    EnumChildWindows(frame, [&](WindowHandle window) {
      if (GetClassName(window) == u"SysHeader32" && GetClassName(GetParent(window)) != u"SysListView32")
        header = window;
      return true;
    });
    ASSERT_NE(header, 0u);
    ASSERT_TRUE(ui::Click(header));
    ASSERT_TRUE(testing::WaitUntil([&] { return ui::Enabled(next); })) << "everything picked";
    ASSERT_TRUE(ui::Click(next));
    if (during_removal) {
      during_removal();
      if (HasFatalFailure() || process.ExitCode() != kStillActive)
        return;
    }
    // The removal page: its title changes when the worker has ended.
    ASSERT_TRUE(testing::WaitUntil([&] {
      WindowHandle done = 0;
      EnumChildWindows(frame, [&](WindowHandle window) {
        if (GetWindowLongPtr(window, GWL_ID) == kIdTitle && ui::Text(window) == u"Uninstall Completed")
          done = window;
        return done == 0;
      });
      return done != 0;
    })) << "the removal ends";
    ASSERT_TRUE(testing::WaitUntil([&] { return ui::Enabled(next); }));
  }

  // Root and child entries of the removal page's tree (the selection page's tree is hidden).
  int RemovalTreeCount() const {
    int count = -1;
    EnumChildWindows(frame, [&](WindowHandle window) {
      if (GetWindowLongPtr(window, GWL_ID) == kIdTree && IsWindowVisible(window))
        count = static_cast<int>(SendMessage(window, TVM_GETCOUNT, 0, 0));
      return true;
    });
    return count;
  }

  static bool PrinterRemovalRequested() {
    for (const std::string& line : zr::testing::EnginePeerRequests())
      if (line.rfind("RMVPRN", 0) == 0)
        return true;
    return false;
  }

  bool Requested(const std::string& prefix) const {
    const std::vector<std::string> requests = zr::testing::EnginePeerRequests();
    const bool found = std::any_of(requests.begin(), requests.end(),
                                   [&](const std::string& line) { return line.find(prefix) != std::string::npos; });
    if (!found) {
      for (const std::string& line : requests) ADD_FAILURE() << "request: " << line;
    }
    return found;
  }

  std::function<void()> during_removal;
  std::u16string extra_config;  // more lines of OraRm.ini
  std::u16string driver_environment = u"Windows x64";
  SweeperRun run;
  Process process;
  WindowHandle frame = 0;
  WindowHandle next = 0;
};

TEST_F(SweeperRemoval, ThePickedPrinterGoesThroughTheEngineAndFinishEndsTheWizard) {
  StartAndRemoveAll(kPrinterAndDriverRemoved);
  EXPECT_TRUE(Requested("RMVPRN -p \"B\xC3\xBCro")) << "the printer's name reaches the engine in UTF-8";
  EXPECT_TRUE(Requested("RMVDRV -d \"Oramek LX-4100\"")) << "and then its driver";
  EXPECT_GE(RemovalTreeCount(), 2) << "the picked entry with the printer's own entry under it";
  EXPECT_EQ(ui::Text(next), u"&Finish") << "no restart asked for";
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0) << "Finish ends the wizard";
  EXPECT_EQ(process.ExitCode(), 0u);
  EXPECT_TRUE(RecordedExitWindows().empty());
}

// The clean-up after a complete removal deletes the installer's own files (here one core file)
// only when the inventory could list its devices: with ENUMDEVICES failing, a scanner of ours may
// be installed unlisted, and what it still needs stays for a later run.
struct ListingCase {
  const char* name;
  const char* listing;  // the script's rule for ENUMDEVICES
  bool cleaned_up;
};

class SweeperCleanUp : public SweeperRemoval, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(SweeperCleanUp, FollowsOnlyAnInventoryWhoseDeviceListingWorked) {
  extra_config = u"[CORE]\r\nEntfern\u00fcr.dll\r\n";
  // The peer only answers: while it holds the printer's removal, the printer and its driver leave
  // the spooler as the engine would take them.
  during_removal = [] {
    ASSERT_TRUE(testing::WaitUntil(PrinterRemovalRequested));
    PrinterHandle printer;
    ASSERT_EQ(PrinterHandle::Open(u"B\u00fcro LX", 0, &printer), 0u);
    ASSERT_EQ(printer.Delete(), 0u);
    ASSERT_EQ(DeletePrinterDriverRecord(u"", u"Windows x64", u"Oramek LX-4100"), 0u);
  };
  StartAndRemoveAll(std::string(GetParam().listing) + "when RMVDRV*\nreply 1 0 \"\"\n" + kSlowPrinterRemoval);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(Requested("RMVDRV -d \"Oramek LX-4100\"")) << "everything listed went";
  const std::vector<std::string> requests = zr::testing::EnginePeerRequests();
  const bool deleted = std::any_of(requests.begin(), requests.end(), [](const std::string& line) {
    return line == "DELETEFILE -i \"C:\\Program Files\\Oramek\\Entferner\\Entfern\xC3\xBCr.dll\"";
  });
  EXPECT_EQ(deleted, GetParam().cleaned_up);
  if (deleted != GetParam().cleaned_up)
    for (const std::string& line : requests) ADD_FAILURE() << "request: " << line;
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0);
  EXPECT_EQ(process.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, SweeperCleanUp,
    ::testing::Values(ListingCase{"Listed", "when ENUMDEVICES*\nreply 1 0 \"ENUMDEVICES successful\"\nreply EOF\n", true},
                      ListingCase{"ListingFailed", "when ENUMDEVICES*\nreply 1 0 \"ENUMDEVICES failed\"\nreply EOF\n", false},
                      ListingCase{"NotHandled", "", false}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Anyone may write in the common temp folder: a list planted there naming a file to write into
// System32 and a copy that is somebody's file changes nothing when the uninstaller starts its
// removal.
TEST_F(SweeperRemoval, AStatusMonitorListPlantedInTheTempFolderIsNotFollowed) {
  extra_config = u"[Options]\r\nRetainRezovuDidozodFiles=ZRSTM.dll\r\n";
  const auto& root = run.root();
  root.WriteFile(u"C:\\ProgramData\\temp\\planted.tmp", "planted");
  const std::filesystem::path keep = root.WriteFile(u"C:\\Users\\Public\\Documents\\keep.txt", "keep");
  root.WriteFile(u"C:\\ProgramData\\temp\\RezovuDidozod.lst",
                 "C:\\Windows\\System32\\planted.dll\tC:\\ProgramData\\temp\\planted.tmp\n"
                 "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll\t"
                 "C:\\Users\\Public\\Documents\\keep.txt\n");
  StartAndRemoveAll(kPrinterAndDriverRemoved);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Windows\\System32\\planted.dll")));
  EXPECT_TRUE(std::filesystem::exists(keep)) << "somebody's file is no copy of ours to delete";
  EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll")));
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0);
}

// What is left in the picked devices' containers goes from Windows 8 on, whether the Windows is a
// 32-bit or a 64-bit one; Windows 7 keeps it.
struct WindowsCase {
  const char* name;
  SystemInfo (*machine)();
  const char16_t* driver_environment;
  bool containers_cleared;
};

class SweeperOnWindows : public SweeperRemoval, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(SweeperOnWindows, ClearsTheDeviceContainersFromWindows8On) {
  ASSERT_EQ(WriteSystemInfo(GetParam().machine()), 0u);
  driver_environment = GetParam().driver_environment;
  StartAndRemoveAll("when RMVPRN*\nreply 1 0 \"\"\nwhen *\nreply 0 0 \"\"\n");
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> requests = zr::testing::EnginePeerRequests();
  const bool cleared = std::find(requests.begin(), requests.end(), "ENUMDEVICES -c \"USBDevice\"") != requests.end();
  EXPECT_EQ(cleared, GetParam().containers_cleared);
  if (cleared != GetParam().containers_cleared)
    for (const std::string& line : requests) ADD_FAILURE() << "request: " << line;
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SweeperOnWindows,
    ::testing::Values(WindowsCase{"Windows7x64", &SystemInfo::Windows7x64, u"Windows x64", false},
                      WindowsCase{"Windows10x86",
                                  [] {
                                    SystemInfo info = SystemInfo::Windows10x64();
                                    info.architecture = Architecture::kX86;
                                    return info;
                                  },
                                  u"Windows NT x86", true}),
    [](const ::testing::TestParamInfo<WindowsCase>& info) { return std::string(info.param.name); });

TEST_F(SweeperRemoval, AnEngineAskingForARestartLeadsToTheRestartPage) {
  StartAndRemoveAll(R"(when RMVPRN*
reply 1 0 ""
when RMVDRV*
uninst 0 1
reply 1 0 ""
when *
reply 0 0 ""
)");
  EXPECT_EQ(ui::Text(next), u"&Next >");
  ASSERT_TRUE(ui::Click(next));
  ASSERT_TRUE(testing::WaitUntil([&] {
    WindowHandle title = 0;
    EnumChildWindows(frame, [&](WindowHandle window) {
      if (GetWindowLongPtr(window, GWL_ID) == kIdTitle && IsWindowVisible(window) &&
          ui::Text(window) == u"Restart Your System")
        title = window;
      return title == 0;
    });
    return title != 0;
  })) << "the restart page follows";
  WindowHandle later = 0;
  EnumChildWindows(frame, [&](WindowHandle window) {
    if (GetWindowLongPtr(window, GWL_ID) == kIdRestartLater && GetClassName(window) == u"Button")
      later = window;
    return later == 0;
  });
  ASSERT_NE(later, 0u);
  ASSERT_TRUE(ui::Click(later));
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0);
  EXPECT_EQ(process.ExitCode(), 0u);
  EXPECT_TRUE(RecordedExitWindows().empty()) << "restart later: nothing restarts";
}

TEST_F(SweeperRemoval, TheCloseCommandWhileTheRemovalRunsIsRefusedAndTheRemovalEnds) {
  during_removal = [&] {
    ASSERT_TRUE(testing::WaitUntil(PrinterRemovalRequested)) << "the engine holds the printer's removal";
    EXPECT_FALSE(ui::Enabled(ui::FindControl(frame, 2))) << "Cancel is disabled";
    EXPECT_FALSE(ui::Enabled(next));
    PostMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  StartAndRemoveAll(kSlowPrinterRemoval);
  EXPECT_TRUE(IsWindow(frame)) << "the wizard stayed through the removal";
  ASSERT_TRUE(ui::Click(next));
  ASSERT_EQ(process.Wait(30000), kWaitObject0);
  EXPECT_EQ(process.ExitCode(), 0u);
}

// WM_CLOSE from another program bypasses the disabled Close of the system menu and comes as the
// Cancel command: the question is asked, and Yes ends the wizard once the removal thread has
// ended, with both engines ended by their clients.
TEST_F(SweeperRemoval, AWindowCloseDuringTheRemovalAsksAndYesEndsOnceTheRemovalHasEnded) {
  during_removal = [&] {
    ASSERT_TRUE(testing::WaitUntil(PrinterRemovalRequested)) << "the engine holds the printer's removal";
    ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
    const WindowHandle box = SweeperRun::WaitForBox(frame, u"Uninstall Wizard");
    ASSERT_NE(box, 0u) << "the cancel question";
    ASSERT_TRUE(ui::Click(ui::FindControl(box, IDYES)));
    ASSERT_EQ(process.Wait(60000), kWaitObject0) << "the close path and the removal thread wait on each other";
    EXPECT_EQ(process.ExitCode(), 0u);
  };
  StartAndRemoveAll(kSlowPrinterRemoval);
  EXPECT_EQ(process.ExitCode(), 0u);
  int quits = 0;
  for (const auto& event : zr::testing::EnginePeerLog())
    quits += event.text == "@quit" ? 1 : 0;
  EXPECT_EQ(quits, 2) << "the inventory and the removal engines got their QUIT";
}

}  // namespace
}  // namespace zr::sweeper
