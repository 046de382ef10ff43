/*
 * Sends SNMP requests over UDP and picks the matching answer out of what comes back. The v1 calls
 * encode the OID and meet in RequestV1, which builds the message, while GetInformationV3 lets the
 * message object build itself. Both hand their bytes to Exchange together with a callback that
 * parses a datagram and says whether it answers this request. Exchange opens and closes a socket
 * for each call, but the SCKRAW behind it is created on first use and kept in the object. Results
 * above 0 are sizes, 0 means that nothing usable came, and -1 that sending failed.
 */
#include "discovery/snmp/qvsnmp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "discovery/net/socket_errors.h"
#include "discovery/snmp/snmp_v1.h"
#include "installer/common/debug_log.h"
#include "platform/clock/clock.h"
#include "platform/crypto/secure_memory.h"
#include "platform/file/whole_file.h"

namespace zr::discovery {
namespace {

using installer::DebugLogA;

// Goes out with every v1 request, and RequestV1 refuses an answer that carries another id.
constexpr int kV1RequestId = 1;

const char* CommunityOrPublic(const char* community) {
  return community != nullptr && community[0] != '\0' ? community : "public";
}

// Only a colon selects IPv6, so host names and a null address are handled as IPv4.
int FamilyOf(const char* address) {
  return address != nullptr && std::strchr(address, ':') != nullptr ? AF_INET6 : AF_INET;
}

// A link-local target named without its zone ("fe80::22", sent through the bound adapter) is
// answered from the same address with the zone added.
bool SameSender(const std::string& target, const char* sender) {
  // With target "fe80::22" and sender "fe80::22%eth0" the exact test fails, and the whole target
  // is then compared with the 8 characters before the '%'. A target that names a zone itself has
  // to match exactly.
  if (target == sender) {
    return true;
  }
  const char* zone = std::strrchr(sender, '%');
  return zone != nullptr && target.find('%') == std::string::npos &&
         target.compare(0, std::string::npos, sender, static_cast<size_t>(zone - sender)) == 0;
}

}  // namespace

QvSNMP::QvSNMP() { DebugLogA("QvSNMP::QvSNMP()\n"); }

QvSNMP::~QvSNMP() {
  DebugLogA("QvSnmpMgr::~QvSnmpMgr()\n");
  zr::crypto::SecureWipe(read_community_, sizeof(read_community_));
  zr::crypto::SecureWipe(second_community_, sizeof(second_community_));
}

int QvSNMP::StopDiscover() {
  DebugLogA("QvSnmpMgr::StopDiscover\n");
  stop_.Ask();
  return 0;
}

// The request is sent once. `tries` counts the waiting periods of kSnmpWait that follow on the
// same socket, not repeated sends, and with 0 or less the request goes out but no answer is read.
// Returns the size of the accepted datagram, 0 when there is no socket, no resolved target or no
// accepted answer, and -1 when the send fails.
int QvSNMP::Exchange(const char* address, const char* bind_address, const uint8_t* request, int length, int tries,
                     const std::function<bool(uint8_t*, int, const char*)>& accept) {
  if (!socket_) {
    socket_ = std::make_unique<SCKRAW>();
  }
  const int family = FamilyOf(address);
  const int s = socket_->Create(SOCK_DGRAM, IPPROTO_UDP, family, kSnmpSocketTimeout, bind_address);
  if (s == kInvalidSocket) {
    return 0;
  }
  const int sent = socket_->SendTo(s, address, kSnmpPort, request, length);
  if (sent == -1) {
    DebugLogA("sendto() failed, err: %d\n", socket_->last_error());
    SCKRAW::CloseSocket(s);
    return -1;
  }
  if (sent != length) {
    // The target did not resolve: nothing went out, so nothing can come back.
    SCKRAW::CloseSocket(s);
    return 0;
  }
  // Senders are reported as numeric text, so a host name or another spelling of the address has to
  // be brought to that form before SameSender can compare it.
  const std::string target = SCKRAW::NumericAddress(address, family);
  uint8_t buffer[kSnmpReceiveBuffer + 1];
  char sender[kSenderTextSize];
  int result = 0;
  bool waiting = true;
  for (int attempt = 0; waiting && attempt < tries; ++attempt) {
    // The deadline is fixed for the whole period and each receive gets only the time left. Dropped
    // datagrams therefore cannot prolong the wait, however many arrive.
    const uint64_t deadline = zr::TickCount64() + kSnmpWait;
    while (true) {
      const uint64_t now = zr::TickCount64();
      // Has to come before the subtraction below, which is unsigned and would wrap to a huge
      // timeout once the deadline has passed.
      if (now >= deadline) {
        break;
      }
      std::memset(buffer, 0, sizeof(buffer));
      int sender_port = 0;
      // One byte more than the answer may have, so an oversize datagram shows as such.
      const int received = socket_->RecvFrom(s, buffer, kSnmpReceiveBuffer + 1, sender,
                                             static_cast<uint32_t>(deadline - now), &sender_port);
      // Nothing received ends this period, and the next try starts a new one. An uninitialised
      // socket library ends them all, since further waiting could not succeed.
      if (received == 0) {
        if (socket_->last_error() == kWsaNotInitialised) {
          DebugLogA("tszRecvAddr = WSAStartup failed\n");
          waiting = false;
        }
        break;
      }
      // Checked before the datagram is parsed: it must fit the buffer and come from the SNMP port
      // of the address that was asked. Dropping one goes on listening within the same deadline.
      if (received > kSnmpReceiveBuffer || sender_port != kSnmpPort || !SameSender(target, sender)) {
        DebugLogA("SNMP - dropped a datagram of %d bytes from [%s]\n", received, sender);
        continue;
      }
      // The callback must take what it needs from the buffer before it returns, because the next
      // pass clears the buffer and the end of the method wipes it. A refusal does not use up a
      // try.
      if (accept(buffer, received, sender)) {
        result = received;
        waiting = false;
        break;
      }
      DebugLogA("SNMP - dropped an answer from [%s] that is not ours\n", sender);
    }
  }
  SCKRAW::CloseSocket(s);
  zr::crypto::SecureWipe(buffer, sizeof(buffer));
  return result;
}

int QvSNMP::RequestV1(const OidArea& oid, const char* address, uint8_t pdu_tag, uint8_t value_tag, int value_length,
                      const uint8_t* value, int tries, const char* community, const char* bind_address,
                      SnmpWorkRecord& work) {
  VARBIND binding;
  // An empty OID or a binding that cannot be made gives 0 without anything being sent.
  if (oid.length == 0 || !MakeVarBind(oid, value_tag, value_length, value, binding)) {
    return 0;
  }
  uint8_t request[kSnmpRequestBuffer];
  const int length = BuildSnmpV1Message(request, sizeof(request), CommunityOrPublic(community), pdu_tag,
                                        kV1RequestId, 1, &binding);
  if (length == 0) {
    return 0;
  }
  const int exchanged = Exchange(address, bind_address, request, length, tries,
                                 [&work](uint8_t* data, int size, const char* sender) {
                                   // Each datagram is parsed into a fresh record, so a refused one
                                   // leaves no traces in `work`.
                                   SnmpWorkRecord candidate{};
                                   int32_t id = 0;
                                   if (ParseSnmpV1Response(data, size, sender, candidate, &id) < 1 ||
                                       id != kV1RequestId) {
                                     return false;
                                   }
                                   // Only the result is taken over. GetInformation1 passes the OID
                                   // held in this same record as `oid`, so copying the whole
                                   // candidate would overwrite the caller's OID.
                                   work.result = candidate.result;
                                   return true;
                                 });
  // The request holds the community string in plain text.
  zr::crypto::SecureWipe(request, sizeof(request));
  return exchanged;
}

int QvSNMP::AskV1ByStr(const char* oid_text, const char* address, int tries, const char* community,
                       const char* bind_address, SnmpWorkRecord& work) {
  DebugLogA("SNMP::GetInformation - [%s]\n", address != nullptr ? address : "");
  if (!socket_) {
    socket_ = std::make_unique<SCKRAW>();
  }
  OidArea oid;
  EncodeOidText(oid_text, oid);
  return AskV1(oid, address, tries, community, bind_address, work);
}

int QvSNMP::AskV1(const OidArea& oid, const char* address, int tries, const char* community,
                  const char* bind_address, SnmpWorkRecord& work) {
  DebugLogA("SNMP::GetInformation - [%s]\n", address != nullptr ? address : "");
  return RequestV1(oid, address, kPduGetRequest, kBerNull, 0, nullptr, tries, community, bind_address, work);
}

namespace {

// The answer of a GET into the caller's buffer and type, as GetInformation gives it.
int CopyV1Answer(int exchanged, const SnmpWorkRecord& work, uint8_t* out, int capacity, int* value_type) {
  if (exchanged < 0) {
    return -1;
  }
  if (exchanged == 0) {
    return 0;
  }
  const SNMPRESULT& r = work.result;
  // The comparison is strict because a zero is put behind the value: 10 bytes need a capacity of
  // 11. If the room is too small nothing is copied, yet the full length is still returned, so the
  // caller must compare it with its capacity before using the buffer.
  if (out != nullptr && capacity > r.value_length) {
    std::memcpy(out, r.value, r.value_length);
    out[r.value_length] = 0;
  }
  if (value_type != nullptr) {
    *value_type = r.value_type;
  }
  return r.value_length;
}

}  // namespace

int QvSNMP::GetInformationByStr(const char* oid_text, const char* address, uint8_t* out, int capacity,
                                int* value_type, int tries, const char* community, const char* bind_address) {
  auto work = std::make_unique<SnmpWorkRecord>();
  // The record is passed by reference, so CopyV1Answer sees what the request filled in, whichever
  // argument is evaluated first.
  return CopyV1Answer(AskV1ByStr(oid_text, address, tries, community, bind_address, *work), *work, out,
                      capacity, value_type);
}

int QvSNMP::GetInformation(const OidArea& oid, const char* address, uint8_t* out, int capacity,
                           int* value_type, int tries, const char* community, const char* bind_address) {
  auto work = std::make_unique<SnmpWorkRecord>();
  return CopyV1Answer(AskV1(oid, address, tries, community, bind_address, *work), *work, out, capacity,
                      value_type);
}

int QvSNMP::GetInformation1(const char* oid_text, const char* address, SNMPRESULT* result, int tries,
                            const char* community, const char* bind_address, uint8_t pdu_tag) {
  DebugLogA("SNMP::GetInformation1 - [%s]\n", address != nullptr ? address : "");
  if (!socket_) {
    socket_ = std::make_unique<SCKRAW>();
  }
  // A set needs a value and goes through SetInformation; this method sends a null value and so
  // takes only the two reading requests.
  if (pdu_tag != kPduGetRequest && pdu_tag != kPduGetNextRequest) {
    return 0;
  }
  auto work = std::make_unique<SnmpWorkRecord>();
  EncodeOidText(oid_text, work->oid);
  const int exchanged =
      RequestV1(work->oid, address, pdu_tag, kBerNull, 0, nullptr, tries, community, bind_address, *work);
  if (exchanged <= 0) {
    return exchanged;
  }
  const SNMPRESULT& r = work->result;
  if (result != nullptr) {
    DebugLogA("Copy Result [%d]\n", static_cast<int>(sizeof(SNMPRESULT)));
    // For a GETNEXT the OID in the result matters as much as the value, since it names the object
    // that was found and is the start for the next step. Only kResultWrittenBytes bytes are
    // written, so the caller must not count on anything behind them being set.
    std::memcpy(result, &r, kResultWrittenBytes);
    DebugLogA("OID = [%s]\n", HexBytes(r.oid, r.oid_length).c_str());
  }
  return r.value_length;
}

int QvSNMP::SetInformationByStr(const char* oid_text, const char* address, uint8_t* value, int length,
                                int* value_type, int tries, const char* community) {
  DebugLogA("SNMP::SetInformationByStr - [%s]\n", address != nullptr ? address : "");
  if (!socket_) {
    socket_ = std::make_unique<SCKRAW>();
  }
  OidArea oid;
  EncodeOidText(oid_text, oid);
  return SetInformation(oid, address, value, length, value_type, tries, community);
}

int QvSNMP::SetInformation(const OidArea& oid, const char* address, uint8_t* value, int length, int* value_type,
                           int tries, const char* community) {
  DebugLogA("SNMP::SetInformation - [%s]\n", address != nullptr ? address : "");
  // The type is required because it is both input, the tag of the value sent, and output, the tag
  // of the value answered. The length limit is what one binding can hold.
  if (value_type == nullptr || length < 0 || length > kVarBindValueContent || (length > 0 && value == nullptr)) {
    return 0;
  }
  auto work = std::make_unique<SnmpWorkRecord>();
  const int exchanged = RequestV1(oid, address, kPduSetRequest, static_cast<uint8_t>(*value_type), length, value,
                                  tries, community, nullptr, *work);
  if (exchanged <= 0) {
    return exchanged;
  }
  const SNMPRESULT& r = work->result;
  // The caller's value is overwritten with the answer, but never beyond the `length` bytes it
  // passed in. The return value is the full answer length: with 4 bytes passed and 10 answered, 4
  // are copied and 10 is returned.
  std::memcpy(value, r.value, std::min<int>(length, r.value_length));
  *value_type = r.value_type;
  return r.value_length;
}

// On success `msg` holds the parsed answer in place of the request. When no answer is accepted it
// stays as Build left it.
int QvSNMP::GetInformationV3(SNMPV3MSG* msg, const char* address, const char* bind_address, int tries) {
  DebugLogA("SNMP::GetInformationV3 - [%s]\n", address != nullptr ? address : "");
  if (!socket_) {
    socket_ = std::make_unique<SCKRAW>();
  }
  if (msg == nullptr || !msg->Build()) {
    return 0;
  }
  // Both ids are read after Build, so they are those of the encoded message, and kept apart
  // because `msg` is replaced once an answer is accepted.
  const int sent_id = msg->msg_id;
  const int request_id = msg->scoped_pdu.pdu.request_id;
  // Exchange gets a pointer into `msg`, which the callback replaces on success. This works because
  // the request is sent before the first callback and not read again; sending it again after that
  // would need a copy of the bytes.
  const int exchanged = Exchange(address, bind_address, msg->message.data(), msg->message.length(), tries,
                                 [&](uint8_t* data, int size, const char*) {
                                   // Parsing works on a copy, so a datagram that fails halfway
                                   // leaves the request's fields intact for the next one.
                                   SNMPV3MSG answer = *msg;
                                   if (answer.Parse(data, size) != SnmpV3ParseResult::kOk ||
                                       answer.msg_id != sent_id) {
                                     return false;
                                   }
                                   const SNMPPDU& pdu = answer.scoped_pdu.pdu;
                                   // The request id is compared only for a response. Other PDUs,
                                   // such as a report, pass on the message id alone, because an
                                   // agent that could not decode the request cannot return its
                                   // request id.
                                   if (pdu.type == kPduGetResponse && pdu.request_id != request_id) {
                                     return false;
                                   }
                                   *msg = std::move(answer);
                                   return true;
                                 });
  return exchanged < 0 ? -1 : exchanged;
}

}  // namespace zr::discovery
