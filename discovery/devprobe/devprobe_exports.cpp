// The exported functions of devprobe. Texts: char* ANSI (the machine's code page), char16_t*
// UTF-16. No exception leaves an export.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "discovery/devprobe/devprobe_library.h"
#include "discovery/devprobe/icmpping.h"
#include "discovery/devprobe/template_fill.h"
#include "discovery/net/sckraw.h"
#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_msg.h"
#include "discovery/snmp/snmpv3_request.h"
#include "installer/common/debug_log.h"
#include "platform/base/export.h"
#include "platform/crypto/secure_memory.h"
#include "platform/text/text.h"
#include "platform/window/message_window.h"

using zr::WindowHandle;
using zr::discovery::QvSNMP;
using zr::discovery::SNMPRESULT;
using zr::installer::DebugLogA;

namespace {

// Passed for the request itself; the probes that test a bind address pass 1 instead.
constexpr int kRequestTries = 5;
// Counted in bytes without the terminating zero: with this limit Fits accepts a text of 259 bytes
// and refuses one of 260.
constexpr size_t kTextLimit = 259;   // OIDs and communities
constexpr size_t kWideScan = 1 << 20;  // longest UTF-16 argument looked at
constexpr char kDefaultOid[] = ".1.3.6.1.4.1.32473.43.5.1.1.1.1";

// An ANSI copy of a UTF-16 argument; null stays null.
struct Ansi {
  // `given` keeps a null argument apart from an empty one, since both leave `value` empty; get()
  // returns null only for the former.
  explicit Ansi(const char16_t* text) : given(text != nullptr) {
    if (given)
      value = zr::Utf16ToAnsi(std::u16string_view(text, zr::BoundedLength(text, kWideScan)), zr::AnsiCodePage());
  }
  // Wipes the copy because it can hold a password or a community. Pointers from get() end here
  // too, so an Ansi has to outlive the call that uses them.
  ~Ansi() { zr::crypto::SecureWipe(value.data(), value.size()); }
  Ansi(const Ansi&) = delete;
  Ansi& operator=(const Ansi&) = delete;
  const char* get() const { return given ? value.c_str() : nullptr; }
  // A null argument has an empty value and therefore fits any limit.
  bool fits(size_t limit) const { return value.size() <= limit; }
  bool given;
  std::string value;
};

// Looks at no more than limit + 1 bytes, which is enough to tell a text of exactly `limit` bytes
// from a longer one. Null is accepted, so callers that need the text must test for null
// themselves.
bool Fits(const char* text, size_t limit) { return text == nullptr || strnlen(text, limit + 1) <= limit; }

// Copies a value with its zero byte when the output holds both, and answers `answer`; otherwise
// nothing is copied and the answer is 0, since a count without the value would pass for one.
int AnswerWithText(std::string_view text, char* out, int size, int answer) {
  // The size has to exceed the text length to leave room for the zero byte: a text of 5 bytes
  // needs a size of 6. The sign is tested first because a negative size cast to size_t would look
  // huge.
  if (size <= 0 || static_cast<size_t>(size) <= text.size())
    return 0;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return answer;
}

// Runs the body of an export and turns any exception into `failure`, which has the return type of
// `work`. The locals of `work` are destroyed before the handler runs, so Ansi copies are wiped on
// that path as well.
template <typename F>
auto Guarded(F work, decltype(work()) failure) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return failure;
  }
}

// A dotted IPv4 address has no colon, so finding one is enough; a host name counts as not IPv6.
// The address must not be null.
bool IsIpv6(const char* address) { return std::strchr(address, ':') != nullptr; }

// Takes the Ansi objects by reference because get() points into them; temporaries made here would
// be gone before the credentials are used.
QvSNMP::V3Credentials Credentials(const Ansi& user, const Ansi& password, int auth, int priv, const Ansi& auth_algorithm,
                                  const Ansi& priv_algorithm) {
  QvSNMP::V3Credentials credentials;
  credentials.user = user.get();
  credentials.password = password.get();
  // Only the low byte of the flag decides: 0x100 reads as false and 0x101 as true.
  credentials.auth = (auth & 0xFF) != 0;
  credentials.priv = (priv & 0xFF) != 0;
  credentials.auth_algorithm = auth_algorithm.get();
  credentials.priv_algorithm = priv_algorithm.get();
  return credentials;
}

