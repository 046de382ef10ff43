// The fixed-layout records of the SNMP layer: the OID area, VARBIND (one binding as its BER
// image), SNMPRESULT (the caller-visible answer record) and the PDU record of the SNMPv3 path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "discovery/snmp/bytebuf.h"

namespace zr::discovery {

inline constexpr uint8_t kBerInteger = 0x02;
inline constexpr uint8_t kBerOctetString = 0x04;
inline constexpr uint8_t kBerNull = 0x05;
inline constexpr uint8_t kBerOid = 0x06;
inline constexpr uint8_t kBerSequence = 0x30;

inline constexpr uint8_t kPduGetRequest = 0xA0;
inline constexpr uint8_t kPduGetNextRequest = 0xA1;
inline constexpr uint8_t kPduGetResponse = 0xA2;
inline constexpr uint8_t kPduSetRequest = 0xA3;
inline constexpr uint8_t kPduReport = 0xA8;

// OID area: a complete BER OID element, tag 6, one content-length byte, at most 128 content bytes.
inline constexpr int kOidAreaContent = 128;
struct OidArea {
  uint8_t tag;
  uint8_t length;
  uint8_t content[kOidAreaContent];
};
static_assert(sizeof(OidArea) == 130);

inline constexpr int kVarBindOidContent = 124;
inline constexpr int kVarBindValueContent = 126;

struct VARBIND {
  uint8_t sequence_tag;   // 0x30
  uint8_t content_length;  // OID length + value length + 4
  uint8_t oid_tag;
  uint8_t oid_length;
  uint8_t oid[kVarBindOidContent];
  uint8_t value_tag;
  uint8_t value_length;
  uint8_t value[kVarBindValueContent];
};
static_assert(sizeof(VARBIND) == 256);
static_assert(offsetof(VARBIND, oid_tag) == 2);
static_assert(offsetof(VARBIND, oid) == 4);
static_assert(offsetof(VARBIND, value_tag) == 128);
static_assert(offsetof(VARBIND, value_length) == 129);
static_assert(offsetof(VARBIND, value) == 130);

inline constexpr int kResultAddress = 48;
inline constexpr int kResultValue = 4096;

// The answer record; bytes 0 to 4277 are the interface a caller's record shares, 4278 and 4279 are
// never written. Two-byte fields are little-endian, as the record's host writes them.
struct SNMPRESULT {
  uint16_t value_type;
  uint16_t value_length;
  char address[kResultAddress];
  uint8_t value[kResultValue];
  uint8_t oid_tag;
  uint8_t oid_length;
  uint8_t oid[kOidAreaContent];
  uint8_t unused[2];
  uint8_t reserved[20];  // to the record's full size of 4300 bytes
};
static_assert(sizeof(SNMPRESULT) == 4300);
static_assert(offsetof(SNMPRESULT, value_length) == 2);
static_assert(offsetof(SNMPRESULT, address) == 4);
static_assert(offsetof(SNMPRESULT, value) == 52);
static_assert(offsetof(SNMPRESULT, oid_tag) == 4148);
static_assert(offsetof(SNMPRESULT, oid_length) == 4149);
static_assert(offsetof(SNMPRESULT, oid) == 4150);
static_assert(offsetof(SNMPRESULT, unused) == 4278);
inline constexpr size_t kResultWrittenBytes = 4278;

// What the library keeps beside a device's SNMPRESULT (never in a caller's record).
struct SnmpEngineData {
  BYTEBUF engine_id;
  int engine_boots = 0;
  int engine_time = 0;
  int max_size = 0;
};

// One request's or one datagram's scratch: an OID area and a result record, cleared to zero.
struct SnmpWorkRecord {
  OidArea oid{};
  SNMPRESULT result{};
};

struct SNMPPDU {
  std::vector<VARBIND> bindings;
  int error_status = 0;
  int error_index = 0;
  int request_id = 0;  // 0 stands for 257
  uint8_t type = kPduGetRequest;
  bool value_cut = false;  // an answer's value was longer than its binding entry holds
};

}  // namespace zr::discovery
