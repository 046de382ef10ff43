// PKGPIPE: the uninstaller's end of one PkgApiPipe connection. It starts an engine process in API
// mode ("<engine>" API <window> <pipe>), opens that engine's pipe and exchanges requests and
// replies with it, one request and its whole answer at a time.
//
// Replies are UTF-16 messages with their NUL; a multi-line answer is a status line ("handled error
// "text""), one message per row and "EOF". The pipe keeps message boundaries, so one read is one
// reply; a reply longer than the caller's buffer is cut to fit.
//
// Each reply has a time limit on the platform clock, generous for the commands that remove things
// (they may run other programs' uninstallers): an engine that took a request and stays silent past
// it is taken for stuck, ended when this client started it, and the connection is dropped, so that
// the request and every later one fail instead of waiting for ever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"
#include "platform/window/window_types.h"

namespace zr {
class NamedPipe;
}

namespace zr::sweeper {

class QVRUNAS;

class PKGPIPE {
 public:
  static constexpr size_t kReadBytes = 8192;              // one read at most
  static constexpr size_t kReadUnits = kReadBytes / 2;    // 4096 UTF-16 units
  static constexpr size_t kRowUnits = 1024;               // a row keeps 1023 characters
  static constexpr int kConnectAttempts = 80;
  static constexpr uint32_t kConnectIntervalMs = 50;
  static constexpr uint32_t kReplyTimeoutMs = 5 * 60 * 1000;       // one reply of a query
  static constexpr uint32_t kLongReplyTimeoutMs = 30 * 60 * 1000;  // one reply of a removal

  // Copies the account (each may be null or empty); the pipe starts not connected.
  PKGPIPE(const char16_t* domain, const char16_t* user, const char16_t* password);
  // Sends QUIT, then releases.
  ~PKGPIPE();
  PKGPIPE(const PKGPIPE&) = delete;
  PKGPIPE& operator=(const PKGPIPE&) = delete;

  void Init();
  // Starts the engine and connects to `pipe_name` within kConnectAttempts tries, kConnectIntervalMs
  // apart on the platform clock. The account is used when all three parts are given. The server
  // reached must be the engine just started; another process serving the name is refused. The
  // password is wiped once the engine has started. An engine started here but never reached is
  // ended, so that it does not wait for its client for good.
  void StartServer(int window_number, std::u16string_view engine_path, std::u16string_view pipe_name);

  // Writes the request with its NUL as one message: the bytes written, 0 when not connected.
  size_t Write(const char16_t* request);
  // Reads one reply into `reply` (cut to `capacity` - 1 units and terminated): the bytes read, 0
  // when nothing came (the buffer is then left as it was). Waits at most the limit of the last
  // request written (ReplyTimeout); past it the engine is ended and the pipe closed.
  size_t Read(char16_t* reply, size_t capacity);
  // Write, then one Read when something was written and a buffer is given.
  size_t Transact(const char16_t* request, char16_t* reply, size_t capacity);
  // Write, then the multi-line answer: the status line into `status`, with `collect` each
  // non-empty row (cut to 1023 characters) appended to `rows`, until "EOF" (any case). A status
  // line whose first word reads as 0 ends the answer at once; without `collect` the first reply is
  // the only one read; a read that fails ends the exchange. Returns the bytes of the last read.
  size_t TransactMulti(const char16_t* request, char16_t* status, size_t capacity,
                       std::vector<std::u16string>* rows, bool collect);
  // The reply one message read from the pipe holds: `got` bytes of `message` (which has room for a
  // NUL after kReadBytes) up to its first NUL, cut to `capacity` - 1 units and terminated.
  static void ReplyOfMessage(const char16_t* message, size_t got, char16_t* reply, size_t capacity);
  // TransactMulti's answer from the replies `read` gives one by one (a reply into the buffer of
  // the given units, terminated; the bytes read, 0 when nothing came).
  static size_t CollectAnswer(const std::function<size_t(char16_t*, size_t)>& read, char16_t* status,
                              size_t capacity, std::vector<std::u16string>* rows, bool collect);
  // "SETHWND <handle>"; the reply is read and ignored. Returns 0.
  int SendSetHwnd(WindowHandle window);
  // When connected: "QUIT" (no reply comes), a 100 ms pause, and the pipe is closed.
  void SendQuit();
  void Release();

  // Gives up the reply being waited for, from any thread (the program is closing): the wait ends
  // within a moment as a time-out does, and so does every later one.
  void Abandon() { abandoned_ = true; }

  // The limit of one reply to `request`, by its command word.
  static uint32_t ReplyTimeout(std::u16string_view request);

  bool connected() const { return pipe_ != nullptr; }
  // Whether the engine stayed silent past a reply's limit (and was given up).
  bool timed_out() const { return timed_out_; }
  // The engine started (valid only when it was started without an account).
  const Process& engine() const { return process_; }
  uint32_t engine_process_id() const { return process_id_; }

 private:
  bool StartEngine(const std::u16string& command_line);
  bool Connect(std::u16string_view pipe_name);
  void EndUnreachedEngine();
  // Waits for the next reply until the current limit has passed since the request (or the reply
  // before); false past it, with the engine ended and the pipe closed.
  bool WaitForReply();
  void WipeAccount();

  Process process_;
  uint32_t process_id_ = 0;
  std::unique_ptr<NamedPipe> pipe_;  // null: not connected
  std::unique_ptr<QVRUNAS> runas_;
  uint32_t reply_timeout_ms_ = kReplyTimeoutMs;
  uint64_t wait_start_ = 0;      // clock time the current reply's limit counts from
  std::u16string request_word_;  // of the last request, for the log
  bool timed_out_ = false;
  std::atomic<bool> abandoned_{false};
  std::u16string domain_, user_, password_;
};

}  // namespace zr::sweeper
