// The TCP/IP port monitor's record decoder over any bytes a caller hands to XcvData.
#include <cstddef>
#include <cstdint>

#include "platform/spooler/tcp_port_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto port = zr::DecodeTcpPortData(data, size);
  if (port && (port->name.empty() || port->host.empty())) __builtin_trap();
  return 0;
}
