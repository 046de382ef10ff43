// Ports: Standard TCP/IP and local ports through their monitors' configuration interface, and
// ports of the maker's monitor written into its registry key.
#include <cstring>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvsvc.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/tcp_port_data.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kMakerPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZRprint Port\\Ports";

// Builds the name that opens a port monitor's configuration interface. For the local computer it
// starts with the comma, as in ",XcvMonitor Local Port"; for another one the server and a
// backslash come first, as in "\\server\,XcvMonitor Standard TCP/IP Port".
std::u16string XcvName(const char16_t* server, std::u16string_view monitor) {
  std::u16string unc = UncName(server);
  std::u16string name = unc.empty() ? u"" : unc + u"\\";
  return name + u",XcvMonitor " + std::u16string(monitor);
}

// Fills the fields that both record versions share. It clears the whole record first, so it has to
// run before any other field is set, and the fields a caller leaves alone reach the monitor as
// zero. The size comes from the record type itself and must agree with the version passed in.
template <typename Record>
void FillCommon(Record* record, uint32_t version, const char16_t* port, const char16_t* host) {
  std::memset(record, 0, sizeof *record);
  record->version = version;
  record->size = sizeof *record;
  CopyToField(Text(port), record->port_name, std::size(record->port_name));
  CopyToField(Text(host), record->host_address, std::size(record->host_address));
  record->snmp_device_index = 1;
  DebugLogW(u"Port Name = [%s]\n", record->port_name);
  DebugLogW(u"Port IP address = [%s]\n", record->host_address);
}

// Record for a raw TCP port, shared by AddTcpPort and ConfigTcpPort so that both describe a port
// the same way.
PortData1 RawRecord(const char16_t* port, const char16_t* host, uint32_t number, uint32_t snmp,
                    const char16_t* community) {
  PortData1 record;
  FillCommon(&record, 1, port, host);
  record.protocol = kTcpProtocolRaw;
  record.port_number = number;
  record.snmp_enabled = snmp;
  CopyToField(Text(community), record.snmp_community, std::size(record.snmp_community));
  return record;
}

// Record for an LPR port, which needs a queue name besides the host. SNMP is switched off here,
// and the port number is not a parameter: 515 is the standard LPR port.
PortData1 LprRecord(const char16_t* port, const char16_t* host, const char16_t* queue, bool double_spool) {
  PortData1 record;
  FillCommon(&record, 1, port, host);
  record.protocol = kTcpProtocolLpr;
  record.port_number = 515;
  record.snmp_enabled = 0;
  CopyToField(std::u16string_view(u"public"), record.snmp_community, std::size(record.snmp_community));
  CopyToField(Text(queue), record.queue, std::size(record.queue));
  record.double_spool = double_spool ? 1 : 0;
  DebugLogW(u"Queue Name = [%s]\n", record.queue);
  return record;
}

}  // namespace

// Common end of the TCP/IP port methods: sends one command and its record to the Standard TCP/IP
// Port monitor, and returns 1 for success and 0 for failure. A simulated run reports the step and
// counts as done without opening the monitor.
int ZRPRNAPI::TcpPortCall(const char16_t* server, const char16_t* command, const void* record, size_t size) {
  // This exit and a monitor that cannot be opened both return 0 without touching m_nErrorCode, so
  // the code then still holds whatever an earlier call left there.
  if (m_pApi->os_code <= 10) return 0;
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  XcvHandle xcv;
  if (XcvHandle::Open(XcvName(server, u"Standard TCP/IP Port"), &xcv) != 0) return 0;
  uint32_t status = 0;
  uint32_t error = xcv.Data(command, record, size, &status);
  // The monitor's own answer counts too: a port it refuses is not added.
  if (error == 0) error = status;
  // Stored on success as well, which resets the code to 0.
  m_nErrorCode = static_cast<int32_t>(error);
  return error == 0 ? 1 : 0;
}

int ZRPRNAPI::AddTcpPort(const char16_t* server, const char16_t* port, const char16_t* host, uint32_t port_number,
                         uint32_t snmp_enabled, const char16_t* community) {
  PortData1 record = RawRecord(port, host, port_number, snmp_enabled, community);
  return TcpPortCall(server, u"AddPort", &record, sizeof record);
}

// Same request as AddTcpPort, but with the version 2 record, which also carries a port monitor MIB
// index. The record's type and the version number given to FillCommon have to change together.
int ZRPRNAPI::AddTcpPortV2(const char16_t* server, const char16_t* port, const char16_t* host,
                           uint32_t port_number, uint32_t snmp_enabled, const char16_t* community) {
  PortData2 record;
  FillCommon(&record, 2, port, host);
  record.protocol = kTcpProtocolRaw;
  record.port_number = port_number;
  record.snmp_enabled = snmp_enabled;
  record.port_monitor_mib_index = 1;
  CopyToField(Text(community), record.snmp_community, std::size(record.snmp_community));
  return TcpPortCall(server, u"AddPort", &record, sizeof record);
}

