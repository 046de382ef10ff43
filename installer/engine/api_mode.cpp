// API mode: a hidden window keeps the program's message loop while a second thread serves
// requests from one client over the pipe, one at a time, until QUIT or the client leaves.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/starter.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

constexpr std::u16string_view kClassName = u"ZrPkgInst";
constexpr size_t kRequestBytes = 2048;
constexpr uint32_t kClientLookMs = 200;

bool IsWord(const std::u16string& request, std::u16string_view word) {
  const std::vector<std::u16string> words = SplitRequest(request);
  return !words.empty() && EqualsNoCase(words[0], word);
}

// Our client is the program that started us: once it has ended without coming, nobody will.
bool WaitForClient(PKGMAIN& main, NamedPipe& pipe) {
  while (!pipe.WaitForClient(kClientLookMs)) {
    if (!main.m_bRunning.load()) return false;
    if (StarterEnded()) {
      DebugLogW(u"PipeServerLoop: the client ended before it came\n");
      return false;
    }
  }
  return true;
}

void PipeServerLoop(PKGMAIN& main, NamedPipe& pipe) {
  if (!WaitForClient(main, pipe)) return;
  if (pipe.Connect() != ERROR_SUCCESS) {
    DebugLogW(u"PipeServerLoop: client refused\n");
    return;
  }
  std::vector<char16_t> buffer(kRequestBytes / sizeof(char16_t));
  while (main.m_bRunning.load()) {
    size_t got = 0;
    const uint32_t rc = pipe.Read(buffer.data(), kRequestBytes, &got);
    if (rc == ERROR_BROKEN_PIPE || rc == kErrorPipeListening) {
      DebugLogW(u"PipeServerLoop: client left\n");
      return;  // as QUIT
    }
    const size_t units = got / sizeof(char16_t);
    size_t nul = 0;
    while (nul < units && buffer[nul] != u'\0') ++nul;
    if (rc != ERROR_SUCCESS || nul == units) {
      WritePipeText(pipe, ReplyLine(0, ERROR_INVALID_PARAMETER, u""));  // too long or without its NUL
      continue;
    }
    const std::u16string request(buffer.data(), nul);
    main.m_bReplySent = false;
    main.m_pPipe = &pipe;
    main.HandleRequest(request);
    main.m_pPipe = nullptr;
    if (main.m_bQuit) return;  // QUIT: no reply
    if (main.m_bReplySent) continue;
    if (IsWord(request, u"SETHWND")) main.SetReply(0, 0, u"");
    if (!WritePipeText(pipe, ReplyLine(main.m_nHandled, main.m_nInstallResult, main.m_wszResult))) return;
  }
}

}  // namespace

int CmdApi(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions&) {
  if (words.size() > 1) main.m_hCallerWnd = std::strtoull(U8(words[1]).c_str(), nullptr, 10);
  if (words.size() > 2 && !words[2].empty()) main.m_wszPipeName = words[2].substr(0, 259);
  DebugLogW(u"API [%s]\n", main.m_wszPipeName.c_str());

  NamedPipe pipe;
  if (main.m_bNoNamedPipes || pipe.Create(main.m_wszPipeName, 1, true) != ERROR_SUCCESS) {
    DebugLogW(u"API: pipe [%s] not served\n", main.m_wszPipeName.c_str());
    return 1;
  }
  WindowClassInfo info;
  info.name = std::u16string(kClassName);
  RegisterClass(info);  // procedure: DefWindowProc (WM_CLOSE destroys the window)
  CreateWindowArgs args;
  args.class_name = info.name;
  args.style = WS_OVERLAPPEDWINDOW;  // never shown
  const WindowHandle window = CreateWindowEx(args);
  if (window == 0) return 1;

  main.m_bRunning.store(true);
  std::thread server([&main, &pipe, window] {
    try {
      PipeServerLoop(main, pipe);
    } catch (...) {
      DebugLogW(u"PipeServerThread: failed\n");
    }
    main.m_bRunning.store(false);
    PostMessage(window, WM_CLOSE, 0, 0);
  });

  int exit_code = 0;
  Message message;
  while (true) {
    const int got = GetMessage(&message, 0, 0, 0);
    if (got <= 0) {
      if (got == 0) exit_code = static_cast<int>(message.wparam);
      break;
    }
    if (message.message == WM_CLOSE && message.window == window) {
      DestroyWindow(window);
      PostQuitMessage(0);
      continue;
    }
    DispatchMessage(message);
  }
  // The window may have been closed from outside while the server still waits on its client.
  main.m_bRunning.store(false);
  pipe.Shutdown();
  server.join();
  pipe.Close();
  UnregisterClass(kClassName);
  main.m_bQuit = false;
  return exit_code;
}

}  // namespace zr::installer::engine
