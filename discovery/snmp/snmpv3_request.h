// The SNMPv3 request procedure that the exported requests and the per-device discovery requests
// follow: engine discovery with a fresh message, then the request itself with the engine's ID,
// boots, time and msgMaxSize.
#pragma once

#include <cstdint>

#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmp_records.h"

namespace zr::discovery {

// "MD5" 1, "SHA1" 2; "DES" 1, "AES" 2; without regard to case; anything else or none 0.
int AuthAlgorithmFromText(const char* text);
int PrivAlgorithmFromText(const char* text);

struct SnmpV3Request {
  const char* user = nullptr;
  const char* password = nullptr;  // authentication and privacy password alike
  bool auth = false;
  bool priv = false;
  const char* auth_algorithm = nullptr;  // text
  const char* priv_algorithm = nullptr;  // text
  const char* oid_text = nullptr;
  uint8_t pdu_type = kPduGetRequest;  // 0xA0 or 0xA1
};

inline constexpr int kSnmpV3RequestTries = 3;

// Runs the procedure against `address`. The answer's first binding goes to `first` and the engine's
// data to `engine` (each when given). Returns the answer's byte count, 0 when there is none or its
// value is longer than a binding entry holds (an authenticated request whose password has under 8
// bytes sends nothing at all), -1 when sending failed.
// The byte count of the agent's answer to the engine discovery goes to `discovered` when given (0
// when nothing was sent or answered).
int RunSnmpV3Request(QvSNMP& manager, const char* address, const char* bind_address, int discovery_tries,
                     const SnmpV3Request& request, VARBIND* first, SnmpEngineData* engine = nullptr,
                     int* discovered = nullptr);

// The same from the request on, for an engine whose data an earlier exchange gave.
int RunSnmpV3RequestWithEngine(QvSNMP& manager, const char* address, const char* bind_address,
                               const SnmpEngineData& engine, const SnmpV3Request& request, VARBIND* first);

}  // namespace zr::discovery