// The bind address of a single request: empty for IPv4, the IPv6 choice (tried with `probe`).
std::string BindAddressFor(const char* address, const std::function<bool(const std::string&)>& probe) {
  auto* library = zr::discovery::Library();
  DebugLogA("g_nAdapter [%d]\n", library != nullptr ? library->ipv6.Count() : 0);
  // The empty result stands for no chosen address; the callers turn it into a null pointer for the
  // request.
  if (library == nullptr || !IsIpv6(address))
    return {};
  // Choose holds its mutex while it runs `probe`, so a probe must not call back into `ipv6`, and
  // other requests to IPv6 devices wait until it ends. The Count() above has already released the
  // same mutex.
  return library->ipv6.Choose(probe);
}

// Common end of the exports that discover with communities. The 0 says nothing about success: it
// is returned as well when no library is attached and nothing was started.
int V1Discovery(WindowHandle window, uint32_t message, int ipv6, const char* oid, const char16_t* path,
                const char* read, const char* second, const char* json_template) {
  auto* library = zr::discovery::Library();
  if (library != nullptr && library->snmp)
    library->snmp->Discover(oid, window, message, (ipv6 & 0xFF) != 0, path, read, second, json_template);
  return 0;
}

int V3Discovery(WindowHandle window, uint32_t message, int ipv6, const char* json_template, const char16_t* user,
                const char16_t* password, int auth, int priv, const char16_t* auth_algorithm,
                const char16_t* priv_algorithm) {
  auto* library = zr::discovery::Library();
  if (library == nullptr || !library->snmp)
    return 0;
  // Named locals, because the pointers handed to DiscoverV3 point into them; they are wiped when
  // this function returns.
  const Ansi user_text(user), password_text(password), auth_text(auth_algorithm), priv_text(priv_algorithm);
  library->snmp->DiscoverV3("", window, message, (ipv6 & 0xFF) != 0,
                            Credentials(user_text, password_text, auth, priv, auth_text, priv_text), json_template);
  return 0;
}

// A template as the 8-bit text the discovery reads as UTF-8. Converted straight to UTF-8, so that
// texts beyond the code page survive. Longer than the library's 2047 bytes it stays whole, so
// that the discovery refuses it.
std::string TemplateText(const char16_t* json_template) {
  // A null template becomes an empty text, so the JSON exports hand on a non-null pointer even
  // then, while the exports without a template parameter pass null.
  if (json_template == nullptr)
    return {};
  return zr::Utf16ToUtf8(std::u16string_view(json_template, zr::BoundedLength(json_template, kWideScan)));
}

}  // namespace

// OnLoad and OnUnload at the end call this with the reasons 1 and 0; the third argument is
// ignored.
ZR_EXPORT int DllMain(void* module, uint32_t reason, void*) { return zr::discovery::LibraryEntry(module, reason); }

ZR_EXPORT int DiscoverBonjour(WindowHandle, uint32_t, int, int) { return 0; }
ZR_EXPORT int DiscoverHttp(WindowHandle, uint32_t, int, int) { return 0; }
ZR_EXPORT int GetBonjourInformation(WindowHandle, uint32_t, int, int) { return 0; }

// The communities already come as 8-bit texts here, so nothing is converted before V1Discovery.
// The unnamed int only holds its place in the argument list.
ZR_EXPORT int DiscoverSnmp(WindowHandle window, uint32_t message, int, int ipv6, const char* read,
                           const char* second) {
  return Guarded([&] { return V1Discovery(window, message, ipv6, "", nullptr, read, second, nullptr); }, 0);
}

