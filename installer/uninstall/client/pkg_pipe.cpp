/*
 * Starts an engine process, connects to its named pipe and carries requests and replies over it.
 * StartServer launches the engine, with the given account or without one, and accepts the pipe
 * only if its server is that very process. Write then fixes the time limit and its starting point,
 * which Read uses while it waits for the reply; the Transact calls pair the two so that each
 * answer is consumed before the next request. A reply that does not come in time closes the pipe
 * for good, and later requests return 0 at once. The password is wiped as soon as a start was
 * tried.
 */
#include "installer/uninstall/client/pkg_pipe.h"

#include <algorithm>

#include "installer/common/debug_log.h"
#include "installer/uninstall/client/qv_runas.h"
#include "installer/uninstall/client/request_values.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/crypto/secure_memory.h"
#include "platform/pipe/named_pipe.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::DebugLogW;
namespace {

// How long one wait for readiness blocks in real time before the clock is looked at again.
constexpr uint32_t kReplyPollMs = 50;

// The commands whose work may take long: removals, which can run other programs' uninstallers.
constexpr std::u16string_view kLongCommands[] = {u"REMOVE", u"REMOVECMDARP", u"RMVDRV",
                                                 u"RMVPRN", u"RMVWIA",       u"SETUPDIREMOVEDEVICE",
                                                 u"DELETEDIR"};

// Without a blank find() gives npos, which min() turns into the whole length: "QUIT" stays "QUIT",
// and "RMVDRV -d x" gives "RMVDRV".
std::u16string_view FirstWord(std::u16string_view request) {
  return request.substr(0, std::min(request.find(u' '), request.size()));
}

std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Capacity 0 has to leave first, since capacity - 1 would wrap around. With capacity 4, "hello"
// becomes "hel" and its NUL.
void CopyCut(std::u16string_view text, char16_t* out, size_t capacity) {
  if (capacity == 0) return;
  const size_t units = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), units, out);
  out[units] = u'\0';
}

}  // namespace

PKGPIPE::PKGPIPE(const char16_t* domain, const char16_t* user, const char16_t* password)
    : domain_(Copy(domain)), user_(Copy(user)), password_(Copy(password)) {
  Init();
}

// QUIT needs the open pipe, so it goes out before the process and account objects are released.
PKGPIPE::~PKGPIPE() {
  SendQuit();
  Release();
  WipeAccount();
}

void PKGPIPE::Init() {
  process_ = Process();
  process_id_ = 0;
  runas_ = std::make_unique<QVRUNAS>();
}

void PKGPIPE::Release() {
  process_ = Process();
  runas_.reset();
}

void PKGPIPE::WipeAccount() {
  if (!password_.empty()) crypto::SecureWipe(password_.data(), password_.size() * sizeof(char16_t));
  password_.clear();
}

// Under another account only the process id is kept and process_ stays empty; EndUnreachedEngine
// and WaitForReply therefore cannot end such an engine.
bool PKGPIPE::StartEngine(const std::u16string& command_line) {
  if (!domain_.empty() && !user_.empty() && !password_.empty()) {
    const bool started = runas_ && runas_->RunAs(domain_.c_str(), user_.c_str(), password_.c_str(), command_line.c_str());
    // Wiped whether or not the start worked, so the password serves a single attempt; a further
    // start on this object would take the path without an account.
    WipeAccount();
    if (!started) return false;
    process_id_ = runas_->process_id;
    return true;
  }
  WipeAccount();
  ProcessOptions options;
  options.command_line = command_line;
  const uint32_t error = Process::Start(options, &process_);
  if (error != ERROR_SUCCESS) {
    // StartServer logs GetLastError(), so the returned error is stored there.
    SetLastError(error);
    return false;
  }
  process_id_ = process_.id();
  return true;
}

// The engine path is quoted because it may contain blanks: "C:\My App\deployer32.exe" API 0
// deployer32{...}. Failures are only logged; callers notice them through connected() or a request
// that returns 0.
void PKGPIPE::StartServer(int window_number, std::u16string_view engine_path, std::u16string_view pipe_name) {
  const std::u16string command_line =
      u"\"" + std::u16string(engine_path) + u"\" API " + U16(std::to_string(window_number)) + u" " +
      std::u16string(pipe_name);
  if (!StartEngine(command_line)) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(GetLastError()));
    return;
  }
  if (!Connect(pipe_name)) EndUnreachedEngine();
}

