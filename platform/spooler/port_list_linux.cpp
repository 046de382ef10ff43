/*
 * Builds the port and monitor listings by reading the spooler machine's registry afresh on each
 * call. Both functions empty the output list, then get the machine key from SpoolerMachineKey and
 * pass its error on, so a failed call leaves the list empty. A missing ports or monitors key is no
 * error and just adds nothing.
 */
#include "platform/spooler/port_list.h"

#include "platform/registry/registry.h"
#include "platform/spooler/spooler_internal.h"

namespace zr {
namespace {

constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr char16_t kLocalPortsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
constexpr char16_t kLocalMonitor[] = u"Local Port";

}  // namespace

uint32_t EnumPortRecords(std::u16string_view server, std::vector<PortInfo2>* out) {
  out->clear();
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server, &machine))
    return error;
  RegKey local;
  if (machine.Open(kLocalPortsKey, kKeyRead, &local) == 0) {
    std::u16string name;
    // Here a port is the name of a value, while the monitors below keep theirs as subkeys. The
    // type comes to 0x1 | 0x2 = 0x3.
    for (uint32_t i = 0; local.EnumValue(i, &name) == 0; ++i)
      out->push_back({name, kLocalMonitor, kLocalMonitor, PORT_TYPE_WRITE | PORT_TYPE_READ});
  }
  RegKey monitors;
  if (machine.Open(kMonitorsKey, kKeyRead, &monitors) != 0)
    return 0;
  for (const std::u16string& monitor : SubkeyNames(monitors)) {
    RegKey ports;
    if (monitors.Open(monitor + u"\\Ports", kKeyRead, &ports) != 0)
      continue;
    for (const std::u16string& port : SubkeyNames(ports))
      out->push_back({port, monitor, monitor, PORT_TYPE_WRITE});
  }
  return 0;
}

uint32_t EnumPrintMonitorNames(std::u16string_view server, std::vector<std::u16string>* out) {
  out->clear();
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server, &machine))
    return error;
  RegKey monitors;
  if (machine.Open(kMonitorsKey, kKeyRead, &monitors) == 0)
    *out = SubkeyNames(monitors);
  return 0;
}

}  // namespace zr
