// The exports' own rules: results without a device, connect failures, the page folder, the
// machine information handed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/window/message_window.h"
#include "testing/rows/table_rows.h"
#include "usbscan/acquire_exports.h"
#include "usbscan/caller_window.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/tests/usb_session.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

using testing::Posted;
using testing::UsbSession;
using zr::usbsim::ScannerScenario;

// Drives the exported acquire calls against a simulated scanner and checks return codes, posted
// statuses, created folders and log output. The exports take no handle, so connection and log are
// state of the whole process: a test has to leave both switched off, or the next one starts from
// the wrong state. UsbSession supplies scanner and caller window, while two helper classes switch
// the log on and wait for a log line, which lets a test act at a chosen moment of a connect. The
// last test needs no scanner and checks the posting of messages to a window on its own.
TEST(UsbAcquireExports, WithoutAConnectionTheyAnswerAndTouchNothing) {
  zr::testing::FreshMachineRoot root;
  UsbMachineInfo info{};
  EXPECT_EQ(UsbAcquireLogon(), -1);
  EXPECT_EQ(GetMachineInfo(&info), -1);
  EXPECT_EQ(GetMachineInfo(nullptr), -1);
  EXPECT_EQ(UsbAcquireStart(testing::RawParams(), 0), 1);
  EXPECT_EQ(UsbAcquireNextPageReq(), 0);
  EXPECT_EQ(UsbAcquireCancel(), 0);
  EXPECT_EQ(UsbAcquireStartAfterJam(), 1);
  EXPECT_EQ(UsbAcquireCancelAfterJam(), 1);
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(UsbAcquireConnect(nullptr, nullptr), -1);
}

// Each failure waits out the library's 25 s of trying (5 s of real time at the tests' clock): a
// test of its own per row, so that the rows wait side by side.
struct ConnectFailure {
  const char* name;
  bool plugged;
  // A plain function pointer, so the lambdas in the rows must not capture anything.
  void (*scenario)(ScannerScenario&);
  // The request the scanner must have received; null for the row without a device, where none can
  // arrive.
  const char* request_seen;
};
// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const ConnectFailure& row, std::ostream* out) { *out << row.name; }
class ConnectFailures : public ::testing::TestWithParam<ConnectFailure> {};

TEST_P(ConnectFailures, GiveMinusElevenAfterTwentyFiveSeconds) {
  const ConnectFailure& row = GetParam();
  ScannerScenario scenario;
  row.scenario(scenario);
  UsbSession session(scenario, row.plugged);
  // Taken from the library's own clock, not real time, because the 25 s are measured on that
  // clock.
  const uint64_t started = zr::TickCount64();
  EXPECT_EQ(session.Connect(), -11);
  EXPECT_GE(zr::TickCount64() - started, 25000u);
  EXPECT_EQ(UsbAcquireLogon(), 0) << "the connection object exists while the thread tries";
  // Statuses are posted from the scan thread, so the test waits for the first failure (14) before
  // it looks at the list.
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 14); }));
  const std::vector<int> statuses = testing::Statuses(session.Messages(), false);
  // Run posts 16 before its first attempt, so it comes ahead of any failure.
  EXPECT_EQ(statuses.front(), 16);
  for (int status : statuses)
    EXPECT_TRUE(status == 16 || status == 14) << status;
  // Shows that the connect got as far as the step the row is about and did not fail earlier for
  // another reason.
  if (row.request_seen != nullptr) {
    EXPECT_GE(session.scanner().Count(row.request_seen), 1u);
  }
  // A failed connect leaves the scan thread retrying; this call ends it, after which the
  // connection object is gone as well.
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(UsbAcquireLogon(), -1);
}

