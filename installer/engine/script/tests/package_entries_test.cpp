/*
 * Runs PkgInst's entry methods in the test's own process and compares their return values with the
 * window messages they send. The fixture registers a message-only window whose procedure records
 * three message kinds into `messages`, so a test passes that window as the caller and then reads
 * the vector. Scripts are files written below the fresh machine root, which has to exist before an
 * entry method looks for them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Each caller message as "message low high", in the order received.
class PackageEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"PackageEntriesProbe";
    info.procedure = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_PKG_PROGRESS || m == WM_PKG_SIMSTEP || m == WM_COPYDATA) {
        // Splits the low 32 bits of wParam: 0xFFFF000A is recorded as low 10, high 0xFFFF.
        messages.push_back({m, LowWord(static_cast<uint32_t>(wp)), HighWord(static_cast<uint32_t>(wp))});
        return 1;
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
    UnregisterClass(u"PackageEntriesProbe");
  }
  struct Seen {
    uint32_t message;
    uint16_t low, high;
    bool operator==(const Seen& o) const { return message == o.message && low == o.low && high == o.high; }
  };

  // Declared first, so it is built before `api` and outlives the other members.
  testing::FreshMachineRoot root;
  QVAPI api;
  WindowHandle window = 0;
  std::vector<Seen> messages;
};

TEST_F(PackageEntries, InstallReportsItsStartAndItsResult) {
  root.WriteFile(u"C:\\Pkg\\a.pnf", "[Install]\r\nExecFiles = C\r\n[C]\r\nVerify = VERIFY_FILE, C:\\none\r\n");
  struct Case {
    WindowHandle caller;
    int result;
    std::vector<Seen> seen;
  } cases[] = {
      {window, 0, {{WM_PKG_PROGRESS, 1, 0}, {WM_COPYDATA, 10, 0xFFFF}, {WM_COPYDATA, 10, 2}, {WM_PKG_PROGRESS, 2, 0}}},
      {0, 0, {}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // The vector is shared by the rows; without this the row with caller 0 would still hold the
    // first row's four messages.
    messages.clear();
    PKGJOB job;
    job.wszPnfPath = u"C:\\Pkg\\a.pnf";
    PkgInst inst(&api, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(inst.InstallPackage(c.caller, &job), c.result);
    // The script's single Verify line counts as one handled step, even with no caller window to
    // tell.
    EXPECT_EQ(inst.m_nHandled, 1);
    EXPECT_EQ(job.wszSourcePath, u"C:\\Pkg") << "the script's folder";
    EXPECT_EQ(messages, c.seen);
  }
}

TEST_F(PackageEntries, AMissingScriptRunsNothingAndInstallSucceeds) {
  PKGJOB job;
  job.wszPnfPath = u"C:\\Pkg\\none.pnf";
  PkgInst inst(&api, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The three entries answer a missing script differently: 1 here, 0 from the two below.
  EXPECT_EQ(inst.InstallPackageRemove(window, &job), 1);
  EXPECT_EQ(inst.VerifyPackage(window, &job), 0);
  EXPECT_EQ(inst.CheckPrerequisites(window, &job), 0);
}

}  // namespace
}  // namespace zr::installer::engine
