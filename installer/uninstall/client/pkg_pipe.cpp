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

std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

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

bool PKGPIPE::StartEngine(const std::u16string& command_line) {
  if (!domain_.empty() && !user_.empty() && !password_.empty()) {
    const bool started = runas_ && runas_->RunAs(domain_.c_str(), user_.c_str(), password_.c_str(), command_line.c_str());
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
    SetLastError(error);
    return false;
  }
  process_id_ = process_.id();
  return true;
}

void PKGPIPE::StartServer(int window_number, std::u16string_view engine_path, std::u16string_view pipe_name) {
  const std::u16string command_line =
      u"\"" + std::u16string(engine_path) + u"\" API " + U16(std::to_string(window_number)) + u" " +
      std::u16string(pipe_name);
  if (!StartEngine(command_line)) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(GetLastError()));
    return;
  }
  Connect(pipe_name);
}

bool PKGPIPE::Connect(std::u16string_view pipe_name) {
  const std::u16string path = u"\\\\.\\pipe\\" + std::u16string(pipe_name);
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    DebugLogW(u"Try to connect %d\n", attempt);
    auto pipe = std::make_unique<NamedPipe>();
    if (pipe->Open(path) == ERROR_SUCCESS) {
      // A name is only a name: make sure the engine we started is the one answering.
      const uint32_t server = pipe->PeerProcessId();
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
  EndUnreachableEngine();
  return false;
}

void PKGPIPE::EndUnreachableEngine() {
  // Started without an account, the engine is ours: unreached, it would wait for its client for
  // ever. (One started under an account is not ours to end.)
  if (process_.Wait(0) != kWaitTimeout) return;
  process_.Terminate(1);
  process_.Wait(kEngineEndWaitMs);
}

size_t PKGPIPE::Write(const char16_t* request) {
  if (!pipe_ || request == nullptr) return 0;
  DebugLogW(u"WRITE UNICODE [%s]\n", request);
  std::u16string message(request);
  message.push_back(u'\0');
  const size_t bytes = message.size() * sizeof(char16_t);
  return pipe_->Write(message.data(), bytes) == ERROR_SUCCESS ? bytes : 0;
}

size_t PKGPIPE::Read(char16_t* reply, size_t capacity) {
  if (!pipe_ || reply == nullptr) return 0;
  std::vector<char16_t> buffer(kReadUnits + 1, u'\0');
  size_t got = 0;
  const uint32_t error = pipe_->Read(buffer.data(), kReadBytes, &got);
  if ((error != ERROR_SUCCESS && error != ERROR_MORE_DATA) || got == 0) return 0;
  const size_t units = got / sizeof(char16_t);
  CopyCut(std::u16string_view(buffer.data(), BoundedLength(buffer.data(), units)), reply, capacity);
  return got;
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
  status[0] = u'\0';
  std::vector<char16_t> reply(kReadUnits, u'\0');
  size_t got = 0;
  while (true) {
    std::fill(reply.begin(), reply.end(), u'\0');
    got = Read(reply.data(), reply.size());
    DebugLogW(u" - [%s]\n", reply.data());
    if (got == 0) break;  // the engine is gone: nothing more will come
    const std::u16string_view text(reply.data());
    const bool eof = EqualsNoCase(text, u"EOF");
    const bool last = eof || !collect;
    if (collect && !eof && status[0] != u'\0' && !text.empty() && rows != nullptr)
      rows->emplace_back(text.substr(0, kRowUnits - 1));
    if (status[0] == u'\0') {
      CopyCut(text, status, capacity);
      if (LeadingNumber(status) == 0 && status[0] != u'\0') break;  // not handled: no rows follow
    }
    if (last) break;
  }
  return got;
}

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
  pipe_.reset();
}

}  // namespace zr::sweeper
