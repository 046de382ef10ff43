/*
 * Keeps printer drivers, port monitors and ports as keys and values under one computer's HKLM, so
 * the registry is the state shared between calls. Calls given a server name go through
 * SpoolerRegistry, which asks the service manager whether the spooler answers before it connects
 * to the registry. Ports come from three places that ListPorts merges, and PortExists searches
 * that merged list to refuse duplicates. Monitor commands take two steps: XcvHandle::Open checks
 * the printer name and remembers server and monitor, then Data reconnects for each command and
 * hands the bytes to the TCP or the local handler.
 */
#include "platform/spooler/spooler.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler_internal.h"

#include <cstring>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/tcp_port_data.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr char16_t kLocalPortsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
// These names serve both as key names under Monitors and as the names callers pass in, so changing
// one would lose sight of the ports already stored under it.
constexpr char16_t kTcpMonitor[] = u"Standard TCP/IP Port";
constexpr char16_t kLocalMonitor[] = u"Local Port";
constexpr char16_t kMakerMonitor[] = u"ZRprint Port";

// Strips every leading backslash, so "\\srv" and "srv" both give "srv" and an empty name stays
// empty. The result points into the caller's string and must not outlive it.
std::u16string_view BareName(std::u16string_view server) {
  while (!server.empty() && server.front() == u'\\') server.remove_prefix(1);
  return server;
}

uint32_t MachineRoot(std::u16string_view server, RegKey* out) {
  return RegKey::Connect(BareName(server), RegRoot::kLocalMachine, out);
}

// The spooler's registry when it answers.
uint32_t SpoolerRegistry(std::u16string_view server, RegKey* out) {
  // Asked first, so a stopped spooler is reported before any registry connection is tried.
  if (uint32_t error = SpoolerReachable(server)) return error;
  return MachineRoot(server, out);
}

bool KnownEnvironment(std::u16string_view env) {
  return EqualsNoCase(env, kEnvironmentX86) || EqualsNoCase(env, kEnvironmentX64) ||
         EqualsNoCase(env, kEnvironmentWin40);
}

// Gives the one spelling used in key paths, whatever case the caller used. Whatever is not x64 or
// Windows 4.0 comes out as x86, which is why adding and listing drivers check KnownEnvironment
// before they build a path.
std::u16string CanonicalEnvironment(std::u16string_view env) {
  if (EqualsNoCase(env, kEnvironmentX64)) return kEnvironmentX64;
  if (EqualsNoCase(env, kEnvironmentWin40)) return kEnvironmentWin40;
  return kEnvironmentX86;
}

std::u16string DriversKey(std::u16string_view env) {
  return std::u16string(kPrintKey) + u"\\Environments\\" + CanonicalEnvironment(env) + u"\\Drivers";
}

std::u16string MonitorPortsKey(std::u16string_view monitor) {
  return std::u16string(kPrintKey) + u"\\Monitors\\" + std::u16string(monitor) + u"\\Ports";
}

std::u16string GetText(const RegKey& key, std::u16string_view name) {
  std::u16string text;
  key.GetString(name, &text);
  return text;
}

// Name, environment and version come from the key's place in the tree, not from its values, so the
// caller passes them in. The value names here must match those AddPrinterDriverRecord writes.
void ReadDriver(const RegKey& key, std::u16string_view name, std::u16string_view env, uint32_t version,
                PrinterDriver* out) {
  out->version = version;
  out->name = name;
  out->environment = CanonicalEnvironment(env);
  out->driver_path = GetText(key, u"Driver");
  out->data_file = GetText(key, u"Data File");
  out->config_file = GetText(key, u"Configuration File");
  out->help_file = GetText(key, u"Help File");
  out->monitor_name = GetText(key, u"Monitor");
  out->default_data_type = GetText(key, u"Datatype");
  out->manufacturer = GetText(key, u"Manufacturer");
  out->inf_path = GetText(key, u"InfPath");
  key.GetMultiString(u"Dependent Files", &out->dependent_files);
  key.GetQword(u"DriverVersion", &out->driver_version);
  out->hardware_id = GetText(key, u"HardwareID");
}

