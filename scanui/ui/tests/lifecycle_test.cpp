// Opening and closing: by the user, by CloseUI in every state, from inside the host's own
// handlers, twice, and opening again; the about box on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/environment.h"
#include "platform/debug/debug_output.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::testing {
namespace {

constexpr uint32_t kLogo = 1006;

TEST_F(UiTest, TheUserClosingTheWindowTellsTheHostAndCloseUiThenOnlyLogs) {
  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(PostMessage(main_, WM_CLOSE, 0, 0));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_CLOSED, 1));
  EXPECT_TRUE(ui::WaitForWindowGone(main_));
  DebugCapture capture;
  host_->Run([&] {
    EXPECT_EQ(host_->ui().CloseUI(), 0);
    EXPECT_EQ(host_->ui().CloseUI(), 0);
  });
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] CloseUI() : isDlgClosed == 1\n"));
  EXPECT_FALSE(capture.Contains("WaitForSingleObject"));
  EXPECT_EQ(host_->Count(ACQPANEL_WM_UI_CLOSED), 1u);
}

TEST_F(UiTest, CloseUiTwiceAndOpenUiAgainMakesANewWindow) {
  ASSERT_NE(OpenMain(), 0u);
  host_->Run([&] {
    host_->ui().CloseUI();
    host_->ui().CloseUI();
  });
  EXPECT_FALSE(IsWindow(main_));
  host_->Run([&] { host_->ui().OpenUI(); });
  const WindowHandle again = Dialog(101);
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, main_);
  EXPECT_TRUE(host_->Messages().empty()) << "CloseUI itself sends the host nothing";
}

TEST_F(UiTest, AboutBoxShowsTheInstalledVersionAndCloseUiTakesItAlong) {
  root_->WriteFile(u"C:\\Windows\\twain_32\\ZDQTWAIN\\VersionInfo.ini", "[Version]\r\nVersion=3.10\r\n");
  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, kLogo)));
  const WindowHandle about = Dialog(106);
  ASSERT_NE(about, 0u);
  ui::WaitIdle(about);
  EXPECT_EQ(TextUtf8(about), "About");
  EXPECT_EQ(TextUtf8(ui::FindControl(about, 120)), "Version 3.10");
  EXPECT_EQ(TextUtf8(ui::FindControl(about, 119)), "");
  EXPECT_EQ(TextUtf8(ui::FindControl(about, 121)), "Scan Settings");
  EXPECT_EQ(GetParent(about), main_);
  EXPECT_FALSE(ui::Enabled(main_));
  EXPECT_TRUE(SaveWindowPictureTo(about, "about_box.png"));
  host_->Run([&] { host_->ui().CloseUI(); });
  EXPECT_FALSE(IsWindow(about));
  EXPECT_FALSE(IsWindow(main_));
}

// A host ends one session of the window (CloseUI twice, OpenUI again, CloseUI) and frees its records
// before it starts the next: nothing of the first session reaches them while the about box opens and
// CloseUI takes it along.
TEST_F(UiTest, ANewSessionAfterTheHostFreedTheLastOnesRecordsOpensTheAboutBox) {
  auto capability = std::make_unique<DeviceCapability>(TestCapability());
  ASSERT_TRUE(host_->Start(SettingsWithFrame(), capability.get(), 0));
  ASSERT_NE(Dialog(101), 0u);
  host_->Run([&] {
    host_->ui().CloseUI();
    host_->ui().CloseUI();
    host_->ui().OpenUI();
  });
  const WindowHandle again = Dialog(101);
  ASSERT_NE(again, 0u);
  ui::WaitIdle(again);
  host_.reset();  // CloseUI, then the host's records go
  capability.reset();
  EXPECT_FALSE(IsWindow(again));

  host_ = std::make_unique<host::UiHost>();
  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, kLogo)));
  const WindowHandle about = Dialog(106);
  ASSERT_NE(about, 0u);
  ui::WaitIdle(about);
  host_->Run([&] { host_->ui().CloseUI(); });
  EXPECT_FALSE(IsWindow(about));
  EXPECT_FALSE(IsWindow(main_));
}

TEST_F(UiTest, AboutBoxWithoutVersionFileAndClosedByTheUserEnablesTheWindow) {
  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, kLogo)));
  const WindowHandle about = Dialog(106);
  ASSERT_NE(about, 0u);
  ui::WaitIdle(about);
  EXPECT_EQ(TextUtf8(ui::FindControl(about, 120)), "Version X.XX");
  ASSERT_TRUE(PostMessage(about, WM_CLOSE, 0, 0));
  EXPECT_TRUE(ui::WaitForWindowGone(about));
  ui::WaitIdle(main_);
  EXPECT_TRUE(ui::Enabled(main_));
}

