// The exports' own rules: results without a device, connect failures, the page folder, the
// machine information handed back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "usbscan/acquire_exports.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/tests/usb_session.h"

namespace oramektwain {
namespace {

using testing::Posted;
using testing::UsbSession;
using zr::usbsim::ScannerScenario;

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

TEST(UsbAcquireExports, ConnectFailuresGiveMinusElevenAfterTwentyFiveSeconds) {
  struct Row {
    const char* name;
    bool plugged;
    std::function<void(ScannerScenario&)> scenario;
    const char* request_seen;
  };
  const Row rows[] = {
      {"no device", false, [](ScannerScenario&) {}, nullptr},
      {"connect refused", true, [](ScannerScenario& s) { s.refuse_connect = true; }, "connect"},
      {"logon refused", true, [](ScannerScenario& s) { s.refuse_logon = true; }, "logon"},
      {"machine information unanswered", true, [](ScannerScenario& s) { s.unanswered = "machine_info"; },
       "machine-info"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScannerScenario scenario;
    row.scenario(scenario);
    UsbSession session(scenario, row.plugged);
    const uint64_t started = zr::TickCount64();
    EXPECT_EQ(session.Connect(), -11);
    EXPECT_GE(zr::TickCount64() - started, 25000u);
    EXPECT_EQ(UsbAcquireLogon(), 0) << "the connection object exists while the thread tries";
    ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 14); }));
    const std::vector<int> statuses = testing::Statuses(session.Messages(), false);
    EXPECT_EQ(statuses.front(), 16);
    for (int status : statuses)
      EXPECT_TRUE(status == 16 || status == 14) << status;
    if (row.request_seen != nullptr) {
      EXPECT_GE(session.scanner().Count(row.request_seen), 1u);
    }
    EXPECT_EQ(UsbAcquireDisConnect(), 0);
    EXPECT_EQ(UsbAcquireLogon(), -1);
  }
}

TEST(UsbAcquireExports, ConnectHandsBackTheMachineInformation) {
  ScannerScenario scenario;
  scenario.machine_info = "\nT=on\nE=600x600\nG=100X100\nM=64\nC=210,297\nF=0,0,4960,7016";
  UsbSession session(scenario);
  UsbMachineInfo info{};
  std::snprintf(info.UserId, sizeof info.UserId, "J\xC3\xBCrgen");
  std::snprintf(info.Password, sizeof info.Password, "s3cret");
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
  EXPECT_EQ(session.scanner().Logons()[0], "\nG=J\xC3\xBCrgen\nH=s3cret\nC=\n");
  EXPECT_TRUE(std::filesystem::is_directory(PageFolderPath("ZR_TWAIN"))) << "empty TempFolder means ZR_TWAIN";
  EXPECT_EQ(session.Connect(), -1) << "a second connect while the scan thread runs";
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(GetMachineInfo(&again), -1) << "the connection object ended with the thread";
  EXPECT_EQ(session.scanner().Count("disconnect"), 1u);
}

TEST(UsbAcquireExports, TempFolderMustBeOnePlainName) {
  ScannerScenario scenario;
  UsbSession session(scenario);
  std::filesystem::create_directories(PageFolderPath("target"));
  std::filesystem::create_directory_symlink(PageFolderPath("target"), PageFolderPath("link"));
  for (const char* name : {"..", ".", "a\\b", "a/b", "C:x", "link"}) {
    EXPECT_EQ(session.Connect(name), -1) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(PageFolderPath("a")));
  EXPECT_EQ(session.Connect("Seiten \xC3\xA4\xE2\x82\xAC"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(PageFolderPath("Seiten \xC3\xA4\xE2\x82\xAC")));
}

TEST(UsbAcquireExports, DisconnectWhileConnectingEndsTheThread) {
  ScannerScenario scenario;
  scenario.refuse_connect = true;
  UsbSession session(scenario);
  std::thread connect([&session] { EXPECT_EQ(session.Connect(), 17185) << "the thread's exit code"; });
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 16); }));
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  connect.join();
}

TEST(UsbAcquireExports, SecretsNeverReachTheLog) {
  ScannerScenario scenario;
  UsbSession session(scenario);
  zr::DebugCapture trace;
  ASSERT_EQ(session.Connect("", "someone"), 0);
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace oramektwain
