/*
 * Exercises PKGPIPE, the client's connection to the engine, partly by itself and partly through
 * PKGAPI. The tests script an engine peer, start it with StartServer or by constructing PKGAPI,
 * and then look at how replies are cut and collected, how connecting is retried, and when the
 * engine is given up and ended. Tests about time put a FakeClock in place, and where the client
 * blocks on it they run the client on a second thread and advance the clock from the first. Scopes
 * matter throughout: destroying the client sends QUIT if it is connected, so checks on the
 * engine's end come after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/client/tests/engine_client_fixture.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kEngine[] = u"C:\\Sweeper\\deployer32.exe";

// Reads up to the first NUL, so the buffer must contain one.
std::u16string Text(const std::vector<char16_t>& buffer) { return std::u16string(buffer.data()); }

TEST_F(EngineClientTest, MultiLineAnswersEndAtEofOrAtAnUnhandledStatus) {
  zr::testing::WriteEnginePeerScript(R"(when ROWS
reply 1 2 "ROWS successful"
reply first
reply 
reply second
reply eof
when NONE
reply 1 0 "NONE successful"
reply EOF
when REFUSED
reply 0 0 ""
when NEXT
reply 1 0 "NEXT successful"
reply EOF
)");
  // StartServer is given the pipe name here, so the test needs no PKGAPI and sees the raw replies.
  PKGPIPE pipe(nullptr, nullptr, nullptr);
  pipe.StartServer(0, kEngine, u"deployer32{MULTI}");
  ASSERT_TRUE(pipe.connected());
  // The order counts. NEXT follows REFUSED to show that the client did not wait for an EOF that
  // never comes. The ROWS case that does not collect stands last, so its unread rows cannot
  // disturb another case.
  struct Case {
    const char16_t* request;
    bool collect;
    const char* status;
    std::vector<std::u16string> rows;
  } cases[] = {
      {u"ROWS", true, "1 2 \"ROWS successful\"", {u"first", u"second"}},  // empty row skipped, "eof" in any case
      {u"NONE", true, "1 0 \"NONE successful\"", {}},
      {u"REFUSED", true, "0 0 \"\"", {}},  // nothing follows an unhandled status
      {u"NEXT", true, "1 0 \"NEXT successful\"", {}},  // so the next answer is not out of step
      {u"ROWS", false, "1 2 \"ROWS successful\"", {}},  // only the first reply when not collecting
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Filled with '?' and not zeros, so the NUL that ends the status has to come from
    // TransactMulti.
    std::vector<char16_t> status(PKGAPI::kLongReply, u'?');
    std::vector<std::u16string> rows;
    // Nonzero for REFUSED too: the return value tells that a status was read, not that the engine
    // handled the request.
    EXPECT_GT(pipe.TransactMulti(c.request, status.data(), status.size(), &rows, c.collect), 0u) << U8(c.request);
    EXPECT_EQ(U8(Text(status)), c.status) << U8(c.request);
    EXPECT_EQ(rows, c.rows) << U8(c.request);
  }
}

TEST_F(EngineClientTest, LongAndUnterminatedRepliesAreCutToFit) {
  zr::testing::WriteEnginePeerScript(R"(when LONG
pad 6000 1 0 "
when ROW
reply 1 1 "ROW successful"
pad 3000 R
reply EOF
when BARE
bare 1 0 "no terminator"
)");
  PKGPIPE pipe(nullptr, nullptr, nullptr);
  pipe.StartServer(0, kEngine, u"deployer32{LONG}");
  ASSERT_TRUE(pipe.connected());
  // Eight units more than the client is told about, filled with '#', so that a write past the
  // stated size becomes visible.
  std::vector<char16_t> reply(PKGAPI::kShortReply + 8, u'#');
  // The message is 6000 characters and a NUL, 6001 * 2 = 12002 bytes, so one read cannot take it
  // whole.
  EXPECT_EQ(pipe.Transact(u"LONG", reply.data(), PKGAPI::kShortReply), PKGPIPE::kReadBytes)
      << "one read takes 8192 bytes of the 12002";
  EXPECT_EQ(Text(reply).size(), PKGAPI::kShortReply - 1);
  EXPECT_EQ(reply[PKGAPI::kShortReply], u'#') << "nothing written past the buffer";
  std::vector<char16_t> status(PKGAPI::kLongReply, u'\0');
  std::vector<std::u16string> rows;
  pipe.TransactMulti(u"ROW", status.data(), status.size(), &rows, true);
  ASSERT_EQ(rows.size(), 1u) << "the cut-off rest of LONG never shows up as a reply";
  // The row of 3000 is cut as well, with one unit kept for the NUL.
  EXPECT_EQ(rows[0].size(), PKGPIPE::kRowUnits - 1);
  // Clears LONG's text, so that what is compared next can come only from BARE.
  std::fill(reply.begin(), reply.end(), u'\0');
  pipe.Transact(u"BARE", reply.data(), PKGAPI::kShortReply);
  EXPECT_EQ(U8(Text(reply)), "1 0 \"no terminator\"");
}

TEST_F(EngineClientTest, AnEngineDyingMidAnswerEndsTheExchange) {
  // The status announces two rows, but the peer ends after the first and sends no EOF.
  zr::testing::WriteEnginePeerScript(R"(when ENUMDEVICES*
reply 1 2 "ENUMDEVICES successful"
reply "row one"
die
)");
  PKGAPI api;
  std::vector<std::u16string> rows;
  EXPECT_EQ(api.EnumDevices(u"Image", u"", &rows), 0) << "a list without its end is a failure";
  // The row that did arrive is not handed over: the caller gets a complete list or nothing.
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(api.DeleteFile(u"C:\\x"), 0) << "later commands fail at once";
  EXPECT_EQ(LogLinesWith("the answer broke off"), 1u);
  EXPECT_EQ(api.pipe()->engine().Wait(20000), kWaitObject0);
  // The code the peer leaves with on `die`, which shows that it ended by itself and was not ended
  // by the client.
  EXPECT_EQ(api.pipe()->engine().ExitCode(), 3u);
}

TEST_F(EngineClientTest, ConnectsWhenTheEnginePipeComesLate) {
  zr::testing::WriteEnginePeerScript("pipe-after C:\\EnginePeer\\go\n");
  PKGPIPE pipe(nullptr, nullptr, nullptr);  // outlives the clock: its QUIT pause runs on the real one
  // With `false` a pause lasts until the test advances the clock, so the tries can be stepped one
  // by one.
  FakeClock clock(false);
  // StartServer blocks in its pauses, so it needs a thread of its own while this one moves the
  // clock.
  auto started = std::async(std::launch::async, [&] { pipe.StartServer(0, kEngine, u"deployer32{LATE}"); });
  // Waits until try `attempt` has failed and its pause has begun.
  auto wait_for_pause_after = [&](size_t attempt) {
    // Both conditions are needed. The log line alone may appear before the pause has begun, and an
    // advance made then would be over before the client starts to wait.
    const auto paused = [&] { return LogLinesWith("Try to connect ") == attempt && clock.Sleepers() == 1; };
    ASSERT_TRUE(zr::testing::WaitUntil(paused)) << "try " << attempt << " never paused";
  };
  for (size_t attempt = 1; attempt < 40; ++attempt) {
    wait_for_pause_after(attempt);
    clock.Advance(50);
  }
  // The client now rests after try 40, with 39 pauses of 50 ms behind it, 1950 ms in all.
  wait_for_pause_after(40);
  EXPECT_EQ(clock.Milliseconds(), 39u * 50u);
  root.WriteFile(u"C:\\EnginePeer\\go", "");
  // The clock moves only once the pipe is served, so try 41 is sure to find it and the count below
  // is exact.
  ASSERT_TRUE(zr::testing::WaitForEnginePeerEvent("@serving"));
  clock.Advance(50);
  started.get();
  EXPECT_TRUE(pipe.connected());
  EXPECT_EQ(LogLinesWith("Try to connect 41"), 1u);
  EXPECT_EQ(LogLinesWith("Try to connect 42"), 0u);
  EXPECT_EQ(pipe.engine_process_id(), pipe.engine().id());
}

TEST_F(EngineClientTest, NoPipeWithinEightyTriesLeavesEveryCommandFailing) {
  zr::testing::WriteEnginePeerScript("no-pipe\n");
  // Outlives the client, so the engine's end can be checked after the destructor has run.
  Process engine;
  {
    FakeClock clock;  // each 50 ms pause passes at once
    PKGAPI api;
    engine = api.pipe()->engine();
    EXPECT_FALSE(api.pipe()->connected());
    // 80 tries have 79 pauses between them, 3950 ms; no pause follows the last one.
    EXPECT_EQ(clock.Milliseconds(), 79u * 50u);
    // An arbitrary mark: commands that fail for want of a connection must leave the error field
    // alone.
    api.m_nErrorCode = 42;
    EXPECT_EQ(api.DeleteFile(u"C:\\x"), 0);
    EXPECT_EQ(api.RemoveCmdArp(0, u"P", u"", u""), static_cast<int>(ERROR_PIPE_NOT_CONNECTED))
        << "its result is an error code: no engine is no success";
    EXPECT_EQ(api.m_nErrorCode, 42);
  }
  EXPECT_EQ(LogLinesWith("Try to connect 80"), 1u);
  EXPECT_EQ(LogLinesWith("Try to connect 81"), 0u);
  EXPECT_EQ(LogLinesWith("Pipe = INVALID_HANDLE_VALUE"), 1u);
  EXPECT_EQ(LogLinesWith("CLIENT - Send quit message"), 0u) << "no QUIT without a connection";
  EXPECT_EQ(engine.Wait(20000), kWaitObject0) << "the engine that was never reached has been ended";
}

// On a loaded machine the engine may serve its pipe only after the client's last try: the client
// then ends it, or it would wait for that client for good.
TEST_F(EngineClientTest, AnEngineServingAfterTheLastTryIsEndedByTheClient) {
  // Nothing in this test creates the `go` file, so the peer still waits to serve when the client
  // gives up.
  zr::testing::WriteEnginePeerScript("pipe-after C:\\EnginePeer\\go\n");
  Process engine;
  {
    PKGPIPE pipe(nullptr, nullptr, nullptr);
    {
      FakeClock clock;  // each 50 ms pause passes at once
      pipe.StartServer(0, kEngine, u"deployer32{LATE}");
    }
    EXPECT_FALSE(pipe.connected());
    engine = pipe.engine();
  }
  ASSERT_EQ(engine.Wait(20000), kWaitObject0) << "the engine is left waiting for its client";
  // The exit code shows who ended the engine: the client passes this error when it ends the
  // process.
  EXPECT_EQ(engine.ExitCode(), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(LogLinesWith("Ending the engine not reached"), 1u);
}

// An engine that takes a request and never answers: the reply's limit on the clock (longer for
// every command whose work may take long: the removals, which can run other programs' uninstallers,
// and the folder deletion) fails the step, the log says so, the engine is ended and later commands
// fail at once.
struct SilentCase {
  const char* name;
  std::function<int(PKGAPI&)> run;
  int failed;  // the operation's result once the limit passed
  uint32_t limit_ms;
};

TEST_F(EngineClientTest, AnEngineThatNeverAnswersIsGivenUpAfterTheReplyLimit) {
  // SETHWND is answered, so commands that announce a window first get as far as the request that
  // is to time out.
  zr::testing::WriteEnginePeerScript(R"(when SETHWND*
reply 1 0 ""
when *
pause 86400000
)");
  const SilentCase cases[] = {
      {"query", [](PKGAPI& a) { return a.DeleteFile(u"C:\\x"); }, 0, PKGPIPE::kReplyTimeoutMs},
      {"listing",
       [](PKGAPI& a) {
         std::vector<std::u16string> rows;
         return a.EnumDevices(u"Image", u"", &rows);
       },
       0, PKGPIPE::kReplyTimeoutMs},
      {"REMOVE",
       [](PKGAPI& a) {
         return a.Remove(0, {u"C:\\Pkg\\setup.pnf", u"C:\\Ziel", u"", 9, 0});
       },
       0, PKGPIPE::kLongReplyTimeoutMs},
      {"REMOVECMDARP", [](PKGAPI& a) { return a.RemoveCmdArp(0, u"P", u"", u""); },
       static_cast<int>(ERROR_TIMEOUT), PKGPIPE::kLongReplyTimeoutMs},
      {"RMVDRV", [](PKGAPI& a) { return a.RemoveDriver(u"D", u""); }, 0, PKGPIPE::kLongReplyTimeoutMs},
      {"RMVPRN", [](PKGAPI& a) { return a.RemovePrinter(u"B\u00fcro", false); }, 0,
       PKGPIPE::kLongReplyTimeoutMs},
      {"RMVWIA", [](PKGAPI& a) { return a.RemoveWia(0, u"D", u"Scanner", u"USB\\VID_1"); }, 0,
       PKGPIPE::kLongReplyTimeoutMs},
      {"SETUPDIREMOVEDEVICE", [](PKGAPI& a) { return a.SetupDiRemoveDevice(u"SWD\\X\\1"); }, 0,
       PKGPIPE::kLongReplyTimeoutMs},
      {"DELETEDIR", [](PKGAPI& a) { return a.DeleteDir(u"C:\\Alt"); }, 0, PKGPIPE::kLongReplyTimeoutMs},
  };
  // If the two limits were equal, the rows could not show which one a command uses.
  static_assert(PKGPIPE::kReplyTimeoutMs < PKGPIPE::kLongReplyTimeoutMs);
  for (const SilentCase& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    PKGAPI api;  // connects on the real clock
    ASSERT_TRUE(api.pipe()->connected());
    const Process engine = api.pipe()->engine();
    // Log and request list grow over the whole table, so both are compared with their size before
    // this row.
    const size_t given_up = LogLinesWith("the engine [");
    const size_t asked = zr::testing::EnginePeerRequests().size();
    {
      // The step is declared after the clock and so destroyed before it. The destructor of a
      // future from std::async waits for its thread, which therefore never outlives the clock it
      // sleeps on.
      FakeClock clock(false);
      auto step = std::async(std::launch::async, [&] { return c.run(api); });
      auto took_request = [&] {
        const std::vector<std::string> requests = zr::testing::EnginePeerRequests();
        // A row such as REMOVE sends SETHWND first. Without the second condition the clock could
        // move while the client still waits for that answer, and the wrong request would be timed.
        return requests.size() > asked && requests.back().rfind("SETHWND", 0) != 0;
      };
      ASSERT_TRUE(zr::testing::WaitUntil(took_request)) << "the engine took the request";
      // One millisecond short of the limit, the step must still be waiting after 300 ms of real
      // time. The last millisecond then has to end it, which pins the limit exactly.
      clock.Advance(c.limit_ms - 1);
      EXPECT_EQ(step.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "still within its limit";
      clock.Advance(1);
      ASSERT_EQ(step.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the limit passed";
      EXPECT_EQ(step.get(), c.failed);
    }
    EXPECT_EQ(LogLinesWith("the engine ["), given_up + 1);
    EXPECT_EQ(engine.Wait(20000), kWaitObject0) << "the silent engine was ended";
    EXPECT_TRUE(api.pipe()->timed_out());
    EXPECT_EQ(api.DeleteFile(u"C:\\y"), 0) << "later commands fail at once";
  }
}

TEST_F(EngineClientTest, AMissingEngineProgramIsLogged) {
  PKGPIPE pipe(nullptr, nullptr, nullptr);
  pipe.StartServer(0, u"C:\\Nowhere\\deployer32.exe", u"deployer32{NONE}");
  EXPECT_FALSE(pipe.connected());
  // Writing without a connection returns 0 at once.
  EXPECT_EQ(pipe.Write(u"QUIT"), 0u);
  EXPECT_EQ(LogLinesWith("CreateProcess failure - 2"), 1u);
}

// Another process serving the engine's pipe name is not taken for the engine.
TEST_F(EngineClientTest, RefusesAPipeServedByAnotherProcess) {
  NamedPipe squatter;
  // Created before the engine starts, so the name is already taken. The server behind it is this
  // test's own process and not the child that StartServer launches.
  ASSERT_EQ(squatter.Create(u"deployer32{SQUAT}", 1, true), ERROR_SUCCESS);
  PKGPIPE pipe(nullptr, nullptr, nullptr);
  pipe.StartServer(0, kEngine, u"deployer32{SQUAT}");
  EXPECT_FALSE(pipe.connected());
  EXPECT_EQ(LogLinesWith("is not the engine started"), 1u);
  EXPECT_EQ(pipe.engine().Wait(20000), kWaitObject0) << "the engine finds its name taken and ends";
}

TEST_F(EngineClientTest, ProgressReachesTheWindowNamedBySetHwnd) {
  zr::testing::WriteEnginePeerScript(R"(when REMOVE*
uninst 1 0
uninst 0 1
uninst 0 2
reply 1 0 "REMOVE successful"
)");
  struct Seen {
    WParam wparam;
    LParam lparam;
  };
  std::vector<Seen> seen;
  WindowClassInfo info;
  info.name = u"RemovalPageProbe";
  // Runs on the thread that created the window, the one that pumps below, so `seen` needs no lock.
  info.procedure = [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == 0x8901) seen.push_back({wparam, lparam});
    return DefWindowProc(window, message, wparam, lparam);
  };
  RegisterClass(info);
  CreateWindowArgs args;
  args.class_name = info.name;
  const WindowHandle page = CreateWindowEx(args);
  ASSERT_NE(page, 0u);
  {
    PKGAPI api;
    // Remove blocks until the reply comes, while the peer's progress messages need this thread to
    // handle them. Called directly, each side would wait for the other.
    auto removal = std::async(std::launch::async, [&] {
      return api.Remove(page, {u"C:\\R\\a.pnf", u"", u"", 9, 0});
    });
    // The engine's messages are sent: this thread must pump while the worker waits.
    while (removal.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      Message message;
      while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(message);
    }
    EXPECT_EQ(removal.get(), 1);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].wparam, 1u);
  EXPECT_EQ(seen[1].lparam, 1);
  EXPECT_EQ(seen[2].lparam, 2);
  const auto requests = zr::testing::EnginePeerRequests();
  ASSERT_GE(requests.size(), 2u);
  // The handle is sent as a signed 32-bit decimal, hence the cast.
  EXPECT_EQ(requests[0], "SETHWND " + std::to_string(static_cast<int32_t>(page)));
  // Already there because the block above destroyed the client.
  EXPECT_EQ(requests.back(), "QUIT");
  // The window goes first, since a class cannot be unregistered while a window of it exists. The
  // procedure also refers to this test's locals, so neither may stay behind.
  DestroyWindow(page);
  UnregisterClass(info.name);
}

}  // namespace
}  // namespace zr::sweeper
