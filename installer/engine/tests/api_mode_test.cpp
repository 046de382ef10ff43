#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "installer/common/qvapi.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/tests/deployer_runner.h"
#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/machine_root.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine {
namespace {

class ApiMode : public ::testing::Test {
 protected:
  Process Start(std::vector<std::u16string> words) { return StartDeployer(std::move(words)); }
  // Opens the client end once the engine serves the name.
  void OpenClient(NamedPipe& pipe, std::u16string_view name) {
    ASSERT_TRUE(
        zr::testing::WaitUntil([&] { return pipe.Open(name) == ERROR_SUCCESS; }, std::chrono::seconds(60)))
        << "the engine never served the pipe";
  }
  static void Send(NamedPipe& pipe, const std::u16string& request) {
    std::u16string bytes = request + u'\0';
    ASSERT_EQ(pipe.Write(bytes.data(), bytes.size() * 2), ERROR_SUCCESS);
  }
  static std::u16string Receive(NamedPipe& pipe) {
    char16_t buffer[4200] = {};
    size_t got = 0;
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer), &got), ERROR_SUCCESS);
    EXPECT_GE(got, 2u);
    EXPECT_EQ(got >= 2 ? buffer[got / 2 - 1] : u'x', u'\0') << "every reply ends with its NUL";
    return std::u16string(buffer);
  }
  static uint32_t ExitOf(const Process& process) {
    EXPECT_EQ(process.Wait(30000), kWaitObject0);
    return process.ExitCode();
  }
  testing::FreshMachineRoot root;
};

TEST_F(ApiMode, ServesRequestsUntilQuit) {
  root.WriteFile(u"C:\\Work\\Grüße.txt", "x");
  Process engine = Start({u"API", u"1234", u"MyPipe"});
  NamedPipe pipe;
  OpenClient(pipe, u"\\\\.\\pipe\\MyPipe");
  struct Case {
    std::u16string request;
    std::u16string reply;
  } cases[] = {
      {u"SETHWND 0", u"0 0 \"\""},
      {u"NOSUCHWORD -x", u"0 0 \"\""},
      {u"DELETEFILE -i \"C:\\Work\\Grüße.txt\"", u"1 0 \"File deleted\""},
      {std::u16string(1024, u'A'), u"0 87 \"\""},  // 2048 bytes and no room for its NUL
      {u"DELETEFILE -i C:\\Work\\none", u"1 0 \"\""},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Send(pipe, c.request);
    EXPECT_EQ(U8(Receive(pipe)), U8(c.reply)) << U8(c.request.substr(0, 40));
  }
  Send(pipe, u"GETOSVERSION");
  const std::string version = U8(Receive(pipe));
  EXPECT_EQ(version.rfind("1 ", 0), 0u) << version;
  EXPECT_NE(version.find("\"GETOSVERSION successful\""), std::string::npos) << version;
  for (int round = 0; round < 2; ++round) {
    Send(pipe, u"GETSYSINFO");
    EXPECT_EQ(U8(Receive(pipe)), "1 0 \"x64-based PC," + U8(ComputerName()) + "\"") << "round " << round;
  }
  Send(pipe, u"QUIT");
  EXPECT_EQ(ExitOf(engine), 0u);
  char16_t none[8];
  size_t got = 0;
  EXPECT_EQ(pipe.Read(none, sizeof(none), &got), ERROR_BROKEN_PIPE) << "QUIT gets no reply";
}