// The rows follow the order of the connect sequence, each failing one step later. Their names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    UsbAcquireExports, ConnectFailures,
    ::testing::Values(
        ConnectFailure{"no_device", false, [](ScannerScenario&) {}, nullptr},
        ConnectFailure{"connect_refused", true, [](ScannerScenario& s) { s.refuse_connect = true; }, "connect"},
        ConnectFailure{"logon_refused", true, [](ScannerScenario& s) { s.refuse_logon = true; }, "logon"},
        ConnectFailure{"machine_information_unanswered", true,
                       [](ScannerScenario& s) { s.unanswered = "machine_info"; }, "machine-info"}),
    [](const ::testing::TestParamInfo<ConnectFailure>& info) { return std::string(info.param.name); });

TEST(UsbAcquireExports, ConnectHandsBackTheMachineInformation) {
  ScannerScenario scenario;
  // One key and value per line. The checks below pick single parts: 64 from M, the second number
  // of C (297) and the fourth of F (7016).
  scenario.machine_info = "\nT=on\nE=600x600\nG=100X100\nM=64\nC=210,297\nF=0,0,4960,7016";
  UsbSession session(scenario);
  UsbMachineInfo info{};
  std::snprintf(info.UserId, sizeof info.UserId, "J\xC3\xBCrgen");
  std::snprintf(info.Password, sizeof info.Password, "s3cret");
  // The structure works both ways: it carries the logon data in and comes back with the machine
  // information.
  ASSERT_EQ(UsbAcquireConnect(reinterpret_cast<void*>(session.window().handle()), &info), 0);
  EXPECT_EQ(info.Dp, 1);
  EXPECT_EQ(info.JpegRes, 600);
  EXPECT_EQ(info.RgbRes, 0);
  EXPECT_EQ(info.CustomSize[1], 297);
  EXPECT_EQ(info.ScanArea[3], 7016);
  EXPECT_EQ(info.Password[0], '\0') << "the text fields come back empty";
  UsbMachineInfo again{};
  EXPECT_EQ(GetMachineInfo(&again), 0);
  EXPECT_EQ(again.ExtMem, 64);
  EXPECT_EQ(UsbAcquireLogon(), 0);
  ASSERT_EQ(session.scanner().Logons().size(), 1u);
  // The user name has to reach the scanner with its UTF-8 bytes unchanged, and the unset code is
  // sent as an empty field.
  EXPECT_EQ(session.scanner().Logons()[0], "\nG=J\xC3\xBCrgen\nH=s3cret\nC=\n");
  EXPECT_TRUE(std::filesystem::is_directory(PageFolderPath("ZR_TWAIN"))) << "empty TempFolder means ZR_TWAIN";
  // Refused with -1, unlike the -11 of a connect that ran out of time; the running connection
  // stays usable.
  EXPECT_EQ(session.Connect(), -1) << "a second connect while the scan thread runs";
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(GetMachineInfo(&again), -1) << "the connection object ended with the thread";
  EXPECT_EQ(session.scanner().Count("disconnect"), 1u);
}