int ZRPRNAPI::AddTcpPortWithQueue(const char16_t* server, const char16_t* port, const char16_t* host,
                                  const char16_t* queue, bool double_spool) {
  PortData1 record = LprRecord(port, host, queue, double_spool);
  return TcpPortCall(server, u"AddPort", &record, sizeof record);
}

// Changes an existing port through the ConfigPort command. The caller gives no community name, so
// "public" is written each time.
int ZRPRNAPI::ConfigTcpPort(const char16_t* server, const char16_t* port, const char16_t* host,
                            uint32_t port_number, uint32_t snmp_enabled) {
  PortData1 record = RawRecord(port, host, port_number, snmp_enabled, u"public");
  return TcpPortCall(server, u"ConfigPort", &record, sizeof record);
}

int ZRPRNAPI::ConfigTcpPortWithQueue(const char16_t* server, const char16_t* port, const char16_t* host,
                                     const char16_t* queue, bool double_spool) {
  PortData1 record = LprRecord(port, host, queue, double_spool);
  return TcpPortCall(server, u"ConfigPort", &record, sizeof record);
}

int ZRPRNAPI::AddLocalPort(const char16_t* port) {
  XcvHandle xcv;
  if (XcvHandle::Open(u",XcvMonitor Local Port", &xcv) != 0) return 0;
  std::u16string name = Text(port);
  uint32_t status = 0;
  // The local monitor takes the bare port name instead of a record. The size is in bytes and
  // includes the terminator: a name of 4 characters is sent as (4 + 1) * 2 = 10 bytes.
  uint32_t error = xcv.Data(u"AddPort", name.c_str(), (name.size() + 1) * sizeof(char16_t), &status);
  if (error == 0) error = status;
  m_nErrorCode = static_cast<int32_t>(error);
  return error == 0 ? 1 : 0;
}

// Creates the port as a registry key under the maker's monitor, restarts the spooler so that the
// monitor reads it, then looks for the port in the spooler's list. Returns 1 only if it is found
// there. The restart affects the whole target computer, and the waits can hold the caller for
// about a minute and a half.
int ZRPRNAPI::AddZRprintPort(const char16_t* server, const char16_t* host, const char16_t* port) {
  if (m_bSimulation) return 0;
  std::u16string name = Text(port);
  // Without a port name one is made from the host: host printer1 gives printer1_9100, matching the
  // PortNum written below.
  if (name.empty()) name = Text(host) + u"_9100";
  // The name becomes a registry key: no path separators in it.
  if (name.find(u'\\') != std::u16string::npos || Text(host).empty()) {
    m_nErrorCode = 87;
    return 0;
  }
  std::u16string unc = UncName(server);
  // The registry connection is given the computer name without its two leading backslashes, while
  // the service and port calls below use the form with them.
  std::u16string bare = unc.size() > 2 ? unc.substr(2) : u"";
  // A computer whose remote registry service is stopped gets it started and is asked again.
  const RegKey machine = ConnectRegistry(bare.c_str(), RegRoot::kLocalMachine);
  RegKey key;
  const uint32_t error =
      machine.valid() ? machine.Create(std::u16string(kMakerPortsKey) + u"\\" + name, kKeyAllAccess, &key)
                      : static_cast<uint32_t>(ERROR_BAD_NETPATH);
  if (error != 0) {
    m_nErrorCode = static_cast<int32_t>(error);
    return 0;
  }
  key.SetString(u"HostName", Text(host));
  key.SetDword(u"PortNum", 9100);
  key.SetDword(u"PrintMode", 0);
  key.SetDword(u"Timeout", 900000);

  // The monitor reads its ports when the spooler starts.
  QVSVC services;
  const char16_t* computer = unc.empty() ? nullptr : unc.c_str();
  services.ControlService(computer, u"spooler", kServiceControlStop);
  // Polls once a second for at most 30 seconds. The start request follows even if the service has
  // not reported that it stopped.
  for (int i = 0; i < 30 && services.GetServiceStatus(computer, u"spooler") != kServiceStopped; ++i)
    Sleep(1000);
  services.StartService(computer, u"spooler");
  // The port list comes from the spooler, so it is asked for after the service runs, or after 60
  // seconds of waiting.
  for (int i = 0; i < 60 && services.GetServiceStatus(computer, u"spooler") != kServiceRunning; ++i)
    Sleep(1000);
  std::vector<std::u16string> ports;
  EnumPortNames(unc, &ports);
  for (const auto& listed : ports) {
    if (EqualsNoCase(listed, name)) return 1;
  }
  return 0;
}

// Works on this computer only, as the server passed on is empty. Unlike the methods above it
// returns the Win32 error itself, with 0 for success, and sets m_nErrorCode only on failure.
uint32_t ZRPRNAPI::DeletePortApi(const char16_t* port) {
  uint32_t error = DeletePortByName(u"", Text(port));
  if (error != 0) m_nErrorCode = static_cast<int32_t>(error);
  return error;
}

}  // namespace zr::installer::engine
