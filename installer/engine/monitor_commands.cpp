// DELETEMONITORAPI and ADDTGPORT: the two rows that work on port monitors of this computer in the
// request handler itself, restarting the print spooler as part of their work.
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvsvc.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/request_objects.h"
#include "installer/engine/row_support.h"
#include "platform/clock/clock.h"
#include "platform/service/service.h"
#include "platform/spooler/port_list.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kSpooler[] = u"spooler";
constexpr int kSpoolerChecks = 10;  // status checks, one second apart, for each of stop and start

// Waits for the spooler to reach `state`; a spooler that is not registered is not waited for.
void AwaitSpooler(QVSVC& services, uint32_t state) {
  for (int check = 0; check < kSpoolerChecks; ++check) {
    const uint32_t current = services.GetServiceStatus(nullptr, kSpooler);
    if (current == state || current == 0)
      return;
    zr::Sleep(1000);
  }
}

void StopSpooler(QVSVC& services) {
  services.ControlService(nullptr, kSpooler, kServiceControlStop);
  AwaitSpooler(services, kServiceStopped);
}

void StartSpooler(QVSVC& services) {
  services.StartService(nullptr, kSpooler);
  AwaitSpooler(services, kServiceRunning);
}

// Moves a printer off a port to "LPT1:" and deletes the port once nothing prints through it.
void MovePrinterOffPort(const PrinterInfo2& printer, const PortInfo2& port) {
  DebugLogW(u" *** Found [%s] With Port [%s] Monitor [%s]\n", printer.printer_name.c_str(),
            port.port_name.c_str(), port.monitor_name.c_str());
  PrinterHandle handle;
  if (PrinterHandle::Open(printer.printer_name, PRINTER_ALL_ACCESS, &handle) != 0)
    return;
  PrinterInfo2 info;
  if (handle.GetInfo2(&info) != 0)
    return;
  info.port_name = u"LPT1:";
  if (handle.SetInfo2(info) != 0) {
    DebugLogW(u" SetPrinter falied\n");
    return;
  }
  const uint32_t error = DeletePortByName(u"", port.port_name);
  DebugLogW(u" DeletePort [%s] error  [%d]\n", port.port_name.c_str(), static_cast<int>(error));
}

// The monitor's library in the system folder: copied from the program's own folder ("32" or "64"
// below it) when it is not there yet. With `check_source` a missing source is only logged.
void PlaceMonitorLibrary(const QVAPI& api, const std::u16string& system_folder, std::u16string_view name,
                         bool check_source) {
  const std::u16string target = system_folder + u"\\" + std::u16string(name);
  if (api.FileExists(target, false))
    return;
  const std::u16string bits = QVAPI::GetNativeArchitecture() != 0 ? u"64" : u"32";
  const std::u16string source = QVAPI::GetModuleDir() + u"\\" + bits + u"\\" + std::u16string(name);
  if (check_source && !api.FileExists(source, false)) {
    DebugLogW(u"%s does not exist on src.\n", std::u16string(name).c_str());
    return;
  }
  api.CopyFile(source, target, false, false);
}

// Adds the WQ monitor unless it is installed; 0 when it is there afterwards, else the error.
uint32_t EnsureWqMonitor(const std::u16string& library) {
  std::vector<std::u16string> monitors;
  EnumPrintMonitorNames(u"", &monitors);
  for (const std::u16string& name : monitors) {
    if (name == kWqMonitorName) {  // the exact name, case and all
      DebugLogW(u"Installed\n");
      return 0;
    }
  }
  const bool x64 = QVAPI::GetNativeArchitecture() != 0;
  const uint32_t error =
      AddPrintMonitor(u"", kWqMonitorName, x64 ? kEnvironmentX64 : kEnvironmentX86, library);
  DebugLogW(u"ADDTGPORT - %ld\n", static_cast<long>(error));
  switch (error) {
    case 0:
      DebugLogW(u"   Successfully add new Language Monitor - [%s].\n", kWqMonitorName);
      return 0;
    case 183:
    case kPrintMonitorAlreadyInstalled:
      DebugLogW(u"   The specified print monitor has already been installed - [%s].\n", kWqMonitorName);
      return 0;
    case 5:
    case 2:
      DebugLogW(u"   The remote computer maybe NT4 machine.\n");
      DebugLogW(u"   Try to install Language Monitor through service.\n");
      return error;
    default:
      DebugLogW(u"   ERROR - Fail to install Language Monitor - %ld.\n", static_cast<long>(error));
      return error;
  }
}

}  // namespace

int CmdDeleteMonitorApi(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  const std::u16string& monitor = o.port_monitor;
  DebugLogW(u"DELETEMONITORAPI = [%s]\n", monitor.c_str());
  if (o.simulation || monitor.empty())
    return 0;

  std::vector<PortInfo2> ports;
  EnumPortRecords(u"", &ports);
  for (const PortInfo2& port : ports)
    DebugLogW(u"Port [%s] Monitor [%s] Description [%s] Type [%d]\n", port.port_name.c_str(),
              port.monitor_name.c_str(), port.description.c_str(), static_cast<int>(port.type));
  std::vector<PrinterInfo2> printers;
  EnumPrinterRecords(u"", &printers);
  for (const PrinterInfo2& printer : printers) {
    for (const PortInfo2& port : ports) {
      if (EqualsNoCase(port.port_name, printer.port_name) && EqualsNoCase(port.monitor_name, monitor))
        MovePrinterOffPort(printer, port);
    }
  }

  DebugLogW(u"DeleteMonitor = [%s]\n", monitor.c_str());
  uint32_t error = DeletePrintMonitor(u"", monitor);
  if (error != 0) {
    // The spooler may still hold the monitor: restart it and try once more.
    DebugLogW(u"DeleteMonitor - %ld\n", static_cast<long>(error));
    QVSVC services;
    StopSpooler(services);
    StartSpooler(services);
    error = DeletePrintMonitor(u"", monitor);
  }
  DebugLogW(u"DeleteMonitor - %ld\n", static_cast<long>(error));
  ReplyOutcome(main, u"DELETEMONITORAPI", error == 0, static_cast<int32_t>(error));
  return 0;
}

int CmdAddTgPort(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  // The installer object only carries the error code of the reply.
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api)
    return 0;
  const std::u16string system_folder = api->m_pApi->system_folder;
  PlaceMonitorLibrary(*api->m_pApi, system_folder, u"REDurOdu.dll", false);
  PlaceMonitorLibrary(*api->m_pApi, system_folder, u"REDurOduUI.dll", true);

  const uint32_t error = EnsureWqMonitor(system_folder + u"\\REDurOdu.dll");
  if (error != 0) {
    api->m_nErrorCode = static_cast<int32_t>(error);
    main.SetReply(1, api->m_nErrorCode, u"ADDTGPORT failed");
    return 0;
  }

  // The monitor reads its settings when the spooler starts.
  QVSVC services;
  if (services.GetServiceStatus(nullptr, kSpooler) == kServiceRunning)
    StopSpooler(services);
  if (!WriteWqPortSettings(QVAPI::GetModuleDir() + u"\\WQPort.ini"))
    DebugLogW(u"WQPort.ini not read\n");
  zr::Sleep(1000);
  StartSpooler(services);
  zr::Sleep(1000);
  main.SetReply(1, 0, u"ADDTGPORT successful");
  return 1;
}

}  // namespace zr::installer::engine