// A file far past what its kind may hold (a sparse INF of a terabyte) fails its request with an
// answer, and the session serves the next one: nothing of it is held in memory.
TEST_F(ApiMode, AnInfTooLargeForAnInfFailsItsRequestAndTheSessionGoesOn) {
  const std::filesystem::path inf = root.WriteFile(u"C:\\Pkg\\big.inf", "[Version]\r\n");
  ASSERT_EQ(truncate(inf.c_str(), off_t{1100} << 30), 0);
  Process engine = Start({u"API", u"0", u"BigInfPipe"});
  NamedPipe pipe;
  OpenClient(pipe, u"\\\\.\\pipe\\BigInfPipe");
  Send(pipe, u"PREINSTINF -i C:\\Pkg\\big.inf");
  EXPECT_EQ(U8(Receive(pipe)), "1 1 \"\"");
  Send(pipe, u"GETSYSINFO");
  EXPECT_EQ(U8(Receive(pipe)).rfind("1 0 ", 0), 0u) << "the next request is served";
  Send(pipe, u"QUIT");
  EXPECT_EQ(ExitOf(engine), 0u);
}

TEST_F(ApiMode, SecondEngineOnAServedNameExitsOne) {
  Process first = Start({u"API", u"0", u"Shared"});
  NamedPipe pipe;
  OpenClient(pipe, u"Shared");
  EXPECT_EQ(ExitOf(Start({u"API", u"0", u"Shared"})), 1u);
  Send(pipe, u"QUIT");
  EXPECT_EQ(ExitOf(first), 0u);
}

TEST_F(ApiMode, ClientLeavingEndsTheEngine) {
  // The default name, also when a fourth word follows the pipe name.
  for (const auto& words :
       zr::testing::Rows({std::vector<std::u16string>{u"API", u"0"},
                          std::vector<std::u16string>{u"API", u"1234", u"MyPipe", u"extra"}})) {
    Process engine = Start(words);
    {
      NamedPipe pipe;
      OpenClient(pipe, u"ZrPkgInst");
      Send(pipe, u"GETOSVERSION");
      Receive(pipe);
    }
    EXPECT_EQ(ExitOf(engine), 0u) << words.size() << " words";
  }
}

// However its hidden window goes, the engine ends: a posted or a sent WM_CLOSE, or the Close of
// its system menu, with which the window's default handling destroys it.
TEST_F(ApiMode, ClosingTheWindowEndsTheEngine) {
  const struct {
    const char* how;
    bool sent;
    uint32_t message;
    WParam wparam;
  } ways[] = {{"posted WM_CLOSE", false, WM_CLOSE, 0},
              {"sent WM_CLOSE", true, WM_CLOSE, 0},
              {"sent SC_CLOSE", true, WM_SYSCOMMAND, SC_CLOSE}};
  for (const auto& way : zr::testing::Rows(ways)) {
    Process engine = Start({u"API", u"0", u"Closed"});
    NamedPipe pipe;
    OpenClient(pipe, u"Closed");
    WindowHandle hidden = 0;
    zr::testing::WaitUntil([&] { return (hidden = FindWindowEx(0, 0, u"ZrPkgInst", u"", true, false)) != 0; });
    ASSERT_NE(hidden, 0u) << "the hidden window of class ZrPkgInst";
    EXPECT_FALSE(IsWindowVisible(hidden));
    if (way.sent) {
      SendMessage(hidden, way.message, way.wparam, 0);
    } else {
      PostMessage(hidden, way.message, way.wparam, 0);
    }
    const bool ended = engine.Wait(30000) == kWaitObject0;
    EXPECT_TRUE(ended) << way.how;
    if (ended) {
      EXPECT_EQ(engine.ExitCode(), 0u) << way.how;
    } else {
      engine.Terminate(1);
      engine.Wait(30000);
    }
  }
}

