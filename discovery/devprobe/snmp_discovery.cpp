// The SNMP manager's broadcast discoveries: a pass per adapter, each adapter's answers collected
// and then reported.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "discovery/devprobe/caller_window.h"
#include "discovery/devprobe/niclist.h"
#include "discovery/devprobe/template_fill.h"
#include "discovery/net/socket_errors.h"
#include "discovery/snmp/ber.h"
#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_msg.h"
#include "discovery/snmp/snmpv3_request.h"
#include "installer/common/debug_log.h"
#include "platform/clock/clock.h"
#include "platform/crypto/secure_memory.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"
#include "platform/text/text.h"

namespace zr::discovery {

using installer::DebugLogA;

namespace {

constexpr char kBroadcastV4[] = "255.255.255.255";
constexpr char kAllNodesV6[] = "FF02:0:0:0:0:0:0:1";
constexpr uint32_t kCollectLimit = 60000;
constexpr int kV1DiscoveryTries = 5;
constexpr int kDiscoveryRequestId = 1;
constexpr size_t kCommunityLimit = kCommunityText - 1;

// The PDU tag of an SNMPv1 message; 0 when it is not one.
uint8_t V1PduTag(const uint8_t* data, int length) {
  try {
    BerSpan in(data, length);
    int32_t pos = 0;
    int32_t size = 0;
    if (BerReadHeader(in, pos, size) != kBerSequence)
      return 0;
    // Walks past version and community to the tag that follows. For 30 26 02 01 00 04 06 "public"
    // A2, the header ends at 2, the integer at 5 and the string at 13, where A2 marks a
    // GetResponse.
    const int32_t end = pos + size;
    BerReadInteger(in, pos, end);
    BYTEBUF community;
    BerReadOctetString(in, pos, community, end);
    return pos < end ? data[pos] : 0;
  } catch (const BerError&) {
    return 0;
  }
}

// Stops at the first zero byte or the record's length, whichever comes first: a length of 5 over
// a, b, 0, c, d gives "ab".
std::string ValueText(const SNMPRESULT& record) {
  const size_t length = std::min<size_t>(record.value_length, kReportedValueLimit);
  const char* text = reinterpret_cast<const char*>(record.value);
  return std::string(text, strnlen(text, length));
}

// capacity includes the terminator and must be at least 1, as capacity - 1 would wrap round at 0;
// longer text is cut.
void CopyText(const std::string& text, char* field, size_t capacity) {
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Reads at most limit + 1 bytes, enough to tell: with a limit of 2047, 2047 characters pass and
// 2048 are too long. Null is not too long.
bool TooLong(const char* text, size_t limit) { return text != nullptr && strnlen(text, limit + 1) > limit; }

// The caller's OID wins, then the template's, then the default, so the result is never empty.
std::string ChooseOid(const char* oid_text, const char* json_template) {
  std::string oid = oid_text != nullptr ? oid_text : "";
  if (oid.empty() && json_template != nullptr)
    oid = TemplateDiscoveryOid(json_template);
  if (oid.empty()) {
    DebugLogA("Should not come here set set DisOID to \".1.3.6.1.4.1.32473.43.5.1.1.1.1\"\n");
    oid = kDefaultDiscoveryOid;
  }
  return oid;
}

// "\"address\",\"value\"" with quotes inside doubled, ended by CR LF.
std::string CsvLine(const char* address, const char* value) {
  std::string line = "\"";
  for (const char* field : {address, value}) {
    for (const char* c = field; *c != '\0'; ++c) {
      if (*c == '"')
        line += '"';
      line += *c;
    }
    line += field == address ? "\",\"" : "\"";
  }
  return line + "\r\n";
}

// The caller's result file, reached through the guard and made anew beside its name: a link planted
// at the name is replaced, never written through, so the caller's name can
// empty no other file. Null when the folder cannot be reached or a folder bears the name.
std::unique_ptr<ReplacementFile> OpenResultFile(std::u16string_view windows_path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(windows_path, &folder, &entry) != ERROR_SUCCESS)
    return nullptr;
  // The name holds a new, empty file from the start, as a caller watching it expects: an earlier
  // discovery's lines never pass for this one's. The lines go in whole when the discovery ends.
  ReplacementFile empty(folder, entry.name);
  // This commit empties the name now; the second object created below gathers the lines and takes
  // the name only when CloseResultFile commits it.
  if (empty.error() != ERROR_SUCCESS || empty.Commit() != ERROR_SUCCESS)
    return nullptr;
  auto file = std::make_unique<ReplacementFile>(folder, entry.name);
  if (file->error() != ERROR_SUCCESS)
    return nullptr;
  return file;
}

}  // namespace

void QvSNMP::ReportDevice(const char* address, const char* value) {
  SendToCallerWindow(window_, message_id_, address, value);
  if (result_file_ != nullptr && address != nullptr && address[0] != '\0' && value != nullptr) {
    const std::string line = CsvLine(address, value);
    DebugLogA("m_fp = [%s]\n", line.c_str());
    result_file_->Write(line.data(), line.size());
  }
}

// With no file open it only clears the path, so both discoveries can call it before they start.
void QvSNMP::CloseResultFile() {
  if (result_file_ != nullptr)
    result_file_->Commit();
  result_file_.reset();
  result_path_[0] = u'\0';
}

// Sends the same request from each adapter address and runs collect while that pass's socket is
// open. collect does the receiving and the reporting, so one adapter's devices are fully reported
// before the next adapter sends.
void QvSNMP::AdapterPasses(bool ipv6, const uint8_t* request, int length,
                           const std::function<void(const char* bind_address)>& collect) {
  NICLIST adapters;
  const auto pass = [&](int family, const std::string& bind_address, const char* target) {
    if (stop_.asked())
      return;  // a stopped search asks no further adapter
    const int s = socket_->Create(SOCK_DGRAM, IPPROTO_UDP, family, kSnmpSocketTimeout, bind_address.c_str());
    if (s == kInvalidSocket)
      return;
    // Collect receives on this member, not on a parameter, so it must be set before collect runs.
    discovery_socket_ = s;
    if (socket_->SendTo(s, target, kSnmpPort, request, length) == -1)
      DebugLogA("sendto() failed, err: %d\n", socket_->last_error());
    else
      collect(bind_address.c_str());
    SCKRAW::CloseSocket(s);
    discovery_socket_ = kInvalidSocket;
  };
  if (!ipv6) {
    ForEachIPv4Entry([&](const std::string& address) { pass(AF_INET, address, kBroadcastV4); });
    return;
  }
  const int count = adapters.CountIPv6();
  DebugLogA("-------------- ...nCount [%d]\n", count);
  for (int i = 0; i < count; ++i) {
    sockaddr_in6 kept{};
    char text[kAddressText] = {};
    // The text keeps its %name suffix, as a link-local bind needs the interface; an address that
    // does not convert is passed over and the rest go on.
    if (!adapters.GetIPv6(i, &kept) || NICLIST::AddressText(kept, text, sizeof(text)) == 0)
      continue;
    DebugLogA("IPADDRESS .... %s", text);
    pass(AF_INET6, text, kAllNodesV6);
  }
}

// Fills devices_ for one adapter from what arrives on discovery_socket_. take judges a datagram
// and appends the device itself, returning true only when it did; the loop ends on a quiet wait, a
// full table, a stop or the time limit.
void QvSNMP::Collect(const std::function<bool(uint8_t*, int, const char*)>& take) {
  const uint64_t start = TickCount64();
  devices_.clear();
  device_count_ = 0;
  // The extra byte exposes an oversized datagram: it fills kSnmpReceiveBuffer + 1 bytes and is
  // dropped below instead of being parsed cut short.
  uint8_t buffer[kSnmpReceiveBuffer + 1];
  char sender[kSenderTextSize];
  // One device per sender: a copy of an answer (a repeating network, a device answering twice)
  // would be reported again and, with a template, asked its questions again.
  std::unordered_set<std::string> counted;
  while (true) {
    std::memset(buffer, 0, sizeof(buffer));
    std::memset(sender, 0, sizeof(sender));
    int sender_port = 0;
    const int received =
        socket_->RecvFrom(discovery_socket_, buffer, sizeof(buffer), sender, kSnmpWait, &sender_port);
    if (received == 0) {
      if (socket_->last_error() == kWsaNotInitialised)
        DebugLogA("tszRecvAddr = WSAStartup failed\n");
      break;
    }
    // take stands last because it may question the device over the network. A sender is marked
    // only after take accepts it, so a rejected datagram does not shut out a proper answer that
    // follows.
    if (received <= kSnmpReceiveBuffer && sender_port == kSnmpPort && counted.count(sender) == 0 &&
        take(buffer, received, sender)) {
      counted.insert(sender);
      device_count_ = static_cast<int>(devices_.size());
    }
    // Also reached after a dropped datagram, so a stream of unwanted traffic cannot keep the loop
    // going past the limit.
    if (device_count_ >= kSnmpDeviceTable || stop_.asked() || TickCount64() - start >= kCollectLimit)
      break;
  }
  zr::crypto::SecureWipe(buffer, sizeof(buffer));
  DebugLogA(" ==== We have [%d] devices on the network. ==== \n", device_count_);
}

// Reports each collected device, with its own value or, given a template, with the template filled
// from its answers. questions builds the asking function for one device; unanswered_is_empty says
// whether a question without a value blanks the template member or leaves it as written.
void QvSNMP::ReportDevices(const char* json_template, bool skip_empty, bool unanswered_is_empty,
                           const std::function<DeviceQuestion(const Device&)>& questions) {
  // Each unanswered question costs every try's wait: without these bounds a network of silent
  // senders would hold the caller for hours.
  const uint64_t start = TickCount64();
  int reported = 0;
  for (const Device& device : devices_) {
    if (stop_.asked())
      break;
    const std::string value = ValueText(device.record);
    if (json_template == nullptr) {
      ReportDevice(device.record.address, value.c_str());
      ++reported;
      continue;
    }
    if (skip_empty && value.empty())
      continue;
    const DeviceQuestion ask = questions(device);
    bool silent = false;
    const TemplateQuestion bounded = [&](const std::string& oid, std::string* answer) {
      // One unanswered question marks the device silent and spares the waits of its remaining
      // ones. start was taken before the first device, so kReportLimit covers the whole adapter;
      // once it is used up, later devices are still handled, with their questions unasked.
      if (!silent && !stop_.asked() && TickCount64() - start < kReportLimit) {
        const Answered answered = ask(oid, answer);
        if (answered == Answered::kValue)
          return true;
        silent = answered == Answered::kNothing;
      }
      answer->clear();
      return unanswered_is_empty;
    };
    std::string filled;
    const FillResult fill = FillTemplate(json_template, bounded, &filled);
    // A stop during filling leaves questions unasked, so this half-filled device is not reported.
    if (stop_.asked())
      break;
    if (fill == FillResult::kNotJson)
      continue;
    ReportDevice(device.record.address, fill == FillResult::kFilled ? filled.c_str() : value.c_str());
    ++reported;
  }
  DebugLogA("We have [%d] devices responsed the information.\n", reported);
}

// Searches with SNMPv1: sends one GetRequest from each adapter, then lets HandleEvents collect and
// report. Failures do not return early; they leave length at 0, so the end message, the commit and
// the wiping still run.
int QvSNMP::Discover(const char* oid_text, uint64_t window, uint32_t message, bool ipv6, const char16_t* result_path,
                     const char* read_community, const char* second_community, const char* json_template) {
  std::lock_guard<std::mutex> one_discovery(discovery_running_);
  DebugLogA("SNMP::Discover\n");
  stop_.Begin();
  window_ = window;
  message_id_ = message;
  CloseResultFile();
  const size_t path_length = result_path != nullptr ? BoundedLength(result_path, 260) : 0;
  // Up to 259 units fit with the terminator; a longer path gives no file, and results then go to
  // the window only.
  if (path_length > 0 && path_length < 260) {
    std::memcpy(result_path_, result_path, path_length * sizeof(char16_t));
    result_path_[path_length] = u'\0';
    result_file_ = OpenResultFile(std::u16string_view(result_path_, path_length));
  }
  socket_ = std::make_unique<SCKRAW>();
  const bool refused = TooLong(oid_text, kCommunityLimit) || TooLong(read_community, kCommunityLimit) ||
                       TooLong(second_community, kCommunityLimit) || TooLong(json_template, kTemplateLimit);
  if (refused)
    DebugLogA("SNMP::Discover - a text does not fit its buffer, nothing sent\n");
  const std::string oid = refused ? std::string() : ChooseOid(oid_text, json_template);
  // A null or empty community becomes public. strncpy alone leaves a full-length text
  // unterminated, hence the zero set after it.
  const auto keep = [](const char* text, char* field) {
    std::strncpy(field, text != nullptr && text[0] != '\0' ? text : "public", kCommunityLimit);
    field[kCommunityLimit] = '\0';
  };
  keep(refused ? nullptr : read_community, read_community_);
  keep(refused ? nullptr : second_community, second_community_);

  OidArea area;
  VARBIND binding;
  uint8_t request[kSnmpRequestBuffer];
  int length = 0;
  if (!refused && EncodeOidText(oid.c_str(), area) != 0 && MakeVarBind(area, kBerNull, 0, nullptr, binding))
    length = BuildSnmpV1Message(request, sizeof(request), read_community_, kPduGetRequest, kDiscoveryRequestId, 1,
                                &binding);
  if (length > 0) {
    const std::string template_text = json_template != nullptr ? json_template : "";
    // Null must stay null: ReportDevices takes it as the wish for plain values, which an empty
    // template is not.
    const char* tmpl = json_template != nullptr ? template_text.c_str() : nullptr;
    AdapterPasses(ipv6, request, length, [&](const char* bind_address) { HandleEvents(bind_address, tmpl); });
  }
  zr::crypto::SecureWipe(request, sizeof(request));
  DebugLogA("SNMP::Discover - ended\n");
  ReportDevice(nullptr, nullptr);
  CloseResultFile();
  devices_.clear();
  devices_.shrink_to_fit();
  // Only after the last pass, since the template questions in HandleEvents still use
  // read_community_.
  zr::crypto::SecureWipe(read_community_, sizeof(read_community_));
  zr::crypto::SecureWipe(second_community_, sizeof(second_community_));
  stop_.End();
  return 0;
}

void QvSNMP::HandleEvents(const char* bind_address, const char* json_template) {
  DebugLogA("HandleEvents start\n");
  Collect([this](uint8_t* data, int length, const char* sender) {
    std::string address = sender;
    const size_t zone = address.rfind('%');
    if (zone != std::string::npos)
      address.resize(zone);
    DebugLogA("tszRecvAddr = [%s]\n", address.c_str());
    // Only an answer to the discovery counts: a GetResponse with its request-id.
    SnmpWorkRecord work{};
    int32_t id = 0;
    if (V1PduTag(data, length) != kPduGetResponse || ParseSnmpV1Response(data, length, address.c_str(), work, &id) < 1 ||
        id != kDiscoveryRequestId)
      return false;
    // Keeps the sender with its zone for later questions, while the parse was given the address
    // without it for the report.
    devices_.push_back(Device{work.result, sender, {}});
    return true;
  });
  ReportDevices(json_template, true, false, [&](const Device& device) -> DeviceQuestion {
    // Refers to the device inside devices_, so that vector must not change while its questions are
    // asked.
    return [&](const std::string& oid, std::string* answer) {
      // Whether the device answered at all, not only the value's length: an answer without a value
      // (an unknown name, an empty text) still shows a device that hears, and its other questions
      // are asked. Only a device that answered nothing is taken for silent.
      auto work = std::make_unique<SnmpWorkRecord>();
      const int exchanged = AskV1ByStr(oid.c_str(), device.sender.c_str(), kV1DiscoveryTries, read_community_,
                                       bind_address, *work);
      if (exchanged <= 0)
        return Answered::kNothing;
      const SNMPRESULT& result = work->result;
      if (result.value_length == 0)
        return Answered::kNoValue;
      const size_t length = std::min<size_t>(result.value_length, kTemplateAnswerLimit);
      *answer = std::string(reinterpret_cast<const char*>(result.value),
                            strnlen(reinterpret_cast<const char*>(result.value), length));
      DebugLogA("  szValue [%s]\n", answer->c_str());
      return Answered::kValue;
    };
  });
  DebugLogA("HandleEvents end\n");
}

// Searches with SNMPv3: one engine discovery message goes out from every adapter, and the
// credentials serve only in the requests that follow to each answering device. The message id is
// kept so that answers can be matched to it.
int QvSNMP::DiscoverV3(const char* oid_text, uint64_t window, uint32_t message, bool ipv6,
                       const V3Credentials& credentials, const char* json_template) {
  std::lock_guard<std::mutex> one_discovery(discovery_running_);
  DebugLogA("SNMP::DiscoverV3\n");
  window_ = window;
  message_id_ = message;
  stop_.Begin();
  // No result file is opened after this, so devices of this search are reported to the window
  // only.
  CloseResultFile();
  socket_ = std::make_unique<SCKRAW>();
  const bool refused = TooLong(oid_text, kCommunityLimit) || TooLong(json_template, kTemplateLimit) ||
                       TooLong(credentials.user, kV3TextLimit) || TooLong(credentials.password, kV3TextLimit);
  if (refused)
    DebugLogA("SNMP::DiscoverV3 - a text does not fit its buffer, nothing sent\n");
  SNMPV3MSG discovery;
  if (!refused && discovery.Build() && discovery.message.length() > 0) {
    const std::string oid = ChooseOid(oid_text, json_template);
    const std::string template_text = json_template != nullptr ? json_template : "";
    const char* tmpl = json_template != nullptr ? template_text.c_str() : nullptr;
    const int discovery_id = discovery.msg_id;
    AdapterPasses(ipv6, discovery.message.data(), discovery.message.length(), [&](const char* bind_address) {
      HandleEventsV3(bind_address, oid.c_str(), tmpl, credentials, discovery_id);
    });
  }
  DebugLogA("SNMP::Discoverv3 - ended\n");
  devices_.clear();
  devices_.shrink_to_fit();
  stop_.End();
  return 0;
}

// Needs two steps where v1 needs a single answer: the Report gives the engine's id, boots and
// time, and a direct request with these fetches the discovery OID while collection is still
// running.
void QvSNMP::HandleEventsV3(const char* bind_address, const char* oid_text, const char* json_template,
                            const V3Credentials& credentials, int discovery_id) {
  DebugLogA("HandleEventsV3 start\n");
  SnmpV3Request request;
  request.user = credentials.user;
  request.password = credentials.password;
  request.auth = credentials.auth;
  request.priv = credentials.priv;
  request.auth_algorithm = credentials.auth_algorithm;
  request.priv_algorithm = credentials.priv_algorithm;
  request.pdu_type = kPduGetRequest;
  Collect([&](uint8_t* data, int length, const char* sender) {
    std::string address = sender;
    const size_t zone = address.rfind('%');
    if (zone != std::string::npos)
      address.resize(zone);
    DebugLogA("tszRecvAddr = [%s]\n", address.c_str());
    // Only the Report that answers the engine discovery counts.
    SNMPV3MSG answer;
    if (answer.Parse(data, length) != SnmpV3ParseResult::kOk || answer.msg_id != discovery_id ||
        answer.scoped_pdu.pdu.type != kPduReport)
      return false;
    Device device{};
    device.sender = sender;
    device.engine.engine_id = answer.usm.engine_id;
    device.engine.engine_boots = answer.usm.engine_boots;
    device.engine.engine_time = answer.usm.engine_time;
    device.engine.max_size = answer.msg_max_size;
    request.oid_text = oid_text;
    VARBIND first{};
    // Success is judged by the text alone: an empty one rejects the device. The time this request
    // takes counts toward kCollectLimit.
    RunSnmpV3RequestWithEngine(*this, sender, bind_address, device.engine, request, &first);
    const std::string text = SnmpValueToText(first);
    DebugLogA("strValue [%s]\n", text.c_str());
    if (text.empty())
      return false;
    CopyText(address, device.record.address, sizeof(device.record.address));
    CopyText(text, reinterpret_cast<char*>(device.record.value), kReportedValueLimit + 1);
    // Must match the cut made by CopyText: a text of 5000 bytes is stored as 4095 plus the
    // terminator, with a length of 4095.
    device.record.value_length = static_cast<uint16_t>(std::min<size_t>(text.size(), kReportedValueLimit));
    devices_.push_back(std::move(device));
    return true;
  });
  // Here a question without a value turns its member into an empty string; devices with empty text
  // were already refused in collection, so none needs skipping.
  ReportDevices(json_template, false, true, [&](const Device& device) -> DeviceQuestion {
    return [&](const std::string& oid, std::string* answer) {
      SnmpV3Request question = request;
      question.oid_text = oid.c_str();
      VARBIND first{};
      const int answered = RunSnmpV3RequestWithEngine(*this, device.sender.c_str(), bind_address,
                                                      device.engine, question, &first);
      *answer = SnmpValueToText(first);
      DebugLogA("szKey [%s] strValue [%s]\n", oid.c_str(), answer->c_str());
      // An answer with empty text still counts as a value, so it does not mark the device silent.
      return answered > 0 ? Answered::kValue : Answered::kNothing;
    };
  });
  DebugLogA("HandleEvents end\n");
}

}  // namespace zr::discovery
