// Listings of the print spooler stand-in that name each port's monitor: EnumPorts at level 2 and
// EnumMonitors at level 1. They read the same registry as spooler.h and, like it, answer 1722
// while the "spooler" service is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t PORT_TYPE_WRITE = 0x1;
inline constexpr uint32_t PORT_TYPE_READ = 0x2;

// One port at level 2.
struct PortInfo2 {
  std::u16string port_name;
  std::u16string monitor_name;
  std::u16string description;
  uint32_t type = PORT_TYPE_WRITE;
};

// Local ports (monitor "Local Port") first, then the ports of every monitor that keeps a "Ports"
// key, monitor by monitor in the order the registry lists them.
ZR_VISIBLE uint32_t EnumPortRecords(std::u16string_view server, std::vector<PortInfo2>* out);

// The names of the installed port and language monitors, in registry order.
ZR_VISIBLE uint32_t EnumPrintMonitorNames(std::u16string_view server, std::vector<std::u16string>* out);

}  // namespace zr