// API and SETHWND take a caller window only when it exists.
TEST_F(ApiMode, CallerWindowsAreTakenOnlyWhenTheyExist) {
  WindowClassInfo info;
  info.name = u"CallerProbe";
  RegisterClass(info);
  CreateWindowArgs args;
  args.class_name = info.name;
  const WindowHandle live = CreateWindowEx(args);
  ASSERT_NE(live, 0u);
  const WindowHandle gone = CreateWindowEx(args);
  ASSERT_TRUE(DestroyWindow(gone));
  const std::u16string live_text = U16(std::to_string(live)), gone_text = U16(std::to_string(gone));

  PKGMAIN main;
  struct Step {
    std::u16string request;
    WindowHandle caller;
  } steps[] = {{u"SETHWND " + live_text, live}, {u"SETHWND " + gone_text, 0}, {u"SETHWND " + live_text, live},
               {u"SETHWND", 0}, {u"SETHWND x", 0}};
  for (const Step& step : zr::testing::Rows(steps)) {
    main.HandleRequest(step.request);
    EXPECT_EQ(main.m_hCallerWnd, step.caller) << U8(step.request);
  }
  // API mode on a thread of this process, ended by its client's QUIT.
  for (const WindowHandle start : zr::testing::Rows({live, gone})) {
    main.m_hCallerWnd = 0;
    std::thread api([&main, start] { main.HandleRequest(u"API " + U16(std::to_string(start)) + u" InProcess"); });
    NamedPipe pipe;
    OpenClient(pipe, u"InProcess");
    Send(pipe, u"QUIT");
    api.join();
    EXPECT_EQ(main.m_hCallerWnd, start == live ? live : 0) << start;
  }
  DestroyWindow(live);
  UnregisterClass(info.name);
}

// The engine waits for the program that started it; once that has ended without coming, the
// engine ends too rather than wait for good.
TEST_F(ApiMode, AnEngineWhoseStarterEndedBeforeComingEnds) {
  ProcessOptions options;
  options.host_program = ZR_PKGHELPER;
  options.command_line = u"pkghelper";
  options.arguments = {u"--start", Utf8ToUtf16(ZR_DEPLOYER32), u"API 0 Orphaned", u"--wait", u"C:\\Go"};
  Process starter;
  ASSERT_EQ(Process::Start(options, &starter), ERROR_SUCCESS);
  WindowHandle hidden = 0;
  zr::testing::WaitUntil([&] { return (hidden = FindWindowEx(0, 0, u"ZrPkgInst", u"", true, false)) != 0; },
                         std::chrono::seconds(60));
  ASSERT_NE(hidden, 0u) << "the engine runs and serves its pipe";
  root.WriteFile(u"C:\\Go", "");
  EXPECT_EQ(ExitOf(starter), 0u);
  EXPECT_TRUE(zr::testing::WaitUntil([&] { return !IsWindow(hidden); }, std::chrono::seconds(60)))
      << "the engine is still waiting for a client that will never come";
  // The window goes before the process has closed its pipe.
  NamedPipe again;
  EXPECT_TRUE(zr::testing::WaitUntil([&] { return again.Create(u"Orphaned", 1, true) == ERROR_SUCCESS; }))
      << "the name is free again";
}

// A Windows 9x machine has no named pipes: the engine takes the flag when it starts, and API mode
// then serves no pipe and ends at once.
TEST_F(ApiMode, OnWindowsNinetyEightNoPipeIsServed) {
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98().InJapan()), 0u);
  {
    PKGMAIN main;
    EXPECT_TRUE(main.m_bNoNamedPipes);
    EXPECT_EQ(main.m_nLanguage, QVAPI().language);
    EXPECT_NE(main.m_nLanguage, 0);
  }
  Process engine = Start({u"API", u"0", u"NinePipe"});
  const bool ended = engine.Wait(30000) == kWaitObject0;
  if (!ended)
    engine.Terminate(1);
  ASSERT_TRUE(ended) << "the engine served a pipe";
  EXPECT_EQ(engine.ExitCode(), 1u);
}

