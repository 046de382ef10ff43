// QvSNMP: the SNMP manager. One serves the library's broadcast discoveries; every single request
// makes one of its own for the call. A request is one UDP datagram to port 161 of the target and a
// bounded wait for the answer: only a datagram from the target's address and port 161 that
// carries the request's id is taken; anything else is dropped and the wait goes on to the same
// deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/net/sckraw.h"
#include "discovery/net/stop_request.h"
#include "discovery/snmp/snmp_records.h"
#include "discovery/snmp/snmpv3_msg.h"

namespace zr {
class ReplacementFile;
}

namespace zr::discovery {

inline constexpr int kSnmpPort = 161;
inline constexpr int kSnmpReceiveBuffer = 2048;
inline constexpr uint32_t kSnmpSocketTimeout = 1000;
inline constexpr uint32_t kSnmpWait = 2000;
inline constexpr int kSnmpRequestBuffer = 1024;
inline constexpr int kSnmpDeviceTable = 8192;
// Clock milliseconds the questions to one adapter's devices may take together.
inline constexpr uint64_t kReportLimit = 60000;
inline constexpr int kCommunityText = 260;
inline constexpr size_t kV3TextLimit = 99;  // characters of an SNMPv3 user or password

class QvSNMP {
 public:
  QvSNMP();
  ~QvSNMP();
  QvSNMP(const QvSNMP&) = delete;
  QvSNMP& operator=(const QvSNMP&) = delete;

  int StopDiscover();

  // SNMPv1 GET of one OID. The value and a zero byte go to `out` when they fit `capacity`; the
  // value's tag to `value_type`. Returns the value length, 0 without an answer or with an empty
  // value, -1 when sending failed. An empty or missing community is "public".
  int GetInformation(const OidArea& oid, const char* address, uint8_t* out, int capacity, int* value_type, int tries,
                     const char* community, const char* bind_address);
  int GetInformationByStr(const char* oid_text, const char* address, uint8_t* out, int capacity, int* value_type,
                          int tries, const char* community, const char* bind_address);
  // SNMPv1 GET (0xA0) or GETNEXT (0xA1) into a caller's result record (bytes 0 to 4277).
  int GetInformation1(const char* oid_text, const char* address, SNMPRESULT* result, int tries,
                      const char* community, const char* bind_address, uint8_t pdu_tag);
  // SNMPv1 SET of `length` bytes (at most 126) with tag `*value_type`; the answer's value is copied
  // over `value` (at most `length` bytes) and its tag to `*value_type`. Returns the answer's value
  // length, 0 or -1.
  int SetInformation(const OidArea& oid, const char* address, uint8_t* value, int length, int* value_type,
                     int tries, const char* community);
  int SetInformationByStr(const char* oid_text, const char* address, uint8_t* value, int length,
                          int* value_type, int tries, const char* community);
  // Builds `msg`, sends it and reads the answer into it. Returns the answer's byte count, 0
  // without one (or when nothing could be built), -1 when sending failed.
  int GetInformationV3(SNMPV3MSG* msg, const char* address, const char* bind_address, int tries);

  // Broadcast discoveries (with the discovery library): a GET of the discovery OID (the given
  // one, else the template's "DiscoverOID", else the maker's default) from every adapter, each
  // adapter's answers collected and then reported to the window (and, v1, the result file). A
  // second discovery waits for a running one. The v1 discovery ends with the end message (0, 0).
  // Returns 0.
  int Discover(const char* oid_text, uint64_t window, uint32_t message, bool ipv6, const char16_t* result_path,
               const char* read_community, const char* second_community, const char* json_template);
  struct V3Credentials {
    const char* user = nullptr;
    const char* password = nullptr;
    bool auth = false;
    bool priv = false;
    const char* auth_algorithm = nullptr;
    const char* priv_algorithm = nullptr;
  };
  int DiscoverV3(const char* oid_text, uint64_t window, uint32_t message, bool ipv6, const V3Credentials& credentials,
                 const char* json_template);
  // One DiscoveryResult (address and value null: the end message) and one result-file line.
  void ReportDevice(const char* address, const char* value);

 private:
  // Sends `request` from every adapter in turn and runs `collect` with the adapter's address.
  void AdapterPasses(bool ipv6, const uint8_t* request, int length,
                     const std::function<void(const char* bind_address)>& collect);
  void HandleEvents(const char* bind_address, const char* json_template);
  void HandleEventsV3(const char* bind_address, const char* oid_text, const char* json_template,
                      const V3Credentials& credentials, int discovery_id);
  // Receives until two seconds of silence, 60 s, the table's end or a stop; `take` gets each
  // datagram from a sender not yet taken, with its sender text, and says whether it is a device.
  void Collect(const std::function<bool(uint8_t*, int, const char*)>& take);
  void CloseResultFile();
  struct Device;
  // What a device made of one question.
  enum class Answered {
    kNothing,  // no answer came: the device is taken for silent
    kNoValue,  // an answer without a value (an unknown name, an empty text)
    kValue,    // the answer is in the text
  };
  // Asks a device for one OID.
  using DeviceQuestion = std::function<Answered(const std::string& oid, std::string* answer)>;
  // Reports the collected devices in order while no stop is asked: the value as it is, or with a
  // template the template filled by the questions to that device (v1 skips empty values). A device
  // that answered nothing to one question is asked nothing more, and no question is asked once
  // kReportLimit has passed: the members not answered with a value keep their template values, or
  // with `unanswered_is_empty` become empty texts.
  void ReportDevices(const char* json_template, bool skip_empty, bool unanswered_is_empty,
                     const std::function<DeviceQuestion(const Device&)>& questions);

  // Sends `request` and waits for a datagram that `accept` takes. Returns its length (> 0), 0
  // without one, -1 when sending failed.
  int Exchange(const char* address, const char* bind_address, const uint8_t* request, int length, int tries,
               const std::function<bool(uint8_t*, int, const char*)>& accept);
  // The GET of GetInformation up to its answer, read into `work`, with its log line; and of
  // GetInformationByStr, with its log line and socket object before. Both return what RequestV1
  // returns, so that a caller tells an answer without a value from no answer.
  int AskV1(const OidArea& oid, const char* address, int tries, const char* community,
            const char* bind_address, SnmpWorkRecord& work);
  int AskV1ByStr(const char* oid_text, const char* address, int tries, const char* community,
                 const char* bind_address, SnmpWorkRecord& work);
  // Builds a v1 request of one binding, exchanges it and reads the answer into `work`.
  int RequestV1(const OidArea& oid, const char* address, uint8_t pdu_tag, uint8_t value_tag, int value_length,
                const uint8_t* value, int tries, const char* community, const char* bind_address,
                SnmpWorkRecord& work);

  std::unique_ptr<SCKRAW> socket_;
  uint64_t window_ = 0;
  uint32_t message_id_ = 0;
  char16_t result_path_[260] = {};
  // The caller's result file, written beside its name and renamed over it when the discovery ends.
  std::unique_ptr<ReplacementFile> result_file_;
  int discovery_socket_ = kInvalidSocket;
  std::mutex discovery_running_;
  // One adapter's devices, made when a discovery starts and grown by each answer (at most
  // kSnmpDeviceTable): the record, the sender text with its zone (for questions to the device) and,
  // v3, the engine's data.
  struct Device {
    SNMPRESULT record;
    std::string sender;
    SnmpEngineData engine;
  };
  std::vector<Device> devices_;
  int device_count_ = 0;
  StopRequest stop_;
  char read_community_[kCommunityText] = {};
  char second_community_[kCommunityText] = {};
};

}  // namespace zr::discovery