// Local ports, then the Standard TCP/IP ports, then the maker monitor's ports.
std::vector<std::u16string> ListPorts(const RegKey& machine) {
  std::vector<std::u16string> names;
  RegKey local;
  if (machine.Open(kLocalPortsKey, kKeyRead, &local) == 0) {
    std::u16string name;
    // A local port is a value whose name is the port name; the value's data is not read.
    for (uint32_t i = 0; local.EnumValue(i, &name) == 0; ++i) names.push_back(name);
  }
  for (const char16_t* monitor : {kTcpMonitor, kMakerMonitor}) {
    RegKey ports;
    if (machine.Open(MonitorPortsKey(monitor), kKeyRead, &ports) == 0) {
      for (auto& n : SubkeyNames(ports)) names.push_back(n);
    }
  }
  return names;
}

// Compares without case over all three kinds of port, so a new local port cannot take the name of
// a TCP/IP port, nor the other way round.
bool PortExists(const RegKey& machine, std::u16string_view port) {
  for (const auto& n : ListPorts(machine)) {
    if (EqualsNoCase(n, port)) return true;
  }
  return false;
}

// Writes the complete configuration under the port's key. AddPort, ConfigPort and the dialog path
// share it, so ConfigPort replaces every stored field and its caller must send the full record,
// not just the changes.
uint32_t WriteTcpPort(const RegKey& machine, const TcpPortConfig& port) {
  RegKey key;
  if (uint32_t error = machine.Create(MonitorPortsKey(kTcpMonitor) + u"\\" + port.name, kKeyAllAccess, &key)) {
    return error;
  }
  key.SetDword(u"Protocol", port.protocol);
  key.SetDword(u"Version", port.version);
  key.SetString(u"HostName", port.host);
  key.SetDword(u"PortNumber", port.port_number);
  key.SetString(u"SNMP Community", port.community);
  key.SetDword(u"SNMP Enabled", port.snmp_enabled);
  key.SetDword(u"SNMP Index", port.snmp_device_index);
  key.SetString(u"Queue", port.queue);
  return key.SetDword(u"Double Spool", port.double_spool);
}

uint32_t TcpPortCommand(const RegKey& machine, std::u16string_view command, const void* input, size_t size) {
  // Decoding comes before the command is looked at, so malformed data gives
  // ERROR_INVALID_PARAMETER even for a command that is not supported.
  auto port = DecodeTcpPortData(input, size);
  if (!port) return ERROR_INVALID_PARAMETER;
  // The name becomes one key below Ports; a backslash would turn it into a deeper path that
  // listing the direct subkeys would not show as that port.
  if (port->name.find(u'\\') != std::u16string::npos) return ERROR_INVALID_PARAMETER;
  bool exists = PortExists(machine, port->name);
  if (command == u"AddPort") {
    if (exists) return ERROR_ALREADY_EXISTS;
  } else if (command == u"ConfigPort") {
    RegKey key;
    // Looks only under the TCP/IP monitor, because the wider existence test would also accept a
    // local port or one of the maker monitor's, which have no configuration here to change.
    if (machine.Open(MonitorPortsKey(kTcpMonitor) + u"\\" + port->name, kKeyRead, &key) != 0) return kUnknownPort;
  } else {
    return ERROR_NOT_SUPPORTED;
  }
  return WriteTcpPort(machine, *port);
}

uint32_t LocalPortCommand(const RegKey& machine, std::u16string_view command, const void* input, size_t size) {
  if (command != u"AddPort") return ERROR_NOT_SUPPORTED;
  // The input is UTF-16 text with its size in bytes, so an odd size or less than one character
  // cannot be a name.
  if (input == nullptr || size < 2 || size % 2 != 0) return ERROR_INVALID_DATA;
  std::u16string name(size / 2, u'\0');
  std::memcpy(name.data(), input, size);
  // The terminator must lie inside the given bytes, and whatever follows it is dropped. For "LPT9"
  // with its NUL the size is 10, the buffer holds 5 characters, the NUL is found at 4 and the name
  // keeps 4.
  size_t end = name.find(u'\0');
  if (end == std::u16string::npos) return ERROR_INVALID_DATA;
  name.resize(end);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  if (PortExists(machine, name)) return ERROR_ALREADY_EXISTS;
  RegKey ports;
  if (uint32_t error = machine.Create(kLocalPortsKey, kKeyAllAccess, &ports)) return error;
  return ports.SetString(name, u"");
}

}  // namespace