ZR_EXPORT int DiscoverDevices(WindowHandle window, uint32_t message, int, int ipv6, const char16_t* path,
                              const char16_t* read, const char16_t* second) {
  return Guarded(
      [&] {
        // Declared inside the lambda so that both copies live until V1Discovery returns and are
        // wiped afterwards. A null community stays null.
        const Ansi read_text(read), second_text(second);
        return V1Discovery(window, message, ipv6, "", path, read_text.get(), second_text.get(), nullptr);
      },
      0);
}

ZR_EXPORT int DiscoverDevicesByOID(WindowHandle window, uint32_t message, int, int ipv6, const char16_t* oid,
                                   const char16_t* path, const char16_t* read, const char16_t* second) {
  return Guarded(
      [&] {
        const Ansi oid_text(oid), read_text(read), second_text(second);
        // A null OID is replaced by an empty text, whereas null communities are passed on as null.
        return V1Discovery(window, message, ipv6, oid_text.get() != nullptr ? oid_text.get() : "", path,
                           read_text.get(), second_text.get(), nullptr);
      },
      0);
}

ZR_EXPORT int DiscoverDevicesByOIDjson(WindowHandle window, uint32_t message, int, int ipv6,
                                       const char16_t* json_template, const char16_t* path, const char16_t* read,
                                       const char16_t* second) {
  return Guarded(
      [&] {
        const Ansi read_text(read), second_text(second);
        // Kept in a named string so that its c_str() stays valid during the whole call.
        const std::string text = TemplateText(json_template);
        return V1Discovery(window, message, ipv6, "", path, read_text.get(), second_text.get(), text.c_str());
      },
      0);
}

ZR_EXPORT int DiscoverSnmpV3(WindowHandle window, uint32_t message, int, int ipv6, const char16_t* user,
                             const char16_t* password, int auth, int priv, const char16_t* auth_algorithm,
                             const char16_t* priv_algorithm) {
  return Guarded(
      [&] {
        // The null template is what sets this apart from DiscoverV3DevicesByOIDjson; both share
        // V3Discovery for the rest.
        return V3Discovery(window, message, ipv6, nullptr, user, password, auth, priv, auth_algorithm,
                           priv_algorithm);
      },
      0);
}

ZR_EXPORT int DiscoverV3DevicesByOIDjson(WindowHandle window, uint32_t message, int, int ipv6,
                                         const char16_t* json_template, const char16_t* user,
                                         const char16_t* password, int auth, int priv,
                                         const char16_t* auth_algorithm, const char16_t* priv_algorithm) {
  return Guarded(
      [&] {
        const std::string text = TemplateText(json_template);
        return V3Discovery(window, message, ipv6, text.c_str(), user, password, auth, priv, auth_algorithm,
                           priv_algorithm);
      },
      0);
}

// Does nothing before attach and after detach, when Library() is null.
ZR_EXPORT int StopDiscoverSnmp() {
  auto* library = zr::discovery::Library();
  if (library != nullptr && library->snmp)
    library->snmp->StopDiscover();
  return 0;
}

// As with the SNMP discoveries, 0 comes back whether or not a discovery was started.
ZR_EXPORT int DiscoverSoap(WindowHandle window, uint32_t message, int timeout_ms, const char* probe, int length) {
  return Guarded(
      [&] {
        auto* library = zr::discovery::Library();
        if (library != nullptr && library->soap)
          library->soap->Discover(window, message, timeout_ms, probe, length);
        return 0;
      },
      0);
}

ZR_EXPORT int StopDiscoverSoap() {
  auto* library = zr::discovery::Library();
  if (library != nullptr && library->soap)
    library->soap->StopDiscover();
  return 0;
}

