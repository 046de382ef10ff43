/*
 * Turns the raw bytes sent with a TCP/IP port command into a TcpPortConfig, or into nothing when
 * they are malformed. The byte count alone picks one of two record layouts, and a shared template
 * then checks and copies the fields.
 */
#include "platform/spooler/tcp_port_data.h"

#include <cstring>

namespace zr {
namespace {

// A text field must end inside itself.
template <size_t N>
bool ReadField(const char16_t (&field)[N], std::u16string* out) {
  for (size_t i = 0; i < N; ++i) {
    if (field[i] == 0) {
      out->assign(field, i);
      return true;
    }
  }
  return false;
}

template <typename Record>
std::optional<TcpPortConfig> Decode(const Record& record, uint32_t version) {
  // The record states its own version and size, and both must agree with the layout picked from
  // the byte count.
  if (record.version != version || record.size != sizeof(Record)) return std::nullopt;
  if (record.protocol != kTcpProtocolRaw && record.protocol != kTcpProtocolLpr) return std::nullopt;
  TcpPortConfig config;
  if (!ReadField(record.port_name, &config.name) || !ReadField(record.host_address, &config.host) ||
      !ReadField(record.snmp_community, &config.community) || !ReadField(record.queue, &config.queue)) {
    return std::nullopt;
  }
  if (config.name.empty() || config.host.empty()) return std::nullopt;
  config.version = version;
  config.protocol = record.protocol;
  config.port_number = record.port_number;
  config.snmp_enabled = record.snmp_enabled;
  config.snmp_device_index = record.snmp_device_index;
  config.double_spool = record.double_spool;
  return config;
}

}  // namespace

std::optional<TcpPortConfig> DecodeTcpPortData(const void* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  if (size == sizeof(PortData1)) {
    PortData1 record;
    // Copied into a local record because the caller's bytes need not be aligned for it.
    std::memcpy(&record, data, sizeof record);
    return Decode(record, 1);
  }
  if (size == sizeof(PortData2)) {
    PortData2 record;
    std::memcpy(&record, data, sizeof record);
    return Decode(record, 2);
  }
  return std::nullopt;
}

}  // namespace zr
