// The SNMPv1 answer reader on arbitrary datagrams.
#include <cstddef>
#include <cstdint>

#include "discovery/snmp/snmp_v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zr::discovery::SnmpWorkRecord work{};
  int32_t id = 0;
  zr::discovery::ParseSnmpV1Response(data, static_cast<int32_t>(size), "192.0.2.1", work, &id);
  return 0;
}