// The engine was started for this client alone and waits for it; one we could not reach would
// wait on with nobody to come.
void PKGPIPE::EndUnreachedEngine() {
  // An engine started under another account, or one that has already exited, leaves nothing to end
  // here.
  if (!process_.valid() || process_.ExitCode() != kStillActive) return;
  DebugLogW(u"Ending the engine not reached [%u]\n", process_id_);
  process_.Terminate(ERROR_PIPE_NOT_CONNECTED);
}

// The engine needs time to create its pipe, so a failed open is tried again. There is no pause
// after the last try: 80 attempts make 79 pauses of 50 ms, just under four seconds.
bool PKGPIPE::Connect(std::u16string_view pipe_name) {
  const std::u16string path = u"\\\\.\\pipe\\" + std::u16string(pipe_name);
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    DebugLogW(u"Try to connect %d\n", attempt);
    auto pipe = std::make_unique<NamedPipe>();
    if (pipe->Open(path) == ERROR_SUCCESS) {
      // A name is only a name: make sure the engine we started is the one answering.
      const uint32_t server = pipe->PeerProcessId();
      // A wrong server ends the attempts instead of being retried, and since `pipe` never becomes
      // pipe_, no request reaches that process.
      if (server != process_id_) {
        DebugLogW(u"Pipe server [%u] is not the engine started [%u]\n", server, process_id_);
        break;
      }
      pipe_ = std::move(pipe);
      return true;
    }
    if (attempt < kConnectAttempts) zr::Sleep(kConnectIntervalMs);
  }
  DebugLogW(u"Pipe = INVALID_HANDLE_VALUE\n");
  return false;
}

// Five minutes for a query and thirty for a command in kLongCommands, compared whole and without
// regard to case: REMOVE does not match REMOVECMDARP.
uint32_t PKGPIPE::ReplyTimeout(std::u16string_view request) {
  const std::u16string_view word = FirstWord(request);
  for (std::u16string_view command : kLongCommands) {
    if (EqualsNoCase(word, command)) return kLongReplyTimeoutMs;
  }
  return kReplyTimeoutMs;
}

size_t PKGPIPE::Write(const char16_t* request) {
  if (!pipe_ || request == nullptr) return 0;
  DebugLogW(u"WRITE UNICODE [%s]\n", request);
  reply_timeout_ms_ = ReplyTimeout(request);
  request_word_ = FirstWord(request);
  // Taken before the write, so that a fast engine cannot answer before the count begins.
  wait_start_ = TickCount64();  // before the engine can see the request
  std::u16string message(request);
  message.push_back(u'\0');
  // The NUL counts too: "QUIT" is five units and returns 10.
  const size_t bytes = message.size() * sizeof(char16_t);
  return pipe_->Write(message.data(), bytes) == ERROR_SUCCESS ? bytes : 0;
}

// Waits in slices of 50 ms so that Abandon is noticed soon. Readiness is tested before the limit,
// so a reply that has already arrived is still taken even if the limit has just passed.
bool PKGPIPE::WaitForReply() {
  while (!pipe_->WaitReadable(kReplyPollMs)) {
    if (!abandoned_ && TickCount64() - wait_start_ < reply_timeout_ms_) continue;
    if (abandoned_)
      DebugLogW(u"Reply to %s given up: the engine [%u] is ended\n", request_word_.c_str(), process_id_);
    else
      DebugLogW(u"No reply to %s within %u s: the engine [%u] is ended\n", request_word_.c_str(),
                reply_timeout_ms_ / 1000, process_id_);
    // Set for an abandoned wait as well, which is why PKGAPI reports ERROR_TIMEOUT in both cases.
    timed_out_ = true;
    // An engine started under another account cannot be ended from here; without its client it
    // ends once the request in hand returns.
    if (process_.valid() && process_.ExitCode() == kStillActive) process_.Terminate(ERROR_TIMEOUT);
    // With the pipe gone later writes return 0, and the destructor's SendQuit does nothing.
    pipe_.reset();
    return false;
  }
  return true;
}