TEST_F(UiTest, CloseUiEndsTheHostsModalBoxOwnedByTheWindow) {
  ASSERT_NE(OpenMain(), 0u);
  std::atomic<bool> returned{false};
  host_->Run([&] {
    host_->ui().ShowErrorMessage(4);
    returned = true;
  }, false);
  const WindowHandle box = Dialog(134);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(GetParent(box), main_);
  host_->Run([&] { host_->ui().CloseUI(); });  // runs inside the box's modal loop
  EXPECT_TRUE(ui::WaitForWindowGone(box));
  host_->Run([] {});
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(IsWindow(main_));
}

TEST_F(UiTest, CloseUiFromInsideTheHostsHandlersDoesNotHang) {
  for (const uint32_t message : zr::testing::Rows({ACQPANEL_WM_UI_SCAN_REQUEST, ACQPANEL_WM_UI_CLOSED})) {
    host_ = std::make_unique<host::UiHost>();
    host_->OnMessage(message, [&](const host::HostMessage&) { host_->ui().CloseUI(); });
    ASSERT_NE(OpenMain(), 0u);
    if (message == ACQPANEL_WM_UI_CLOSED) {
      ASSERT_TRUE(PostMessage(main_, WM_CLOSE, 0, 0));
    } else {
      ASSERT_TRUE(ui::Click(ui::FindControl(main_, 1059)));
    }
    ASSERT_TRUE(host_->WaitForMessages(message, 1));
    EXPECT_TRUE(ui::WaitForWindowGone(main_)) << message;
    host_->Stop();
  }
}

// The interface thread held in a send to the host: the host's handler of `message` waits until
// released. CloseUI is then called as another thread of the host would call it. The handler keeps
// its own share of the state, so that a late call finds it released rather than gone.
class HeldInterfaceThread {
 public:
  HeldInterfaceThread(host::UiHost& host, uint32_t message) : host_(host) {
    host.OnMessage(message, [state = state_](const host::HostMessage&) {
      state->entered = true;
      WaitUntil([&] { return state->release.load(); }, std::chrono::minutes(1));
    });
  }
  ~HeldInterfaceThread() {
    Release();
    if (caller_.joinable())
      caller_.join();
  }
  bool WaitEntered() {
    return WaitUntil([this] { return state_->entered.load(); });
  }
  // CloseUI on a thread of its own; notes whether `window` was still there when it returned.
  void CloseUiFromAnotherThread(WindowHandle window) {
    caller_ = std::thread([this, window] {
      host_.ui().CloseUI();
      state_->window_left = IsWindow(window);
      state_->returned = true;
    });
  }
  bool WaitReturned(std::chrono::milliseconds timeout) {
    return WaitUntil([this] { return state_->returned.load(); }, timeout);
  }
  void Release() { state_->release = true; }
  void Join() { caller_.join(); }
  bool window_left() const { return state_->window_left.load(); }

 private:
  struct State {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> window_left{true};
  };
  host::UiHost& host_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread caller_;
};

TEST_F(UiTest, CloseUiAfterTheWindowClosedItselfReturnsOnceTheInterfaceThreadHasEnded) {
  HeldInterfaceThread held(*host_, ACQPANEL_WM_UI_CLOSED);
  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(PostMessage(main_, WM_CLOSE, 0, 0));
  ASSERT_TRUE(held.WaitEntered());
  // The window has closed itself; its thread still waits for the host's answer.
  held.CloseUiFromAnotherThread(main_);
  EXPECT_FALSE(held.WaitReturned(std::chrono::milliseconds(1000)))
      << "CloseUI returned while the interface thread was still running";
  held.Release();
  held.Join();
  EXPECT_FALSE(held.window_left()) << "the interface thread had not ended when CloseUI returned";
}

TEST_F(UiTest, CloseUiReturnsWhenTheInterfaceThreadCannotEnd) {
  struct Road {
    const char* what;
    uint32_t message;  // the send the interface thread is held in
  } roads[] = {
      {"the window closed itself", ACQPANEL_WM_UI_CLOSED},
      {"the window was open", ACQPANEL_WM_UI_SCAN_REQUEST},
  };
  for (const Road& road : zr::testing::Rows(roads)) {
    host_ = std::make_unique<host::UiHost>();
    HeldInterfaceThread held(*host_, road.message);
    ASSERT_NE(OpenMain(), 0u) << road.what;
    // Posted, not clicked: a click waits for the window to settle, which it cannot while held.
    if (road.message == ACQPANEL_WM_UI_CLOSED) {
      ASSERT_TRUE(PostMessage(main_, WM_CLOSE, 0, 0));
    } else {
      ASSERT_TRUE(PostMessage(main_, WM_COMMAND, 1059, static_cast<LParam>(ui::FindControl(main_, 1059))));
    }
    ASSERT_TRUE(held.WaitEntered()) << road.what;
    held.CloseUiFromAnotherThread(main_);
    EXPECT_TRUE(held.WaitReturned(std::chrono::seconds(20))) << road.what << ": CloseUI hangs";
    held.Release();
    held.Join();
    EXPECT_TRUE(ui::WaitForWindowGone(main_)) << road.what << ": the thread ends once it can";
    host_->Stop();
  }
}

