// API mode: a hidden window keeps the program's message loop while a second thread serves
// requests from one client over the pipe, one at a time, until QUIT or the client leaves. The
// window's end, however it comes, ends the loop and with it the mode.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/request_options.h"
#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/starter.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

constexpr std::u16string_view kClassName = u"ZrPkgInst";
// The length of one wait for the client. Between waits WaitForClient looks whether the mode or the
// starter has ended, so either is noticed after about this long.
constexpr uint32_t kClientLookMs = 200;
constexpr uint32_t kWsExWindowEdge = 0x100;

// Compares the whole first word without regard to case; an empty request matches nothing.
bool IsWord(const std::u16string& request, std::u16string_view word) {
  const std::vector<std::u16string> words = SplitRequest(request);
  return !words.empty() && EqualsNoCase(words[0], word);
}

// Our client is the program that started us: once it has ended without coming, nobody will.
bool WaitForClient(PKGMAIN& main, NamedPipe& pipe) {
  while (!pipe.WaitForClient(kClientLookMs)) {
    // Cleared by EndThread when the window's loop ends before a client has come.
    if (!main.m_bRunning.load()) return false;
    if (StarterEnded()) {
      DebugLogW(u"PipeServerLoop: the client ended before it came\n");
      return false;
    }
  }
  return true;
}

// Runs on the server thread. Each return from here ends the mode, because PipeServerThread then
// closes the window.
void PipeServerLoop(PKGMAIN& main, NamedPipe& pipe) {
  if (!WaitForClient(main, pipe)) return;
  if (pipe.Connect() != ERROR_SUCCESS) {
    DebugLogW(u"PipeServerLoop: client refused\n");
    return;
  }
  // Sized in UTF-16 units, while Read takes and reports bytes.
  std::vector<char16_t> buffer(kRequestBytes / sizeof(char16_t));
  while (main.m_bRunning.load()) {
    size_t got = 0;
    const uint32_t rc = pipe.Read(buffer.data(), kRequestBytes, &got);
    if (rc != ERROR_SUCCESS)
      DebugLogW(u"ReadFile 2 Error[%d]\n", static_cast<int>(rc));
    // Both errors mean that no client is connected. Any other error falls through to the refusal
    // below, and the loop goes on.
    if (rc == ERROR_BROKEN_PIPE || rc == kErrorPipeListening) {
      DebugLogW(u"PipeServerLoop: client left\n");
      return;  // as QUIT
    }
    std::u16string request;
    if (rc != ERROR_SUCCESS || !RequestOfMessage(buffer.data(), got, &request)) {
      // A refused message still gets its one reply, so a client waiting for an answer is not left
      // hanging.
      WritePipeText(pipe, ReplyLine(0, ERROR_INVALID_PARAMETER, u""));  // too long or without its NUL
      continue;
    }
    // The words as HandleRequest logs them: a password never reaches the log.
    DebugLogW(u"DATA %d, [%s]\n", static_cast<int>(got), RedactedRequest(SplitRequest(request)).c_str());
    // Cleared before each request, since a handler that sends its own reply sets it and the
    // general reply below is then skipped.
    main.m_bReplySent = false;
    // Set only while HandleRequest runs, so the pipe is reachable through it just for the request
    // being served.
    main.m_pPipe = &pipe;
    main.HandleRequest(request);
    main.m_pPipe = nullptr;
    if (main.m_bQuit) return;  // QUIT: no reply
    if (main.m_bReplySent) continue;
    // SETHWND is answered with zeros and an empty text, whatever its handler left behind.
    if (IsWord(request, u"SETHWND")) main.SetReply(0, 0, u"");
    if (!WritePipeText(pipe, ReplyLine(main.m_nHandled, main.m_nInstallResult, main.m_wszResult))) return;
  }
}