uint32_t SpoolerReachable(std::u16string_view server) {
  ServiceManager manager;
  // A failure to reach the computer's service manager is passed on as it is, so it stays distinct
  // from a spooler that is stopped.
  if (uint32_t error = ServiceManager::Open(BareName(server), kScManagerConnect, &manager)) return error;
  Service spooler;
  if (manager.OpenService(u"spooler", kServiceQueryStatus, &spooler) != 0) return 0;
  ServiceStatus status;
  // Any state other than running counts as not answering, including a service that is still
  // starting or is paused.
  if (spooler.QueryStatus(&status) != 0 || status.current_state != kServiceRunning) return kRpcServerUnavailable;
  return 0;
}

uint32_t SpoolerMachineKey(std::u16string_view server, RegKey* out) { return SpoolerRegistry(server, out); }

std::u16string NativeEnvironment(std::u16string_view server) {
  return ReadSystemInfo(BareName(server)).architecture == Architecture::kX64 ? kEnvironmentX64 : kEnvironmentX86;
}

// Tries the version keys in the order they are listed and stops at the first that holds the name,
// leaving that key open for reading in `out`. When several versions hold the driver, the caller
// does not learn which one was found.
bool FindDriverKey(const RegKey& machine, std::u16string_view environment, std::u16string_view name, RegKey* out) {
  RegKey drivers;
  if (machine.Open(DriversKey(environment), kKeyRead, &drivers) != 0) return false;
  for (const auto& version_name : SubkeyNames(drivers)) {
    RegKey version_key;
    if (drivers.Open(version_name, kKeyRead, &version_key) != 0) continue;
    if (version_key.Open(name, kKeyRead, out) == 0) return true;
  }
  return false;
}

uint32_t AddPrinterDriverRecord(std::u16string_view server, const PrinterDriver& driver) {
  if (driver.name.empty() || driver.driver_path.empty()) return ERROR_INVALID_PARAMETER;
  if (!KnownEnvironment(driver.environment)) return ERROR_INVALID_ENVIRONMENT;
  // A backslash would add a key level below the version, while the readers expect driver names
  // directly under it.
  if (driver.name.find(u'\\') != std::u16string::npos) return ERROR_INVALID_PARAMETER;
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  RegKey key;
  // Version 3 of a driver "Foo" for x64 lands in Environments\Windows x64\Drivers\Version-3\Foo.
  // The version is part of the path, so adding the same name with another version makes a second
  // record beside the first instead of replacing it.
  std::u16string path = DriversKey(driver.environment) + u"\\Version-" +
                        Utf8ToUtf16(std::to_string(driver.version)) + u"\\" + driver.name;
  if (uint32_t error = machine.Create(path, kKeyAllAccess, &key)) return error;
  key.SetString(u"Driver", driver.driver_path);
  key.SetString(u"Data File", driver.data_file);
  key.SetString(u"Configuration File", driver.config_file);
  key.SetString(u"Help File", driver.help_file);
  key.SetString(u"Monitor", driver.monitor_name);
  key.SetString(u"Datatype", driver.default_data_type);
  key.SetString(u"Manufacturer", driver.manufacturer);
  key.SetString(u"HardwareID", driver.hardware_id);
  key.SetString(u"InfPath", driver.inf_path);
  key.SetMultiString(u"Dependent Files", driver.dependent_files);
  return key.SetQword(u"DriverVersion", driver.driver_version);
}

uint32_t EnumPrinterDriverRecords(std::u16string_view server, std::u16string_view environment,
                                  std::vector<PrinterDriver>* out) {
  // Cleared before anything can fail, so an error never leaves drivers from an earlier call in the
  // list.
  out->clear();
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  std::u16string env(environment);
  if (env.empty()) {
    env = ReadSystemInfo(BareName(server)).architecture == Architecture::kX64 ? kEnvironmentX64 : kEnvironmentX86;
  }
  if (!KnownEnvironment(env)) return ERROR_INVALID_ENVIRONMENT;
  RegKey drivers;
  // A missing Drivers key means that no driver was added for this environment, which is an empty
  // list and not an error.
  if (machine.Open(DriversKey(env), kKeyRead, &drivers) != 0) return 0;
  for (const auto& version_name : SubkeyNames(drivers)) {
    if (version_name.rfind(u"Version-", 0) != 0) continue;
    uint32_t version = 0;
    // Reads the number after the 8 characters of "Version-", skipping anything that is not a
    // digit. "Version-10" gives 1, then 1 * 10 + 0 = 10.
    for (char16_t c : version_name.substr(8)) {
      if (c >= u'0' && c <= u'9') version = version * 10 + (c - u'0');
    }
    RegKey version_key;
    // Keys that cannot be opened, here and below, are passed over so that the remaining drivers
    // are still listed.
    if (drivers.Open(version_name, kKeyRead, &version_key) != 0) continue;
    for (const auto& name : SubkeyNames(version_key)) {
      RegKey key;
      if (version_key.Open(name, kKeyRead, &key) != 0) continue;
      PrinterDriver driver;
      ReadDriver(key, name, env, version, &driver);
      out->push_back(std::move(driver));
    }
  }
  return 0;
}

