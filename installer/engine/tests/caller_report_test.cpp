/*
 * Checks how the engine reports to its caller's window, by putting a real message window in the
 * caller's place. The fixture's window procedure records the report messages it gets and answers
 * 7, and the tests then compare the recorded words, buffers and return values with what was sent.
 * The three status senders are compared with one another, including whether they write to the
 * debug log. The comma-separated result list is tested separately, without a window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_report.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/debug/debug_output.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// One recorded message. data and bytes are filled for WM_COPYDATA and stay 0 and empty for the
// others.
struct Received {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  uint64_t data;
  std::vector<uint8_t> bytes;
};

class CallerReport : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"EngineCallerProbe";
    // The procedure captures the fixture, so the window must be destroyed before the fixture goes;
    // TearDown does that. Messages other than the four reports, such as those of window creation,
    // get the default handling and are not recorded.
    info.procedure = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_COPYDATA || m == WM_PKG_SIMSTEP || m == WM_PKG_PROGRESS || m == WM_UNINST_INFO) {
        Received r{m, wp, lp, 0, {}};
        if (m == WM_COPYDATA) {
          const auto* cds = reinterpret_cast<const CopyDataStruct*>(lp);
          r.data = cds->data;
          const auto* b = static_cast<const uint8_t*>(cds->bytes);
          // The bytes are copied here because the sender's buffer is valid only while WM_COPYDATA
          // is being handled.
          r.bytes.assign(b, b + cds->size);
        }
        got.push_back(std::move(r));
        // An unusual answer: a sender that returns 7 has waited for the window and passed its
        // result back.
        return 7;
      }
      return DefWindowProc(w, m, wp, lp);
    };
    RegisterClass(info);
    CreateWindowArgs args;
    args.class_name = info.name;
    args.parent = kHwndMessage;
    window = CreateWindowEx(args);
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    DestroyWindow(window);
    UnregisterClass(u"EngineCallerProbe");
  }
  testing::FreshMachineRoot root;
  WindowHandle window = 0;
  std::vector<Received> got;
};

TEST_F(CallerReport, StatusLinesCarryAFixedZeroFilledBuffer) {
  // kept is how many units of the text arrive: 600 units are cut to 519 in the package buffer and
  // 300 to 259 in the driver buffer, while the 22-unit path arrives whole. The status 70000
  // arrives as 70000 - 65536 = 4464.
  struct Case {
    std::u16string text;
    uint32_t bytes;
    uint32_t status;
    size_t kept;
  } cases[] = {
      {u"x", kPackageStatusBytes, 0, 1},
      {u"C:\\Zielordner\\Büro.dll", kDriverStatusBytes, kStatusStarting, 22},
      {std::u16string(600, u'a'), kPackageStatusBytes, 70000, 519},  // status: low 16 bits only
      {std::u16string(300, u'b'), kDriverStatusBytes, 5, 259},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    got.clear();
    EXPECT_EQ(ReportText(window, kKindFileCopied, static_cast<uint16_t>(c.status), c.text, c.bytes), 7);
    ASSERT_EQ(got.size(), 1u);
    const Received& r = got[0];
    EXPECT_EQ(r.data, PKG_COPYDATA_STATUS);
    ASSERT_EQ(r.bytes.size(), c.bytes);
    EXPECT_EQ(LowWord(static_cast<uint32_t>(r.wparam)), kKindFileCopied);
    EXPECT_EQ(HighWord(static_cast<uint32_t>(r.wparam)), c.status & 0xFFFF);
    std::u16string text(c.bytes / 2, u'\0');
    // The payload is copied into a string of c.bytes / 2 units, so that the text and the zero tail
    // can be checked by unit index.
    std::memcpy(text.data(), r.bytes.data(), c.bytes);
    EXPECT_EQ(text.substr(0, c.kept), c.text.substr(0, c.kept));
    for (size_t i = c.kept; i < text.size(); ++i) ASSERT_EQ(text[i], u'\0') << "unit " << i;
  }
}

// The package and printer installers write each status line's text to the debug log as they send
// it; the device installer sends its lines without a word in the log.
TEST_F(CallerReport, StatusLinesOfThePackageAndPrinterInstallersAloneAreLogged) {
  const std::u16string text = u"C:\\drivers\\x.dll";
  const struct {
    const char* sender;
    std::function<int64_t(WindowHandle)> send;
    uint32_t bytes;
    bool logged;
  } rows[] = {
      {"package installer", [&](WindowHandle w) { return ReportText(w, kKindFileCopied, 0, text); },
       kPackageStatusBytes, true},
      {"printer installer",
       [&](WindowHandle w) {
         return ZRPRNAPI(w, nullptr, nullptr, false).ReportText(kKindFileCopied, 0, text);
       },
       kDriverStatusBytes, true},
      {"device installer", [&](WindowHandle w) { return DRVAPI(w, 0, false).ReportText(31, 0, text); },
       kDriverStatusBytes, false},
  };
  // Logging is switched on for all three senders, so the silence of the device installer is its
  // own and not that of a closed log.
  InitDebugLog(u"deployer", 1);
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.sender);
    got.clear();
    // A new capture for each row keeps a line logged by an earlier sender from satisfying this
    // one.
    DebugCapture capture;
    EXPECT_EQ(row.send(window), 7);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), row.bytes);
    EXPECT_EQ(capture.Contains("wszBuffer C:\\drivers\\x.dll"), row.logged);
  }
  ResetDebugLog();
}

TEST_F(CallerReport, OtherMessagesAndNoCallerWindow) {
  ReportSimulatedStep(window);
  ReportMessage(window, WM_PKG_PROGRESS, kProgressEnd, 1603, 0);
  ReportMessage(window, WM_UNINST_INFO, 0, 0, kRestartNeeded);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, WM_PKG_SIMSTEP);
  EXPECT_EQ(got[0].wparam, 0u);
  // The two values share wparam: kProgressEnd is its low word and 1603 its high word. The restart
  // flag of the next message travels in lparam instead.
  EXPECT_EQ(got[1].wparam, MakeLong(kProgressEnd, 1603));
  EXPECT_EQ(got[2].lparam, 1);
  got.clear();
  // With no caller window each report returns 0 and sends nothing, so callers need not test the
  // handle first.
  EXPECT_EQ(ReportText(0, 3, 0, u"nobody"), 0);
  EXPECT_EQ(ReportSimulatedStep(0), 0);
  EXPECT_EQ(ReportMessage(0, WM_PKG_PROGRESS, 1, 0, 0), 0);
  EXPECT_TRUE(got.empty());
}

TEST(AppendResult, CommaListUpTo4095) {
  std::u16string result;
  AppendResult(result, u"A");
  AppendResult(result, u"B");
  EXPECT_EQ(result, u"A,B");
  AppendResult(result, std::u16string(4092, u'x'));  // 3 + 4092 reaches 4095: dropped whole
  EXPECT_EQ(result, u"A,B");
  // The comma counts as well: 3 + 1 + 4091 = 4095, the longest list that is still accepted.
  AppendResult(result, std::u16string(4091, u'y'));
  EXPECT_EQ(result.size(), 4095u);
}

}  // namespace
}  // namespace zr::installer::engine
