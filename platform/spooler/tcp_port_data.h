// The records the Standard TCP/IP port monitor takes with its "AddPort" and "ConfigPort" calls,
// byte for byte as the monitor publishes them, and a decoder for the bytes a caller hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kTcpProtocolRaw = 1;
inline constexpr uint32_t kTcpProtocolLpr = 2;

struct PortData1 {
  char16_t port_name[64];
  uint32_t version;
  uint32_t protocol;
  uint32_t size;
  uint32_t reserved;
  char16_t host_address[49];
  char16_t snmp_community[33];
  uint32_t double_spool;
  char16_t queue[33];
  char16_t ip_address[16];
  uint8_t reserved_bytes[540];
  uint32_t port_number;
  uint32_t snmp_enabled;
  uint32_t snmp_device_index;
};
static_assert(sizeof(PortData1) == 964);
static_assert(offsetof(PortData1, host_address) == 144);
static_assert(offsetof(PortData1, double_spool) == 308);
static_assert(offsetof(PortData1, port_number) == 952);

struct PortData2 {
  char16_t port_name[64];
  uint32_t version;
  uint32_t protocol;
  uint32_t size;
  uint32_t reserved;
  char16_t host_address[128];
  char16_t snmp_community[33];
  uint32_t double_spool;
  char16_t queue[33];
  uint8_t reserved_bytes[514];
  uint32_t port_number;
  uint32_t snmp_enabled;
  uint32_t snmp_device_index;
  uint32_t port_monitor_mib_index;
};
static_assert(sizeof(PortData2) == 1068);
static_assert(offsetof(PortData2, double_spool) == 468);
static_assert(offsetof(PortData2, port_number) == 1052);

// A TCP/IP port as the monitor keeps it.
struct TcpPortConfig {
  std::u16string name;
  std::u16string host;
  std::u16string community;
  std::u16string queue;
  uint32_t version = 0;
  uint32_t protocol = 0;
  uint32_t port_number = 0;
  uint32_t snmp_enabled = 0;
  uint32_t snmp_device_index = 0;
  uint32_t double_spool = 0;
};

// Decodes a PortData1 or PortData2 record. Nothing for a size other than the record's, a version
// or size field that does not match it, an unknown protocol, or texts without a terminator
// inside their fields; an empty port name or host is refused too.
ZR_VISIBLE std::optional<TcpPortConfig> DecodeTcpPortData(const void* data, size_t size);

}  // namespace zr
