// QvSNMP: the SNMP manager. One serves the library's broadcast discoveries; every single request
// makes one of its own for the call. A request is one UDP datagram to port 161 of the target and a
// bounded wait for the answer: only a datagram from the target's address and port 161 that
// carries the request's id is taken; anything else is dropped and the wait goes on to the same
// deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "discovery/net/sckraw.h"
#include "discovery/snmp/snmp_records.h"
#include "discovery/snmp/snmpv3_msg.h"

namespace zr::discovery {

inline constexpr int kSnmpPort = 161;
inline constexpr int kSnmpReceiveBuffer = 2048;
inline constexpr uint32_t kSnmpSocketTimeout = 1000;
inline constexpr uint32_t kSnmpWait = 2000;
inline constexpr int kSnmpRequestBuffer = 1024;
inline constexpr int kSnmpDeviceTable = 8192;
inline constexpr int kCommunityText = 260;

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

 private:
  // Sends `request` and waits for a datagram that `accept` takes. Returns its length (> 0), 0
  // without one, -1 when sending failed.
  int Exchange(const char* address, const char* bind_address, const uint8_t* request, int length, int tries,
               const std::function<bool(uint8_t*, int, const char*)>& accept);
  // Builds a v1 request of one binding, exchanges it and reads the answer into `work`.
  int RequestV1(const OidArea& oid, const char* address, uint8_t pdu_tag, uint8_t value_tag, int value_length,
                const uint8_t* value, int tries, const char* community, const char* bind_address,
                SnmpWorkRecord& work);

  std::unique_ptr<SCKRAW> socket_;
  void* window_ = nullptr;
  uint32_t message_id_ = 0;
  char16_t result_path_[260] = {};
  void* result_file_ = nullptr;
  int discovery_socket_ = kInvalidSocket;
  std::unique_ptr<SNMPRESULT[]> devices_;  // made when a discovery starts
  int device_count_ = 0;
  std::atomic<bool> stop_{false};
  char read_community_[kCommunityText] = {};
  char second_community_[kCommunityText] = {};
};

}  // namespace zr::discovery