// After CloseUI returned the host unloads the library and reuses its records, while the interface
// thread is still held in a send to the host: called from inside the host's handler of that send
// (CloseUI waits once), or from another thread of the host (CloseUI waits its full bound). Released,
// the thread ends in the library that stays mapped for it, and touches nothing of the host's.
TEST_F(UiTest, AHostMayUnloadTheLibraryOnceCloseUiReturnedWhileTheInterfaceThreadRunsOn) {
  struct Road {
    const char* what;
    uint32_t message;  // the send the interface thread is held in
    bool from_handler;
  } roads[] = {
      {"closed itself, CloseUI from another thread", ACQPANEL_WM_UI_CLOSED, false},
      {"scan asked, CloseUI from another thread", ACQPANEL_WM_UI_SCAN_REQUEST, false},
      {"closed itself, CloseUI in the handler", ACQPANEL_WM_UI_CLOSED, true},
      {"scan asked, CloseUI in the handler", ACQPANEL_WM_UI_SCAN_REQUEST, true},
  };
  ScanConfig reused{};
  reused.original_size = 77;
  reused.has_frame = 1;
  reused.left = 1.5;
  reused.rotation = 4;
  constexpr int32_t kReusedOption = 55;
  for (const Road& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.what);
    // A library of its own per road: the handles of earlier hosts stay loaded.
    host_.reset();
    root_.reset();
    root_ = std::make_unique<FreshMachineRoot>();
    ASSERT_TRUE(host::InstallUi(ZR_ACQPANEL_LIBRARY, ZR_UI_BUNDLE));
    host_ = std::make_unique<host::UiHost>();
    ASSERT_TRUE(host_->bound());
    std::atomic<size_t> seen_at_return{0};
    std::optional<HeldInterfaceThread> held;
    const auto reuse_records = [&] {
      seen_at_return = host_->Messages().size();
      EXPECT_TRUE(host_->Unload());
      host_->settings() = reused;
      host_->option() = kReusedOption;
    };
    if (road.from_handler) {
      host_->OnMessage(road.message, [&](const host::HostMessage&) {
        host_->ui().CloseUI();
        reuse_records();
      });
    } else {
      held.emplace(*host_, road.message);
    }
    ASSERT_NE(OpenMain(1), 0u);
    if (road.message == ACQPANEL_WM_UI_CLOSED) {
      ASSERT_TRUE(PostMessage(main_, WM_CLOSE, 0, 0));
    } else {
      ASSERT_TRUE(PostMessage(main_, WM_COMMAND, 1059, static_cast<LParam>(ui::FindControl(main_, 1059))));
    }
    if (!road.from_handler) {
      ASSERT_TRUE(held->WaitEntered());
      held->CloseUiFromAnotherThread(main_);
      ASSERT_TRUE(held->WaitReturned(std::chrono::seconds(20))) << "CloseUI hangs";
      held->Join();
      reuse_records();
      held->Release();
    }
    EXPECT_TRUE(ui::WaitForWindowGone(main_)) << "the thread ends once it can";
    host_->Stop(false);
    EXPECT_EQ(host_->Messages().size(), seen_at_return.load()) << "a message after CloseUI returned";
    EXPECT_EQ(std::memcmp(&host_->settings(), &reused, sizeof(reused)), 0) << "the settings were written";
    EXPECT_EQ(host_->option(), kReusedOption);
  }
}

