// PKGMAIN: the request front end every request goes through, from the command line, a command file
// or the pipe of API mode. It carries the reply of the request being handled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/engine/request_options.h"
#include "platform/window/window_types.h"

namespace zr {
class NamedPipe;
}

namespace zr::installer::engine {

inline constexpr size_t kResultChars = 4095;

class PKGMAIN;
using zr::NamedPipe;
using CommandHandler = int (*)(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

// What counts as a failed request in a command file's log.
enum class FailureRule {
  kNever,          // listings and queries
  kResultZero,     // package runs: the result value 0
  kErrorNonZero,   // rows whose error code is a Windows error
};

struct CommandRow {
  std::u16string_view word;
  CommandHandler handler;  // null: not built in this engine yet
  bool package;            // one of the seven package-script commands
  FailureRule failure;
};

// The command words in the order they are compared.
const std::vector<CommandRow>& CommandTable();

class PKGMAIN {
 public:
  PKGMAIN();
  ~PKGMAIN();
  PKGMAIN(const PKGMAIN&) = delete;
  PKGMAIN& operator=(const PKGMAIN&) = delete;

  // Runs one request line; returns its result value and leaves the reply in the members below.
  int HandleRequest(const std::u16string& request);

  // Sets the reply (the text cut at 4095 characters).
  void SetReply(int handled, int error, std::u16string_view text);

  // API mode (api_mode.cpp). The hidden window keeps the message loop of the main thread; however
  // it goes (a sent or posted WM_CLOSE, DestroyWindow), its WM_DESTROY ends that loop.
  // Registers the class (a registered one is accepted) and creates the hidden window: 1 or 0.
  int CreateWin32(std::u16string_view class_name, uint32_t style, WindowHandle parent, uint32_t ex_style);
  static LResult StaticWndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  LResult WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  int OnCreate(WindowHandle window, WParam wparam, LParam lparam);
  int OnClose(WindowHandle window, WParam wparam, LParam lparam);
  int OnCommand(WindowHandle window, WParam wparam, LParam lparam);
  // Starts the pipe-server thread on the pipe `m_pServer`; true.
  bool StartThread();
  // Stops the pipe server (a waiting read or connect fails); from either thread, more than once.
  bool EndThread();

  std::unique_ptr<QVAPI> m_pApi;
  int32_t m_nOsCode = 0;
  int32_t m_nLanguage = 0;
  bool m_bNoNamedPipes = false;
  std::atomic<bool> m_bRunning{false};
  bool m_bReplySent = false;
  WindowHandle m_hCallerWnd = 0;
  std::u16string m_wszPipeName = u"ZrPkgInst";
  int32_t m_nInstallResult = 0;
  int32_t m_nHandled = 0;
  std::u16string m_wszResult;
  bool m_bQuit = false;  // QUIT seen (API mode ends its loop)
  NamedPipe* m_pPipe = nullptr;  // the client's pipe while API mode serves one
  NamedPipe* m_pServer = nullptr;  // API mode's pipe while it exists
  WindowHandle m_hWnd = 0;
  WindowHandle m_hParent = 0;
  std::u16string m_wszTitle;
  Rect m_rcWindow;
  Rect m_rcClient;
  std::thread m_hThread;
  std::atomic<bool> m_bServerStopped{false};
};

// Characters of one row of a multi-line answer.
inline constexpr size_t kListRowChars = 779;

// The reply line "%d %d \"%s\"" cut at 4095 characters.
std::u16string ReplyLine(int handled, int error, const std::u16string& text);
// The most an API-mode request message may hold, its NUL included.
inline constexpr size_t kRequestBytes = 2048;
// The request an API-mode message holds (`got` bytes of `message`): its text up to the first NUL.
// False when the message has no NUL within kRequestBytes (too long, or cut).
bool RequestOfMessage(const char16_t* message, size_t got, std::u16string* request);
// One pipe message: the text in UTF-16 with its NUL.
bool WritePipeText(NamedPipe& pipe, std::u16string_view text);
// Writes the status line of the reply, each row (10 ms apart) and "EOF" (then 100 ms) to the pipe
// of API mode and marks the reply as sent; outside API mode nothing is written.
void WriteMultiLineAnswer(PKGMAIN& main, const std::vector<std::u16string>& rows);

// Whether the request just handled failed, by its row's rule.
bool RequestFailed(const PKGMAIN& main, const std::vector<std::u16string>& words, int result);

// Splits a request line as the front end does (" ,\t", "&#034;" made a quote).
std::vector<std::u16string> SplitRequest(const std::u16string& request);

// 1 when the command line is "CMDFILE -i <file>" (word case ignored, '/' as '-', last -i wins).
int IsCmdInFile(const std::u16string& command_line, std::u16string* path);
// Runs the "CmdLines" requests of a command file; the last request's result, 0 when none.
int RunCmdFile(PKGMAIN* main, const std::u16string* path);

// Whether the running Windows is exactly 5.0, and whether it is 5.2 or older.
bool IsWindows2000();
bool IsWin2003OrLower();

// The text of this process's command line after the program name, as written.
std::u16string RequestFromCommandLine(const std::u16string& command_line);

}  // namespace zr::installer::engine