// The hidden window's class: the arrow cursor and the light grey stock brush; the window takes the
// system's default place and size unless it was given a rectangle.
TEST_F(ApiMode, TheHiddenWindowsClassHasTheArrowCursorAndTheLightGreyBrush) {
  PKGMAIN main;
  ASSERT_EQ(main.CreateWin32(u"ZrPkgInstClass", WS_OVERLAPPEDWINDOW, 0, 0), 1);
  WindowClassInfo info;
  ASSERT_TRUE(GetClassInfo(u"ZrPkgInstClass", &info));
  CursorSource cursor;
  ASSERT_TRUE(GetCursorSource(info.cursor, &cursor));
  EXPECT_EQ(cursor.module, 0u);
  EXPECT_EQ(cursor.id, IDC_ARROW);
  EXPECT_EQ(info.background, static_cast<uint64_t>(GetStockObject(kLtGrayBrush)));
  // No rectangle of its own: the system's default place and size, not an empty window at 0,0.
  EXPECT_GT(main.m_rcWindow.width(), 0);
  EXPECT_GT(main.m_rcWindow.height(), 0);
  EXPECT_NE(main.m_rcWindow.left, CW_USEDEFAULT);
  DestroyWindow(main.m_hWnd);

  PKGMAIN placed;
  placed.m_rcWindow = Rect{10, 20, 110, 70};
  ASSERT_EQ(placed.CreateWin32(u"ZrPkgInstClass", WS_OVERLAPPEDWINDOW, 0, 0), 1);
  EXPECT_EQ(placed.m_rcWindow, (Rect{10, 20, 110, 70}));
  DestroyWindow(placed.m_hWnd);
  UnregisterClass(u"ZrPkgInstClass");
}

// The server logs each request it reads with its size in bytes (a password hidden) and each read
// that fails with its error: here the client's leaving.
TEST_F(ApiMode, TheServerLogsEachRequestItReadsAndEachFailedRead) {
  RegKey log_key;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &log_key),
      0u);
  ASSERT_EQ(log_key.SetDword(u"Debug", 1), 0u);
  std::string log;
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
  auto run = std::async(std::launch::async, [&log] {
    return zr::testing::RunProgram(ZR_DEPLOYER32, {"API", "0", "LogPipe"}, {}, &log).exit_code;
  });
  const std::u16string request = u"DELETEFILE -i C:\\none -pwd Geheim";
  {
    NamedPipe pipe;
    OpenClient(pipe, u"LogPipe");
    Send(pipe, request);
    Receive(pipe);
  }
  const int exit_code = run.get();
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
  EXPECT_EQ(exit_code, 0);
  const std::string data =
      "DATA " + std::to_string((request.size() + 1) * 2) + ", [DELETEFILE -i C:\\none -pwd ***]";
  EXPECT_NE(log.find(data), std::string::npos) << log;
  EXPECT_EQ(log.find("Geheim"), std::string::npos) << "the password reached the log";
  EXPECT_NE(log.find("ReadFile 2 Error[109]"), std::string::npos) << log;
}

TEST(NamedPipeErrors, BeforeAndAfterAClient) {
  testing::FreshMachineRoot root;
  NamedPipe server;
  ASSERT_EQ(server.Create(u"Errs", 1, true), ERROR_SUCCESS);
  char buffer[8];
  size_t got = 0;
  EXPECT_EQ(server.Read(buffer, sizeof(buffer), &got), kErrorPipeListening);
  NamedPipe none;
  EXPECT_EQ(none.Open(u"NotServed"), ERROR_FILE_NOT_FOUND);
  NamedPipe client;
  ASSERT_EQ(client.Open(u"errs"), ERROR_SUCCESS) << "names ignore case";
  ASSERT_EQ(server.Connect(), ERROR_SUCCESS);
  ASSERT_EQ(client.Write("0123456789", 10), ERROR_SUCCESS);
  EXPECT_EQ(server.Read(buffer, sizeof(buffer), &got), ERROR_MORE_DATA);
  EXPECT_EQ(got, sizeof(buffer));
  client.Close();
  EXPECT_EQ(server.Read(buffer, sizeof(buffer), &got), ERROR_BROKEN_PIPE);
}

}  // namespace
}  // namespace zr::installer::engine