// CloseUI while the interface thread is still building the window (held in WM_INITDIALOG, where it
// reads the host's settings): CloseUI waits for it past the bound it gives a thread held elsewhere,
// so that once CloseUI has returned nothing of the interface reads the host's records, which the
// host frees next.
TEST_F(UiTest, CloseUiWhileTheWindowIsBeingBuiltWaitsUntilTheThreadHasEnded) {
  const std::filesystem::path fifos = root_->path() / "init_hold";
  ASSERT_TRUE(std::filesystem::create_directories(fifos));
  ASSERT_EQ(mkfifo((fifos / "reached").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((fifos / "answer").c_str(), 0600), 0);
  const int reached = open((fifos / "reached").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reached, 0);
  zr::SetEnvironmentValue("ZR_UI_INIT_HOLD", fifos.c_str());
  const bool started = host_->Start(SettingsWithFrame(), &capability_, 0);
  char line[64] = {};
  const bool held = started && WaitUntil([&] { return read(reached, line, sizeof line) > 0; });
  zr::SetEnvironmentValue("ZR_UI_INIT_HOLD", std::nullopt);
  close(reached);
  ASSERT_TRUE(held);

  DebugCapture capture;
  const auto waits = [&] {
    size_t count = 0;
    for (const std::string& logged : capture.Lines()) {
      count += logged.find("WaitForSingleObject(msgLoopThreadHandle_ == 0x102") != std::string::npos ? 1 : 0;
    }
    return count;
  };
  auto returned = std::make_shared<std::atomic<bool>>(false);
  host_->Run([this, returned] {
    host_->ui().CloseUI();
    returned->store(true);
  }, false);
  // Twelve waits of 500 ms are past the 5 s bound.
  WaitUntil([&] { return returned->load() || waits() >= 12; });
  EXPECT_FALSE(returned->load()) << "CloseUI returned while the window was still being built";

  const int answer = open((fifos / "answer").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(answer, 0);
  close(answer);
  EXPECT_TRUE(WaitUntil([&] { return returned->load(); }));
  EXPECT_FALSE(capture.Contains("the interface thread has not ended"));
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] CloseUI() : CloseHandle(msgLoopThreadHandle) == 1\n"));
  EXPECT_EQ(ui::WaitForDialog(101, 0), 0u) << "the window went with its thread";
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

TEST(UiHostProgram, RunsAStepsFileAndPrintsEachHostMessage) {
  FreshMachineRoot root;
  ASSERT_TRUE(host::InstallUi(ZR_ACQPANEL_LIBRARY, ZR_UI_BUNDLE));
  const std::string picture = std::string(ZR_UI_PICTURE_FOLDER) + "/twainhost_main_window.png";
  std::filesystem::remove(picture);
  const std::filesystem::path steps = root.path() / "steps.txt";
  std::ofstream(steps) << "# the user asks for a scan, then closes the window\nkey alt\npicture " << picture
                       << "\nclick 1059\nclose\n";
  // The store reads Windows paths of the machine.
  std::filesystem::copy_file(ZR_CAPABILITY_LIST, root.Map(u"C:\\Users\\Public\\a6.xml"));
  std::filesystem::copy_file(ZR_CAPABILITY_SCHEMA, root.Map(u"C:\\Users\\Public\\list.xsd"));
  std::string errors;
  const ProgramRun run = RunProgram(ZR_TWAINHOST,
                                    {"--ui", "C:\\Users\\Public\\a6.xml", "--schema", "C:\\Users\\Public\\list.xsd", "--steps",
                                     steps.string(), "--machine-root", root.path().string()},
                                    {}, &errors);
  EXPECT_EQ(run.exit_code, 0) << errors;
  EXPECT_EQ(run.output,
            "WM_UI_SCAN_REQUEST wParam 0 lParam 0 has_frame 0 rotation 1\n"
            "WM_UI_CLOSED wParam 0 lParam 0 has_frame 0 rotation 1\n");
  EXPECT_TRUE(std::filesystem::exists(picture));

  const ProgramRun bad = RunProgram(ZR_TWAINHOST, {"--ui", ZR_CAPABILITY_LIST}, {}, &errors);
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(errors.find("--ui and --steps are required"), std::string::npos) << errors;
}

// The interface thread held in a send to the host: the host's handler of `message` waits until
// released. CloseUI is then called as another thread of the host would call it.
}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

TEST_F(UiTest, AHostWindowThatHasGoneDoesNotHoldTheWindowUp) {
  ASSERT_NE(OpenMain(), 0u);
  const uint32_t host_window = host_->window();
  host_->Stop(false);  // the data source vanished without CloseUI
  ASSERT_FALSE(IsWindow(host_window));
  ASSERT_TRUE(ui::Click(ui::FindControl(main_, 1059)));
  EXPECT_TRUE(ui::WaitIdle(main_, 3000)) << "the request to the vanished host returned at once";
  EXPECT_FALSE(ui::Enabled(main_));
  EXPECT_EQ(host_->ui().CloseUI(), 0);
  EXPECT_FALSE(IsWindow(main_));
}

}  // namespace
}  // namespace zr::testing
