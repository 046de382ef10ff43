// Rows that add, configure and delete printer ports: through the monitors' own dialogs, as local
// ports and as ports of the maker's monitor.
#include "installer/common/debug_log.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/request_objects.h"
#include "installer/engine/row_support.h"

namespace zr::installer::engine {

// The dialog rows work without a caller window and without simulation: they only show what the
// monitor or the driver asks the user.
int CmdAddPortApi(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr, false, false);
  if (!api)
    return 0;
  const uint32_t error = api->AddPortApi(o.port_monitor.c_str());
  ReplyOutcome(main, u"ADDPORTAPI", error == 0, static_cast<int32_t>(error));
  return static_cast<int>(error);
}

int CmdPrinterPropertiesApi(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr, false, false);
  if (!api)
    return 0;
  const int error = api->PrinterPropertiesApi(main.m_hCallerWnd, o.printer.c_str());
  ReplyOutcome(main, u"PRINTERPROPERTIESAPI", error == 0, error);
  return error;
}

int CmdDeletePortApi(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr, false, false);
  if (!api)
    return 0;
  const uint32_t error = api->DeletePortApi(o.port.c_str());
  ReplyOutcome(main, u"DELETEPORTAPI", error == 0, static_cast<int32_t>(error));
  return static_cast<int>(error);
}

namespace {

// The local and maker port operations do not report a simulated step themselves: the row skips
// them, tells the caller and counts the port as added.
bool SimulatedPort(PKGMAIN& main, ZRPRNAPI& api, std::u16string_view word) {
  if (!api.m_bSimulation)
    return false;
  api.ReportSimulatedStep();
  ReplyOutcome(main, word, true, 0);
  return true;
}

}  // namespace

int CmdAddLocalPort(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api)
    return 0;
  if (SimulatedPort(main, *api, u"ADDLOCALPORT"))
    return 1;
  const int result = api->AddLocalPort(o.port.c_str());
  ReplyOutcome(main, u"ADDLOCALPORT", result != 0, api->m_nErrorCode);
  return result;
}

int CmdAddKPort(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api)
    return 0;
  if (SimulatedPort(main, *api, u"ADDKPORT"))
    return 1;
  const int result = api->AddZRprintPort(OrNull(o.remote), o.ip.c_str(), o.port.c_str());
  ReplyOutcome(main, u"ADDKPORT", result != 0, api->m_nErrorCode);
  return result;
}

}  // namespace zr::installer::engine