// Reads one value and writes it as text: an INTEGER in decimal, an OCTET STRING byte for byte. The
// result is the length of the value as received, not of the text: the INTEGER 300 arrives as two
// bytes, so "300" is written and 2 is returned. Refused arguments, a missing answer, an unexpected
// type and a too small buffer all give 0.
ZR_EXPORT int GetSnmpRequest(const char* address, const char* oid, char* out, int size, int expected_type, int, int,
                             const char* community, int) {
  return Guarded(
      [&]() -> int {
        // A null community passes this check, since Fits accepts null, and goes on to the request
        // as null.
        if (address == nullptr || oid == nullptr || out == nullptr || !Fits(oid, kTextLimit) ||
            !Fits(community, kTextLimit))
          return 0;
        QvSNMP manager;
        uint8_t value[256] = {};
        int type = 0;
        // The probe asks for the same OID from the candidate address with a single try. Any value
        // of at least one byte counts as an answer, whatever its type.
        const std::string bind = BindAddressFor(address, [&](const std::string& candidate) {
          return manager.GetInformationByStr(oid, address, value, sizeof(value), &type, 1, community,
                                             candidate.c_str()) > 0;
        });
        DebugLogA("szBindIp [%s]\n", bind.c_str());
        // The probe wrote into the same buffer, so its bytes are cleared before the request whose
        // answer is used.
        std::memset(value, 0, sizeof(value));
        const int length = manager.GetInformationByStr(oid, address, value, sizeof(value), &type, kRequestTries,
                                                       community, bind.empty() ? nullptr : bind.c_str());
        // A value as long as `value` or longer was not read into it: no answer, as a value that does
        // not fit the caller's room is none.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof(value) || type != expected_type)
          return 0;
        if (expected_type == zr::discovery::kBerInteger) {
          uint32_t number = 0;
          for (int i = 0; i < length && i < static_cast<int>(sizeof(value)); ++i) {
            DebugLogA("%d - [%02x]\n", i, value[i]);
            // Bytes come most significant first: 01 2C gives 1, then 1 * 256 + 44 = 300. With more
            // than four bytes, only the last four remain in the 32-bit number.
            number = number << 8 | value[i];
          }
          char text[16];
          // The cast to int32_t gives a four-byte value its sign, so FF FF FF FE prints as -2. The
          // longest text, "-2147483648", has 11 characters and fits the 16 bytes.
          const int written = std::snprintf(text, sizeof(text), "%ld", static_cast<long>(static_cast<int32_t>(number)));
          return AnswerWithText(std::string_view(text, static_cast<size_t>(written)), out, size, length);
        }
        if (expected_type == zr::discovery::kBerOctetString) {
          // The bytes are copied unchanged, zero bytes included, so the returned length and not
          // the first zero marks the end of the value.
          return AnswerWithText(std::string_view(reinterpret_cast<const char*>(value), static_cast<size_t>(length)),
                                out, size, length);
        }
        // For other expected types only the length is reported; `out` is not written.
        return length;
      },
      0);
}

// No size comes with `out`, so the caller must provide 260 bytes. At most 256 are written, since
// GetSnmpRequest refuses values of 256 bytes or more and adds one zero byte.
ZR_EXPORT int GetSnmpInformation(const char* address, char* out, const char* community, int) {
  return GetSnmpRequest(address, kDefaultOid, out, 260, zr::discovery::kBerOctetString, 0, 0, community, 0);
}

// Delivers the value's bytes without turning them into text and reports their type instead of
// checking it. No bind address is chosen, not even for an IPv6 device.
ZR_EXPORT int GetSnmpRequestRaw(const char* address, const char* oid, char* out, int size, int* value_type, int, int,
                                const char* community, int) {
  return Guarded(
      [&]() -> int {
        if (address == nullptr || oid == nullptr || !Fits(oid, kTextLimit) || !Fits(community, kTextLimit))
          return 0;
        QvSNMP manager;
        int type = 0;
        // The value is read straight into the caller's buffer; for a null `out` the size is given
        // as 0, whatever the caller passed.
        const int length = manager.GetInformationByStr(oid, address, reinterpret_cast<uint8_t*>(out),
                                                       out != nullptr ? size : 0, &type, kRequestTries, community,
                                                       nullptr);
        // The whole value or nothing: a length without the value would pass for an answer.
        if (length <= 0 || out == nullptr || size <= length)
          return length < 0 ? length : 0;
        // Reached only when at least one byte of `out` is left over: a 4-byte value needs a size
        // of 5, and with a size of 4 the result is 0 and the type stays untouched. Negative
        // results were returned unchanged above.
        if (value_type != nullptr)
          *value_type = type;
        return length;
      },
      0);
}