uint32_t DeletePrinterDriverRecord(std::u16string_view server, std::u16string_view environment,
                                   std::u16string_view name) {
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  RegKey drivers;
  if (machine.Open(DriversKey(environment), kKeyAllAccess, &drivers) != 0) return kUnknownPrinterDriver;
  RegKey probe;
  // The use check runs before anything is removed, and only for a driver that exists in this
  // environment, so an unknown name gets kUnknownPrinterDriver even if some printer refers to it.
  if (FindDriverKey(machine, environment, name, &probe) && AnyPrinterUsesDriver(machine, name))
    return kPrinterDriverInUse;
  bool found = false;
  // The caller gives no version, so the search does not stop at the first match: the name is
  // removed from every version key that can be opened.
  for (const auto& version_name : SubkeyNames(drivers)) {
    RegKey version_key;
    if (drivers.Open(version_name, kKeyAllAccess, &version_key) != 0) continue;
    for (const auto& driver : SubkeyNames(version_key)) {
      if (EqualsNoCase(driver, name)) {
        version_key.DeleteTree(driver);
        version_key.DeleteKey(driver);
        found = true;
      }
    }
  }
  return found ? 0 : kUnknownPrinterDriver;
}

uint32_t AddPrintMonitor(std::u16string_view server, std::u16string_view name, std::u16string_view environment,
                         std::u16string_view dll_name) {
  if (name.empty() || dll_name.empty() || name.find(u'\\') != std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
  // The environment is only validated. It is not stored, since a monitor has a single key per
  // computer whatever its environment.
  if (!environment.empty() && !KnownEnvironment(environment)) return ERROR_INVALID_ENVIRONMENT;
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  std::u16string path = std::u16string(kPrintKey) + u"\\Monitors\\" + std::u16string(name);
  RegKey key;
  // The test has to come before Create, which would otherwise go on to overwrite the DLL name of a
  // monitor already registered.
  if (machine.Open(path, kKeyRead, &key) == 0) return kPrintMonitorAlreadyInstalled;
  if (uint32_t error = machine.Create(path, kKeyAllAccess, &key)) return error;
  return key.SetString(u"Driver", dll_name);
}

// Stands in for the monitor's add-port dialog without showing one: the port name a user would have
// entered is read from the registry value "AddPort " plus the monitor name, for instance "AddPort
// Local Port". The window argument is not used.
uint32_t AddPortByMonitorDialog(std::u16string_view server, uintptr_t, std::u16string_view monitor) {
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  const bool local = EqualsNoCase(monitor, kLocalMonitor);
  if (!local && !EqualsNoCase(monitor, kTcpMonitor)) return 3000;  // ERROR_UNKNOWN_PRINT_MONITOR
  RegKey armed;
  std::u16string port;
  if (machine.Open(u"SOFTWARE\\ZrPlatform\\Armed\\spooler", kKeyQueryValue, &armed) != 0 ||
      armed.GetString(u"AddPort " + std::u16string(monitor), &port) != 0 || port.empty())
    return 1223;  // ERROR_CANCELLED: the user closed the dialog
  if (PortExists(machine, port)) return ERROR_ALREADY_EXISTS;
  if (!local) {
    // The dialog path yields just one text, so it serves as both port name and host address; the
    // other settings are fixed here or keep the defaults of TcpPortConfig.
    TcpPortConfig config;
    config.name = port;
    config.host = port;
    config.version = 1;
    config.protocol = 1;
    config.port_number = 9100;
    return WriteTcpPort(machine, config);
  }
  RegKey ports;
  if (uint32_t error = machine.Create(kLocalPortsKey, kKeyAllAccess, &ports)) return error;
  return ports.SetString(port, u"");
}

uint32_t DeletePrintMonitor(std::u16string_view server, std::u16string_view name) {
  // A name with a path in it, such as "Standard TCP/IP Port\Ports", would open a key inside a
  // monitor and delete its ports. This is refused before the spooler is asked, so it gives 3000
  // even while the spooler is stopped.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return 3000;
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  const std::u16string path = std::u16string(kPrintKey) + u"\\Monitors\\" + std::u16string(name);
  RegKey key;
  if (machine.Open(path, kKeyRead, &key) != 0) return 3000;
  return machine.DeleteTree(path);
}

uint32_t EnumPortNames(std::u16string_view server, std::vector<std::u16string>* out) {
  out->clear();
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  *out = ListPorts(machine);
  return 0;
}

uint32_t DeletePortByName(std::u16string_view server, std::u16string_view port) {
  if (port.empty()) return ERROR_INVALID_PARAMETER;
  RegKey machine;
  if (uint32_t error = SpoolerRegistry(server, &machine)) return error;
  RegKey local;
  // Local ports are tried first and before the backslash test, because a registry value name may
  // itself contain a backslash while a key name may not.
  if (machine.Open(kLocalPortsKey, kKeyAllAccess, &local) == 0 && local.DeleteValue(port) == 0) return 0;
  // Other ports are keys: a name with a path in it is none of them.
  if (port.find(u'\\') != std::u16string_view::npos) return kUnknownPort;
  for (const char16_t* monitor : {kTcpMonitor, kMakerMonitor}) {
    RegKey ports;
    if (machine.Open(MonitorPortsKey(monitor), kKeyAllAccess, &ports) == 0 && ports.DeleteTree(port) == 0 &&
        ports.DeleteKey(port) == 0) {
      return 0;
    }
  }
  return kUnknownPort;
}

// Clears `out` first and fills it only after every check has passed, so after a failure valid() is
// false and Data refuses the handle.
uint32_t XcvHandle::Open(std::u16string_view printer_name, XcvHandle* out) {
  *out = XcvHandle();
  std::u16string_view name = printer_name;
  std::u16string server;
  if (name.substr(0, 2) == u"\\\\") {
    // For "\\srv\,XcvMonitor Local Port" the separator is found at 5: the server becomes "\\srv",
    // and dropping 6 characters leaves ",XcvMonitor Local Port", the same form as a local name. A
    // position of 2 or less means no server name stands between the backslashes.
    size_t comma = name.find(u"\\,");
    if (comma == std::u16string_view::npos || comma <= 2) return kErrorInvalidPrinterName;
    server.assign(name.substr(0, comma));
    name.remove_prefix(comma + 1);
  }
  constexpr std::u16string_view kPrefix = u",XcvMonitor ";
  if (name.substr(0, kPrefix.size()) != kPrefix) return kErrorInvalidPrinterName;
  std::u16string_view monitor = name.substr(kPrefix.size());
  // Unlike the dialog path, this match is exact in case. Data relies on it, as it compares the
  // stored name again to choose the handler.
  if (monitor != kTcpMonitor && monitor != kLocalMonitor) return kErrorInvalidPrinterName;
  if (uint32_t error = SpoolerReachable(server)) return error;
  out->server_ = server;
  out->monitor_ = monitor;
  return 0;
}

uint32_t XcvHandle::Data(std::u16string_view command, const void* input, size_t input_size, uint32_t* status) const {
  if (!valid()) return 6;  // ERROR_INVALID_HANDLE
  RegKey machine;
  // The spooler may have stopped since Open, so it is asked again for each command. On this error
  // `status` is left untouched.
  if (uint32_t error = SpoolerRegistry(server_, &machine)) return error;
  // Open lets through two monitors only, so whatever is not the TCP/IP one is "Local Port".
  uint32_t answer = monitor_ == kTcpMonitor ? TcpPortCommand(machine, command, input, input_size)
                                            : LocalPortCommand(machine, command, input, input_size);
  if (status) *status = answer;
  return 0;
}

}  // namespace zr