void PipeServerThread(PKGMAIN* main) {
  DebugLogW(u"Server Thread is started...\n");
  // An exception leaving a std::thread's function would terminate the process, so it ends here and
  // the mode closes as it does after QUIT.
  try {
    PipeServerLoop(*main, *main->m_pServer);
  } catch (...) {
    DebugLogW(u"PipeServerThread: failed\n");
  }
  DebugLogW(u"PKGMAIN Server Thread is ended...\n");
  // QUIT, or a client that left: the mode ends with its window.
  main->m_bRunning.store(false);
  // Posted, not destroyed directly: a window can be destroyed only by the thread that created it,
  // which is the one running CmdApi's loop.
  if (main->m_hWnd != 0) PostMessage(main->m_hWnd, WM_CLOSE, 0, 0);
}

}  // namespace

bool RequestOfMessage(const char16_t* message, size_t got, std::u16string* request) {
  // Counts whole units within the buffer: 7 bytes give 3 units, and the odd byte is ignored.
  const size_t units = std::min(got, kRequestBytes) / sizeof(char16_t);
  size_t nul = 0;
  while (nul < units && message[nul] != u'\0') ++nul;
  // Without a NUL inside the bytes received the text may be cut off, so it is refused and
  // `request` stays untouched.
  if (nul == units) return false;
  request->assign(message, nul);
  return true;
}

int PKGMAIN::CreateWin32(std::u16string_view class_name, uint32_t style, WindowHandle parent, uint32_t ex_style) {
  WindowClassInfo info;
  info.name = std::u16string(class_name);
  info.style = CS_HREDRAW | CS_VREDRAW;
  info.procedure = &PKGMAIN::StaticWndProc;
  info.cursor = LoadCursorW(0, IDC_ARROW);
  info.background = GetStockObject(kLtGrayBrush);
  // A class left registered under this name is used as it is.
  if (RegisterClass(info) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
  CreateWindowArgs args;
  args.class_name = info.name;
  args.title = m_wszTitle;
  args.style = style;
  args.ex_style = ex_style | kWsExWindowEdge;
  // An empty rectangle leaves the place and size to the system.
  const bool placed = m_rcWindow.width() > 0 && m_rcWindow.height() > 0;
  args.x = placed ? m_rcWindow.left : CW_USEDEFAULT;
  args.y = placed ? m_rcWindow.top : CW_USEDEFAULT;
  args.width = placed ? m_rcWindow.width() : CW_USEDEFAULT;
  args.height = placed ? m_rcWindow.height() : CW_USEDEFAULT;
  args.parent = parent;
  // WM_CREATE arrives inside CreateWindowEx, before the user data is set below, so the object
  // travels with the creation arguments.
  args.create_param = static_cast<LParam>(reinterpret_cast<uintptr_t>(this));
  const WindowHandle window = CreateWindowEx(args);
  if (window == 0) {
    DebugLogW(u"PKGMAIN::CreateWin32 - CreateWindowEx failed [%ld]\n", static_cast<long>(GetLastError()));
    return 0;
  }
  m_hWnd = window;
  m_hParent = parent;
  SetWindowLongPtr(window, GWLP_USERDATA, static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)));
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);
  GetWindowRect(window, &m_rcWindow);
  GetClientRect(window, &m_rcClient);
  return 1;
}

LResult PKGMAIN::StaticWndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  PKGMAIN* self = nullptr;
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CreateStruct*>(lparam);
    if (create != nullptr) self = reinterpret_cast<PKGMAIN*>(static_cast<uintptr_t>(create->create_param));
  } else {
    self = reinterpret_cast<PKGMAIN*>(static_cast<uintptr_t>(GetWindowLongPtr(window, GWLP_USERDATA)));
  }
  // Messages that come before the user data is set, other than WM_CREATE, have no object yet and
  // get the default handling.
  if (self == nullptr) return DefWindowProc(window, message, wparam, lparam);
  return self->WndProc(window, message, wparam, lparam);
}

LResult PKGMAIN::WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_CREATE:
      // A handler returning nonzero has dealt with the message; zero passes it on to
      // DefWindowProc.
      if (OnCreate(window, wparam, lparam) != 0) return 0;
      break;
    case WM_CLOSE:
      if (OnClose(window, wparam, lparam) != 0) return 0;
      break;  // DefWindowProc destroys the window
    case WM_COMMAND:
      if (OnCommand(window, wparam, lparam) != 0) return 0;
      break;
    case WM_DESTROY:
      // Makes GetMessage in CmdApi return 0, which is how the window's end stops the loop.
      PostQuitMessage(0);
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

