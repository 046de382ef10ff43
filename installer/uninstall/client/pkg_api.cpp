// PKGAPI's life: the engine start and the exchange and parsing that every command shares.
#include "installer/uninstall/client/pkg_api.h"

#include <mutex>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/client/request_values.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/crypto/secure_memory.h"
#include "platform/rpc/uuid.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::ARGLIST;
using installer::DebugLogW;
using installer::IsRunningOnWow64;
using installer::QVAPI;
namespace {

// Guards engine_folder, which every PKGAPI object in the process shares: SetEngineFolder writes it
// and LoadApiLib copies it out, both under this lock.
std::mutex engine_folder_mutex;
std::u16string engine_folder;

std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The characters are overwritten before clear(), since clear() just resets the length and would
// leave them readable in the buffer.
void Wipe(std::u16string& text) {
  if (!text.empty()) crypto::SecureWipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as the registry writes a GUID; empty on failure.
std::u16string NewGuidText() {
  Uuid uuid{};
  std::u16string text;
  // Any result other than kRpcOk counts as failure, and the empty text returned then makes
  // LoadApiLib fall back to the tick count.
  if (UuidCreate(&uuid) != kRpcOk || UuidToStringW(uuid, &text) != kRpcOk) return {};
  return u"{" + ToUpper(text) + u"}";
}

// The length is tested first: for a four-character text, 4 - 6 would wrap around and substr would
// throw. "Scan FAILED" matches because case is ignored; "failed: 5" does not, because the word has
// to come last.
bool EndsWithFailed(std::u16string_view text) {
  constexpr std::u16string_view kFailed = u"failed";
  return text.size() >= kFailed.size() && EqualsNoCase(text.substr(text.size() - kFailed.size()), kFailed);
}

}  // namespace

void PKGAPI::SetEngineFolder(std::u16string folder) {
  std::lock_guard lock(engine_folder_mutex);
  engine_folder = std::move(folder);
}

PKGAPI::PKGAPI() { LoadApiLib(); }

// Null texts become empty ones, and PKGPIPE uses the account when none of the three is empty.
// LoadApiLib runs in the body because it needs these members already filled.
PKGAPI::PKGAPI(int window_number, const char16_t* domain, const char16_t* user, const char16_t* password)
    : window_number_(window_number), domain_(Copy(domain)), user_(Copy(user)), password_(Copy(password)) {
  LoadApiLib();
}

PKGAPI::~PKGAPI() {
  // Destroying the pipe sends QUIT to the engine. The wipe after it finds nothing left when
  // LoadApiLib has already cleared the password.
  pipe_.reset();
  Wipe(password_);
}

// Builds a pipe name of this object's own, hands the account to a new PKGPIPE and lets it start
// the engine and connect. StartServer reports no result, so a failed start shows up later, when
// Exchange gets no answer and sets ERROR_PIPE_NOT_CONNECTED.
bool PKGAPI::LoadApiLib() {
  std::u16string guid = NewGuidText();
  DebugLogW(u"GUID [%s] err [%d]\n", guid.c_str(), static_cast<int>(GetLastError()));
  if (guid.empty()) {
    DebugLogW(u"  Somehow cannot get GUID user time stamp\n");
    guid = u"{" + U16(std::to_string(static_cast<long>(TickCount()))) + u"}";
    DebugLogW(u"  wszGUID [%s]\n", guid.c_str());
  }
  // The prefix stays "deployer32" even when deployer64.exe is started; the engine learns the name
  // from its command line.
  const std::u16string pipe_name = u"deployer32" + guid;
  DebugLogW(u"Pipe Name %s\n", pipe_name.c_str());

  pipe_ = std::make_unique<PKGPIPE>(domain_.c_str(), user_.c_str(), password_.c_str());
  Wipe(password_);  // the pipe holds its own copy until the engine started

  std::u16string folder;
  {
    // The folder is copied in a block of its own so that the lock is released before the engine
    // start, which can spend seconds on connection attempts.
    std::lock_guard lock(engine_folder_mutex);
    folder = engine_folder;
  }
  if (folder.empty()) folder = QVAPI::GetModuleDir();
  const std::u16string engine = folder + u"\\" + (IsRunningOnWow64() ? u"deployer64.exe" : u"deployer32.exe");
  pipe_->StartServer(window_number_, engine, pipe_name);
  DebugLogW(u"LoadApiLib - [%s] - %d\n", engine.c_str(), static_cast<int>(GetLastError()));
  return true;
}

void PKGAPI::Abandon() {
  if (pipe_) pipe_->Abandon();
}

// Goes straight to the pipe and past Parse, so m_nErrorCode and m_wszResult keep the values of the
// last handled command.
int PKGAPI::SetHwnd(WindowHandle window) {
  if (pipe_) pipe_->SendSetHwnd(window);
  return 0;
}

bool PKGAPI::Quote(const char16_t* command, std::u16string_view value, std::u16string* out) {
  if (QuoteValue(value, out)) return true;
  DebugLogW(u"%s - value not sent [%s]\n", command, std::u16string(value).c_str());
  return false;
}

// "1 5 text" gives handled, error 5 and the text; "1 0" gives handled, error 0 and an empty text.
// For "0 5 text" the error is still filled in, but handled stays false and the text stays empty.
// An error field alone therefore does not prove that the engine did the work.
PKGAPI::Reply PKGAPI::ParseReply(const std::u16string& raw) {
  Reply reply;
  ARGLIST items;
  reply.items = items.Split(raw.c_str(), u" ");
  if (reply.items >= 2) reply.error = static_cast<int>(LeadingNumber(items.GetArgStringW(1)));
  if (reply.items >= 1 && LeadingNumber(items.GetArgStringW(0)) != 0) {
    reply.handled = true;
    reply.text = reply.items >= 3 ? items.GetArgStringW(2) : u"";
  }
  return reply;
}

// An unhandled reply leaves m_nErrorCode and m_wszResult as an earlier command set them, so
// callers judge the returned Reply and not the members.
PKGAPI::Reply PKGAPI::Parse(const char16_t* command, const char16_t* result_name, const std::u16string& raw) {
  Reply reply = ParseReply(raw);
  if (reply.handled) {
    m_nErrorCode = reply.error;
    m_wszResult = reply.text;
    DebugLogW(u"%s m_nErrorCode returns [%d]\n", command, m_nErrorCode);
    DebugLogW(u"%s %s returns [%s]\n", command, result_name, m_wszResult.c_str());
  }
  return reply;
}

// For a list the error field counts rows: "1 12 ok" means twelve rows, which Reply::succeeded()
// would take for error 12.
bool PKGAPI::ListSucceeded(const Reply& reply) {
  return reply.handled && reply.items >= 2 && !EndsWithFailed(reply.text);
}

// True means that a reply arrived, not that the command worked; callers still have to look at
// `reply`, which is left untouched on false.
bool PKGAPI::Exchange(const char16_t* command, const std::u16string& request, size_t capacity, Reply* reply) {
  if (!pipe_) return false;
  if (request.size() > kMaxRequestChars) {
    DebugLogW(u"%s - request too long (%d characters), not sent\n", command, static_cast<int>(request.size()));
    exchange_error_ = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::vector<char16_t> buffer(capacity, u'\0');
  if (pipe_->Transact(request.c_str(), buffer.data(), buffer.size()) == 0) {
    // timed_out() stays set once a reply was given up, whether by its limit or by Abandon, so
    // later requests on this object report ERROR_TIMEOUT too, although they fail because the pipe
    // is closed.
    exchange_error_ = pipe_->timed_out() ? ERROR_TIMEOUT : ERROR_PIPE_NOT_CONNECTED;
    DebugLogW(u"%s - no answer from the engine (%u)\n", command, exchange_error_);
    return false;
  }
  const std::u16string raw(buffer.data());
  const std::u16string_view word(command);
  if (word == u"REMOVE")
    DebugLogW(u"Remove return %s\n", raw.c_str());
  else if (word == u"REMOVECMDARP")
    DebugLogW(u"REMOVECMDARP return %s\n", raw.c_str());
  else if (word == u"RMVWIA" || word == u"SETUPDIREMOVEDEVICE")
    DebugLogW(u"%s Return %s\n", command, raw.c_str());
  else if (word == u"GETPARENTDEVICEINSTID")
    DebugLogW(u"GETPARENTDEVICEINSTID wszText [%s]\n", raw.c_str());
  const bool tchar = word == u"RMVWIA" || word == u"SETUPDIREMOVEDEVICE";
  *reply = Parse(command, tchar ? u"m_tszResult" : u"m_wszResult", raw);
  return true;
}

// Unlike Exchange it leaves exchange_error_ alone; its callers answer with 0 or 1.
bool PKGAPI::ExchangeMulti(const char16_t* command, const std::u16string& request,
                           std::vector<std::u16string>* rows, Reply* reply) {
  if (!pipe_) return false;
  if (request.size() > kMaxRequestChars) {
    DebugLogW(u"%s - request too long (%d characters), not sent\n", command, static_cast<int>(request.size()));
    return false;
  }
  std::vector<char16_t> status(kLongReply, u'\0');
  std::vector<std::u16string> collected;
  // Rows go into a local list first, so an answer that breaks off adds nothing to the caller's
  // `rows`. The status is parsed before that check, so a handled one still updates the error code
  // and text.
  const size_t last = pipe_->TransactMulti(request.c_str(), status.data(), status.size(), &collected, true);
  *reply = Parse(command, u"m_wszResult", std::u16string(status.data()));
  if (last == 0) {
    // The engine went away in the middle: a list without its end is no list.
    DebugLogW(u"%s - the answer broke off\n", command);
    return false;
  }
  // Appended without judging the status text, which is left to ListSucceeded in the caller.
  if (rows) rows->insert(rows->end(), collected.begin(), collected.end());
  return true;
}

}  // namespace zr::sweeper
