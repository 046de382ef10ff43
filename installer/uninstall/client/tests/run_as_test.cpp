/*
 * Runs the client with account details and checks which way it starts the engine: through the
 * CreateProcessWithLogonW entry of advapi32.dll or directly. A test entry registered in that place
 * records its arguments in one shared record, then either refuses or starts the command line as an
 * ordinary process. The fixture resets the record and registers the entry before each test body. A
 * test that wants a refusal must ask for it before it constructs the client, because the
 * connection is already settled when the constructor returns.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/client/qv_runas.h"
#include "installer/uninstall/client/tests/engine_client_fixture.h"
#include "platform/base/win_error.h"
#include "platform/loader/system_modules.h"
#include "platform/process/logon_start.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/slow_clock.h"

namespace zr::sweeper {
namespace {

// What the test's CreateProcessWithLogonW saw, and whether it should refuse.
struct LogonCall {
  std::u16string user, domain, password, command_line, desktop;
  uint32_t logon_flags = 0, show = 0;
  int calls = 0;
  bool refuse = false;
  // The engine the entry started, kept here so a test can still wait for it once the client is
  // gone.
  Process started;
};
LogonCall logon;

int32_t TestCreateProcessWithLogonW(const char16_t* user, const char16_t* domain, const char16_t* password,
                                    uint32_t logon_flags, const char16_t* application, const char16_t* command_line,
                                    uint32_t, const void*, const char16_t*, const LogonStartupInfo* startup,
                                    LogonProcessInformation* information) {
  // Counted before the refusal check, so refused calls show up in the number too.
  ++logon.calls;
  logon.user = user;
  logon.domain = domain;
  logon.password = password;
  logon.logon_flags = logon_flags;
  logon.command_line = command_line;
  logon.desktop = startup->desktop;
  logon.show = startup->show_window;
  // A separate application name is refused as well: the client must pass the program inside the
  // command line.
  if (logon.refuse || application != nullptr) {
    SetLastError(ERROR_LOGON_FAILURE);
    return 0;
  }
  ProcessOptions options;
  options.command_line = command_line;
  if (Process::Start(options, &logon.started) != ERROR_SUCCESS) return 0;
  information->process_id = logon.started.id();
  // No thread is known here, so any nonzero id serves; the process id is the real one.
  information->thread_id = 1;
  return 1;
}

class RunAs : public EngineClientTest {
 protected:
  RunAs() {
    // The record is a global that outlives each test; without the reset, calls and a refusal would
    // carry over into the next one.
    logon = LogonCall();
    RegisterSystemModule(u"advapi32.dll", {{"CreateProcessWithLogonW", reinterpret_cast<void*>(&TestCreateProcessWithLogonW)}});
  }
};

TEST_F(RunAs, AFullAccountStartsTheEngineThroughTheLogonEntry) {
  {
    // The client lives in an inner scope, so its destructor has run before the wait at the end of
    // the test.
    PKGAPI api(0, u"OFFICE", u"Jürgen", u"s3cr3t-Päss");
    EXPECT_TRUE(api.pipe()->connected()) << "the engine started under the account is accepted";
    EXPECT_EQ(api.DeleteFile(u"C:\\none"), 0);
  }
  EXPECT_EQ(logon.calls, 1);
  EXPECT_EQ(U8(logon.user), "Jürgen");
  EXPECT_EQ(U8(logon.domain), "OFFICE");
  EXPECT_EQ(U8(logon.password), "s3cr3t-Päss");
  EXPECT_EQ(logon.logon_flags, kLogonWithProfile);
  EXPECT_EQ(U8(logon.desktop), "winsta0\\default");
  EXPECT_EQ(logon.show, kSwShowNormal);
  // The first 41 characters end inside the word after "API 0 "; the rest of the command line is
  // left open.
  EXPECT_EQ(U8(logon.command_line).substr(0, 41), "\"C:\\Sweeper\\deployer32.exe\" API 0 deploye");
  EXPECT_EQ(LogLinesWith("QVRUNAS::RunAs - CreateProcessWithLogonW success"), 1u);
  EXPECT_EQ(LogLinesWith("s3cr3t"), 0u) << "the password never reaches the log";
  EXPECT_EQ(logon.started.Wait(20000), kWaitObject0) << "QUIT ended it";
}

// Each row lacks one part: an empty domain, a null user, an empty password. One missing part is
// enough to bypass the logon entry, yet the client must still connect.
TEST_F(RunAs, AnIncompleteAccountStartsTheEngineDirectly) {
  const char16_t* accounts[][3] = {{u"", u"user", u"pw"}, {u"D", nullptr, u"pw"}, {u"D", u"user", u""}};
  // The client's connect window, ten times as long in real time for a slow engine start.
  const zr::testing::SlowClock patient(10);
  for (const auto& account : zr::testing::Rows(accounts)) {
    PKGAPI api(0, account[0], account[1], account[2]);
    EXPECT_TRUE(api.pipe()->connected());
  }
  EXPECT_EQ(logon.calls, 0);
}

TEST_F(RunAs, FailsWhenTheEntryRefusesOrIsMissing) {
  logon.refuse = true;
  {
    PKGAPI api(0, u"D", u"user", u"pw");
    EXPECT_FALSE(api.pipe()->connected());
  }
  // 1326 is ERROR_LOGON_FAILURE, the code the test entry sets when it refuses.
  EXPECT_EQ(LogLinesWith("CreateProcessWithLogonW failed - 1326"), 1u);
  EXPECT_EQ(LogLinesWith("CreateProcess failure - 1326"), 1u);

  for (const char* hidden : zr::testing::Rows({"CreateProcessWithLogonW", ""})) {
    ASSERT_TRUE(HideSystemEntry(u"advapi32.dll", hidden));
    QVRUNAS runas;
    EXPECT_FALSE(runas.RunAs(u"D", u"user", u"pw", u"\"C:\\Sweeper\\deployer32.exe\" API 0 X")) << hidden;
    // The entry is shown again so that each round hides just its own name.
    ASSERT_TRUE(HideSystemEntry(u"advapi32.dll", hidden, false));
  }
  // Still the one refused call from above: no round with a hidden entry got through to the test
  // function.
  EXPECT_EQ(logon.calls, 1);
}

}  // namespace
}  // namespace zr::sweeper