size_t PKGPIPE::Read(char16_t* reply, size_t capacity) {
  if (!pipe_ || reply == nullptr) return 0;
  if (!WaitForReply()) return 0;
  wait_start_ = TickCount64();  // the next reply of a multi-line answer counts from this one
  // One unit more than a read can fill, so the zeroed buffer still ends in a NUL after a full 8192
  // bytes.
  std::vector<char16_t> buffer(kReadUnits + 1, u'\0');
  size_t got = 0;
  const uint32_t error = pipe_->Read(buffer.data(), kReadBytes, &got);
  // ERROR_MORE_DATA means that the message was longer than one read; the part received is used as
  // the reply.
  if ((error != ERROR_SUCCESS && error != ERROR_MORE_DATA) || got == 0) return 0;
  ReplyOfMessage(buffer.data(), got, reply, capacity);
  // Counts the bytes taken from the pipe, not the characters kept, so it tells whether a reply
  // came and not how long the text is.
  return got;
}

void PKGPIPE::ReplyOfMessage(const char16_t* message, size_t got, char16_t* reply, size_t capacity) {
  // An odd byte at the end is dropped: 7 bytes give 3 units.
  const size_t units = std::min(got, kReadBytes) / sizeof(char16_t);
  CopyCut(std::u16string_view(message, BoundedLength(message, units)), reply, capacity);
}

size_t PKGPIPE::Transact(const char16_t* request, char16_t* reply, size_t capacity) {
  const size_t written = Write(request);
  if (written == 0 || reply == nullptr) return 0;
  return Read(reply, capacity);
}

size_t PKGPIPE::TransactMulti(const char16_t* request, char16_t* status, size_t capacity,
                              std::vector<std::u16string>* rows, bool collect) {
  if (!pipe_) return 0;
  const size_t written = Write(request);
  if (status == nullptr || capacity == 0 || written == 0) return 0;
  return CollectAnswer([this](char16_t* reply, size_t units) { return Read(reply, units); }, status, capacity, rows,
                       collect);
}

// An empty `status` marks that the status line is still to come. The replies "1 2 ok", "A", "B",
// "EOF" give that status and the rows A and B. The answer arrives through `read`, so the logic
// does not depend on a pipe.
size_t PKGPIPE::CollectAnswer(const std::function<size_t(char16_t*, size_t)>& read, char16_t* status,
                              size_t capacity, std::vector<std::u16string>* rows, bool collect) {
  if (status == nullptr || capacity == 0) return 0;
  status[0] = u'\0';
  std::vector<char16_t> reply(kReadUnits, u'\0');
  size_t got = 0;
  while (true) {
    // A failed read leaves the buffer as it was; without clearing it the log line below would show
    // the previous reply again.
    std::fill(reply.begin(), reply.end(), u'\0');
    got = read(reply.data(), reply.size());
    DebugLogW(u" - [%s]\n", reply.data());
    if (got == 0) break;  // the engine is gone: nothing more will come
    const std::u16string_view text(reply.data());
    const bool eof = EqualsNoCase(text, u"EOF");
    const bool last = eof || !collect;
    // Tested before the status is stored, so the status line itself does not become the first row.
    if (collect && !eof && status[0] != u'\0' && !text.empty() && rows != nullptr)
      rows->emplace_back(text.substr(0, kRowUnits - 1));
    if (status[0] == u'\0') {
      CopyCut(text, status, capacity);
      // Such an answer ends with a non-zero count, so the caller sees a complete but unhandled
      // reply and not a broken one.
      if (LeadingNumber(status) == 0 && status[0] != u'\0') break;  // not handled: no rows follow
    }
    if (last) break;
  }
  // 0 means that the last read brought nothing, which ExchangeMulti takes for a list without its
  // end.
  return got;
}

// The reply has to be read although it is ignored: left in the pipe, it would be taken for the
// answer to the next request.
int PKGPIPE::SendSetHwnd(WindowHandle window) {
  const std::u16string request = u"SETHWND " + U16(std::to_string(static_cast<int32_t>(window)));
  char16_t reply[512] = {};
  Transact(request.c_str(), reply, 512);
  return 0;
}

void PKGPIPE::SendQuit() {
  if (!pipe_) return;
  DebugLogW(u"CLIENT - Send quit message\n");
  Write(u"QUIT");
  zr::Sleep(100);
  // Closing the pipe here makes a second call return at once, so the destructor can follow an
  // explicit SendQuit.
  pipe_.reset();
}

}  // namespace zr::sweeper