TEST(UsbAcquireExports, TempFolderMustBeOnePlainName) {
  ScannerScenario scenario;
  UsbSession session(scenario);
  std::filesystem::create_directories(PageFolderPath("target"));
  // The link points to a folder that exists, so the name can only be refused for being a link, not
  // for leading nowhere.
  std::filesystem::create_directory_symlink(PageFolderPath("target"), PageFolderPath("link"));
  for (const char* name : zr::testing::Rows({"..", ".", "a\\b", "a/b", "C:x", "link"})) {
    EXPECT_EQ(session.Connect(name), -1) << name;
  }
  // A refused "a/b" must not leave its first part behind as a folder.
  EXPECT_FALSE(std::filesystem::exists(PageFolderPath("a")));
  // The counterpart to the refused names: a space and characters of two and three UTF-8 bytes are
  // allowed.
  EXPECT_EQ(session.Connect("Seiten \xC3\xA4\xE2\x82\xAC"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(PageFolderPath("Seiten \xC3\xA4\xE2\x82\xAC")));
}

// Switches the library's log on, to its file and to the debugger, as a service engineer would,
// and off again when it goes.
class LogSwitchedOn {
 public:
  // Registry value and log folder are prepared before InitUsbLog, which then starts the log with
  // them. The root is kept by reference and must outlive this object.
  explicit LogSwitchedOn(const zr::testing::FreshMachineRoot& root) : root_(root) {
    zr::WriteSystemInfo(zr::SystemInfo::WindowsXpX86());
    zr::RegKey parameters;
    EXPECT_EQ(zr::RegKey(zr::RegRoot::kLocalMachine).Create(kParameters, zr::kKeyAllAccess, &parameters), 0u);
    EXPECT_EQ(parameters.SetDword(u"DebugMode", kUsbLogToFile | kUsbLogToDebugger), 0u);
    std::filesystem::create_directories(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN"));
    InitUsbLog();
  }
  // The second InitUsbLog runs after the key is gone, so the log stays off for the tests that
  // follow.
  ~LogSwitchedOn() {
    CloseUsbLog();
    zr::RegKey(zr::RegRoot::kLocalMachine).DeleteTree(kParameters);
    InitUsbLog();
  }
  // Gives an empty string when the file cannot be opened, so a caller should also look for a line
  // that must be there.
  std::string File() const {
    std::ifstream in(root_.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN\\usbacquire.log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static constexpr char16_t kParameters[] = u"System\\CurrentControlSet\\Services\\USBACQUIRE\\Parameters";
  const zr::testing::FreshMachineRoot& root_;
};

// Tells when a line holding `fragment` has reached the debugger. The wait spins, so that the
// waiting thread goes on within microseconds of the line.
class LogLineWatch {
 public:
  // The sink holds a pointer to this object, so the object must stay in place until the destructor
  // puts the previous sink back.
  explicit LogLineWatch(std::string fragment) : fragment_(std::move(fragment)) {
    previous_ = zr::SetDebugSink([this](std::string_view line) {
      if (line.find(fragment_) != std::string_view::npos)
        seen_ = true;
    });
  }
  ~LogLineWatch() { zr::SetDebugSink(previous_); }
  bool WaitSeen() const {
    // Gives up after 30 s, so a line that never comes fails the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen_) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
    }
    return true;
  }

 private:
  std::string fragment_;
  // Atomic because the sink sets it on whichever thread writes the line while the test thread
  // reads it.
  std::atomic<bool> seen_{false};
  zr::DebugSink previous_;
};

TEST(UsbAcquireExports, DisconnectWhileConnectingEndsTheThread) {
  // A disconnect from another thread at any moment of a connect: while the connect prepares (its
  // first log line has gone out, the scan thread is not started yet), or once the scan thread has
  // posted its first status. Each one ends the thread before it returns, and nothing waits long.
  struct Row {
    const char* name;
    bool refuse_connect;
    // How the threads interleave differs from run to run, so each row is repeated with a new
    // scanner, session and log.
    int rounds;
  };
  // In the second row the refused connect keeps the scan thread in its retry loop, so the
  // disconnect cannot meet a finished connection.
  for (const Row& row : zr::testing::Rows(
           {Row{"while the connect prepares", false, 8}, Row{"after the first status", true, 2}})) {
    SCOPED_TRACE(row.name);
    for (int round = 0; round < row.rounds; ++round) {
      ScannerScenario scenario;
      scenario.refuse_connect = row.refuse_connect;
      UsbSession session(scenario);
      LogSwitchedOn log(session.root());
      // Set up after the log is on and before the connect thread starts, so the awaited line
      // cannot slip past.
      LogLineWatch started(row.refuse_connect ? "SendUSBScanStatus [16]" : "UsbAcquireConnect() is Called");
      // Starts at 1, which the check below does not accept, so a result that was never stored
      // shows up as a failure.
      std::atomic<int> connected{1};
      std::thread connect([&] { connected = session.Connect(); });
      ASSERT_TRUE(started.WaitSeen());
      // The time bound turns a deadlock between the two calls into a failure.
      testing::EndsWithin(std::chrono::seconds(10), "the disconnect", [] { EXPECT_EQ(UsbAcquireDisConnect(), 0); });
      testing::EndsWithin(std::chrono::seconds(10), "the connect", [&connect] { connect.join(); });
      EXPECT_TRUE(connected == 17185 || connected == 0) << "the thread's exit code or a connection: " << connected;
      EXPECT_EQ(UsbAcquireLogon(), -1) << "the thread and its connection object ended, round " << round;
      if (HasFailure())
        return;
    }
  }
}

TEST(UsbAcquireExports, SecretsNeverReachTheLog) {
  ScannerScenario scenario;
  UsbSession session(scenario);
  zr::DebugCapture trace;
  LogSwitchedOn log(session.root());
  // With the log off, the searches for secrets below would pass on empty text and prove nothing.
  ASSERT_EQ(UsbLogMode(), kUsbLogToFile | kUsbLogToDebugger);
  ASSERT_EQ(session.Connect("", "someone"), 0);
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  // Closed before reading, so that the file holds everything that was logged.
  CloseUsbLog();
  const std::string file = log.File();
  EXPECT_NE(file.find("UserId = [someone]"), std::string::npos) << "the log was written:\n" << file;
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  EXPECT_EQ(file.find("1234"), std::string::npos) << file;
  EXPECT_TRUE(trace.Contains("UserId = [someone]"));
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace oramektwain

namespace oramektwain {
namespace {

TEST(CallerWindow, PostsNeverWaitKeepTheirOrderAndFailForAGoneWindow) {
  // These objects stand outside the inner block because the window's handler uses them by
  // reference; they must live until the window is gone.
  zr::testing::FreshMachineRoot root;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<uint64_t> received;
  uint64_t handle = 0;
  {
    // A caller whose window thread is busy with the first message until released.
    zr::MessageWindow window([&](uint32_t message, uint64_t wparam, int64_t) -> int64_t {
      std::unique_lock lock(mutex);
      if (message != ZRSCN_STATUS)
        return 0;
      // The first message blocks the window's thread here. Waiting gives up the mutex, so the test
      // can still take it to look at the received list and set the release.
      changed.wait(lock, [&] { return released; });
      received.push_back(wparam);
      changed.notify_all();
      return 0;
    });
    ASSERT_TRUE(window.valid());
    handle = window.handle();
    std::thread poster([handle] {
      for (uint64_t i = 1; i <= 50; ++i)
        EXPECT_TRUE(PostToCallerWindow(handle, ZRSCN_STATUS, i, 0));
    });
    // Two threads post at once with separate ranges, 1 to 50 and 51 to 100, so each received
    // number tells which thread sent it.
    for (uint64_t i = 51; i <= 100; ++i)
      EXPECT_TRUE(PostToCallerWindow(handle, ZRSCN_STATUS, i, 0));
    poster.join();  // all posted while the window was still busy
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(received.empty());
      released = true;
      // Handler and test wait on the same condition variable for different conditions, hence
      // notify_all on both sides.
      changed.notify_all();
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return received.size() == 100; }));
    }
    std::vector<uint64_t> first, second;
    // The order between the two threads is open, so the list is split by range and each half is
    // checked alone.
    for (uint64_t id : received)
      (id <= 50 ? first : second).push_back(id);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end())) << "each thread's posts arrive in order";
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
  }
  // The window ended with the block above, so the handle is stale: the post has to report failure
  // and set the error code.
  EXPECT_FALSE(PostToCallerWindow(handle, ZRSCN_STATUS, 1, 0));
  EXPECT_EQ(zr::GetLastError(), 1400u) << "ERROR_INVALID_WINDOW_HANDLE";
}

}  // namespace
}  // namespace oramektwain