// The record is filled by GetInformation1 itself and its result goes back unchanged. As in
// GetSnmpRequestRaw, no bind address is chosen.
ZR_EXPORT int GetNextSnmpRequestRaw(const char* address, const char* oid, SNMPRESULT* result, int, int,
                                    const char* community, int) {
  return Guarded(
      [&]() -> int {
        if (address == nullptr || oid == nullptr || result == nullptr || !Fits(oid, kTextLimit) ||
            !Fits(community, kTextLimit))
          return 0;
        QvSNMP manager;
        // GetNext asks for the object that follows `oid`, so a caller can walk a table by passing
        // each returned OID to the next call.
        return manager.GetInformation1(oid, address, result, kRequestTries, community, nullptr,
                                       zr::discovery::kPduGetNextRequest);
      },
      0);
}

// Both `value` and `value_type` are required here, unlike the optional type of GetSnmpRequestRaw.
// Mind the argument order: three ignored ints stand before the community, which comes last.
ZR_EXPORT int SetSnmpRequestRaw(const char* address, const char* oid, char* value, int length, int* value_type, int,
                                int, int, const char* community) {
  return Guarded(
      [&]() -> int {
        if (address == nullptr || oid == nullptr || value == nullptr || value_type == nullptr ||
            !Fits(oid, kTextLimit) || !Fits(community, kTextLimit))
          return 0;
        QvSNMP manager;
        return manager.SetInformationByStr(oid, address, reinterpret_cast<uint8_t*>(value), length, value_type,
                                           kRequestTries, community);
      },
      0);
}

namespace {

// The SNMPv3 request of the two exports; `first` gets the answer's first binding. The result is the
// byte count of the engine discovery's answer when the request was answered, else the request's (0, -1).
int V3Request(const char* address, const char* oid, uint8_t pdu_type, const char16_t* user, const char16_t* password,
              int auth, int priv, const char16_t* auth_algorithm, const char16_t* priv_algorithm,
              zr::discovery::VARBIND* first) {
  const Ansi user_text(user), password_text(password), auth_text(auth_algorithm), priv_text(priv_algorithm);
  // The user and password limits apply to the converted bytes, not to the UTF-16 units. A text
  // over its limit ends the call with 0 before anything is sent.
  if (!user_text.fits(zr::discovery::kV3TextLimit) || !password_text.fits(zr::discovery::kV3TextLimit) ||
      !Fits(oid, kTextLimit))
    return 0;
  zr::discovery::SnmpV3Request request;
  // These pointers lead into the Ansi locals above, so the request must not be used beyond this
  // function.
  request.user = user_text.get();
  request.password = password_text.get();
  request.auth = (auth & 0xFF) != 0;
  request.priv = (priv & 0xFF) != 0;
  request.auth_algorithm = auth_text.get();
  request.priv_algorithm = priv_text.get();
  request.oid_text = oid;
  request.pdu_type = pdu_type;
  // The candidate is tried with the engine discovery alone, which takes no user or password here.
  // It uses a manager and a message of its own, so nothing of the trial reaches the real request.
  const std::string bind = BindAddressFor(address, [&](const std::string& candidate) {
    QvSNMP probe;
    zr::discovery::SNMPV3MSG discovery;
    return probe.GetInformationV3(&discovery, address, candidate.c_str(), 1) > 0;
  });
  QvSNMP manager;
  DebugLogA("szBindIp [%s]\n", bind.c_str());
  // An answered request counts the bytes of the agent's answer to the engine discovery.
  int discovered = 0;
  const int answered = zr::discovery::RunSnmpV3Request(manager, address, bind.empty() ? nullptr : bind.c_str(),
                                                       kRequestTries, request, first, nullptr, &discovered);
  return answered > 0 ? discovered : answered;
}

}  // namespace