int PKGMAIN::OnCreate(WindowHandle window, WParam, LParam) {
  DebugLogW(u"PKGMAIN::OnCreate\n");
  GetClientRect(window, &m_rcClient);
  return 0;
}

int PKGMAIN::OnClose(WindowHandle, WParam, LParam) {
  DebugLogW(u"PKGMAIN::OnClose\n");
  return 0;
}

int PKGMAIN::OnCommand(WindowHandle, WParam, LParam) {
  DebugLogW(u"PKGMAIN::OnCommand\n");
  return 0;
}

bool PKGMAIN::StartThread() {
  // Set before the thread starts; otherwise the server could see false and leave at once.
  m_bRunning.store(true);
  m_bServerStopped.store(false);
  m_hThread = std::thread(PipeServerThread, this);
  return true;
}

bool PKGMAIN::EndThread() {
  m_bRunning.store(false);
  // Only wakes the server: the pipe is closed once its thread has ended.
  if (m_pServer != nullptr && !m_bServerStopped.exchange(true)) {
    DebugLogW(u"EndThread - Disconnect\n");
    m_pServer->Shutdown();
  }
  return true;
}

// Serves API mode on the calling thread and returns when the window is gone: 1 when the pipe or
// the window cannot be made, otherwise the loop's exit code.
int CmdApi(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions&) {
  if (main.m_pServer != nullptr) {
    DebugLogW(u"API: already in API mode\n");  // an API request over the pipe
    return 0;
  }
  if (words.size() > 1) {
    // The caller's window comes as a decimal number; text that is no number gives 0 and is
    // ignored, as is a handle that is no window.
    const WindowHandle caller = std::strtoull(U8(words[1]).c_str(), nullptr, 10);
    if (caller != 0 && IsWindow(caller)) main.m_hCallerWnd = caller;
  }
  // Taken only when there are exactly three words, and cut to 259 units; otherwise the name
  // already set is served.
  if (words.size() == 3 && !words[2].empty()) main.m_wszPipeName = words[2].substr(0, 259);
  DebugLogW(u"wszPipePath [\\\\.\\pipe\\%s]\n", main.m_wszPipeName.c_str());

  // A name another engine serves ends this one at once: it would never get a client.
  NamedPipe pipe;
  if (main.m_bNoNamedPipes || pipe.Create(main.m_wszPipeName, 1, true) != ERROR_SUCCESS) {
    DebugLogW(u"API: pipe [%s] not served\n", main.m_wszPipeName.c_str());
    return 1;
  }
  // Without its window nothing would end the mode.
  if (main.CreateWin32(kClassName, WS_OVERLAPPEDWINDOW, 0, 0) == 0) return 1;

  // Must be set before StartThread, because the new thread dereferences it straight away.
  main.m_pServer = &pipe;
  main.StartThread();
  int exit_code = 0;
  Message message;
  while (true) {
    const int got = GetMessage(&message, 0, 0, 0);
    if (got <= 0) {
      // Only WM_QUIT carries an exit code; an error from GetMessage leaves it 0.
      if (got == 0) exit_code = static_cast<int>(message.wparam);
      break;
    }
    TranslateMessage(message);
    DispatchMessage(message);
  }
  main.EndThread();
  // The pipe is a local of this function that the thread uses, so the thread must end before the
  // pipe is closed and m_pServer cleared.
  main.m_hThread.join();
  DebugLogW(u"EndThread - CloseHandle\n");
  main.m_pServer = nullptr;
  pipe.Close();
  // Normally WM_CLOSE has destroyed the window already; this covers a loop that ended by an error.
  if (IsWindow(main.m_hWnd)) DestroyWindow(main.m_hWnd);
  main.m_hWnd = 0;
  UnregisterClass(kClassName);
  main.m_bQuit = false;
  return exit_code;
}

}  // namespace zr::installer::engine