// Returns the text of the first binding in `out`. A positive result is the byte count from
// V3Request, not the length of the text, so callers find the text's end by its zero byte.
ZR_EXPORT int GetSnmpRequestV3(const char* address, const char* oid, char* out, int size, int, int, int,
                               const char16_t* user, const char16_t* password, int auth, int priv,
                               const char16_t* auth_algorithm, const char16_t* priv_algorithm) {
  return Guarded(
      [&]() -> int {
        if (address == nullptr || oid == nullptr || out == nullptr)
          return 0;
        // Zeroed because it is turned into text below even when V3Request returned early and never
        // filled it.
        zr::discovery::VARBIND first{};
        const int result = V3Request(address, oid, zr::discovery::kPduGetRequest, user, password, auth, priv,
                                     auth_algorithm, priv_algorithm, &first);
        const std::string text = zr::discovery::SnmpValueToText(first);
        DebugLogA("strValue [%s]\n", text.c_str());
        // An answer whose value has no text counts as no answer.
        if (result <= 0 || text.empty())
          return 0;
        return AnswerWithText(text, out, size, result);
      },
      0);
}

// Fills the record in both cases, answered or not, so the caller has to judge by the return value
// and not by the record's contents.
ZR_EXPORT int GetNextSnmpRequestV3(const char* address, const char* oid, SNMPRESULT* record, int, int,
                                   const char16_t* user, const char16_t* password, int auth, int priv,
                                   const char16_t* auth_algorithm, const char16_t* priv_algorithm) {
  return Guarded(
      [&]() -> int {
        if (address == nullptr || oid == nullptr)
          return 0;
        zr::discovery::VARBIND first{};
        const int result = V3Request(address, oid, zr::discovery::kPduGetNextRequest, user, password, auth, priv,
                                     auth_algorithm, priv_algorithm, &first);
        // The request has already been made at this point, so a call with a null record still does
        // the whole exchange before it returns 0.
        if (record == nullptr)
          return 0;
        if (result <= 0) {
          // Unanswered: the record still names the asked OID, with a NULL value.
          zr::discovery::OidArea area;
          zr::discovery::EncodeOidText(oid, area);
          zr::discovery::MakeVarBind(area, zr::discovery::kBerNull, 0, nullptr, first);
        }
        // A longer address is cut to leave room for the zero byte in the record.
        const size_t address_length = strnlen(address, sizeof(record->address) - 1);
        std::memcpy(record->address, address, address_length);
        record->address[address_length] = '\0';
        record->value_type = first.value_tag;
        record->value_length = first.value_length;
        // Copied with the lengths that `first` carries, so the value and OID arrays of SNMPRESULT
        // have to stay at least as large as those of VARBIND.
        std::memcpy(record->value, first.value, first.value_length);
        record->oid_tag = first.oid_tag;
        record->oid_length = first.oid_length;
        std::memcpy(record->oid, first.oid, first.oid_length);
        // A failure of -1 is reported as 0 here, the same as no answer.
        return result > 0 ? result : 0;
      },
      0);
}

ZR_EXPORT uint8_t IsIPv6Supported() {
  return Guarded([] { return static_cast<uint8_t>(zr::discovery::SCKRAW::HasIPv6() ? 1 : 0); }, uint8_t{0});
}

// A negative timeout is passed as 0; cast directly, -1 would become 4294967295 milliseconds. An
// exception counts as no reply.
ZR_EXPORT uint8_t QvPing(const char* host, int timeout_ms) {
  return Guarded(
      [&] {
        zr::discovery::ICMPPING ping;
        return static_cast<uint8_t>(
            ping.Ping(host, timeout_ms > 0 ? static_cast<uint32_t>(timeout_ms) : 0) ? 1 : 0);
      },
      uint8_t{0});
}

namespace {

// Runs when the shared object is loaded, so the library state is made before a caller can reach
// the exports through dlopen.
__attribute__((constructor)) void OnLoad() { DllMain(nullptr, 1, nullptr); }
// Runs at unload or at normal process exit; from then on Library() is null again.
__attribute__((destructor)) void OnUnload() { DllMain(nullptr, 0, nullptr); }

}  // namespace
