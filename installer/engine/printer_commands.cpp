// Printer rows that call one spooler query or one printer-installer operation: CHECKRPC,
// ISDRIVERINSTALLED, RMVDRV, RMVPRN, the TCP/IP port rows and the printer connections.
#include "installer/engine/printer_commands.h"

#include "installer/common/debug_log.h"
#include "installer/common/inf.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/request_objects.h"
#include "platform/base/win_error.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_queries.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Carries out one printer request per function: the parsed options go into a spooler query or an
// installer call, and the outcome goes to the caller as a reply in PKGMAIN. Rows that need the
// printer installer get it from MakePrinterApi and, when that gives nothing, stop before touching
// the spooler. The installer calls report success as non-zero and keep the reason for a failure in
// the object's m_nErrorCode, so the reply has to be set while that object is alive. The direct
// spooler queries work the other way round and return the error itself, with ERROR_SUCCESS for
// success.
constexpr uint32_t kErrorInsufficientBuffer = 122;

enum class PortProtocol { kRaw, kLpr, kOther };

// Shared by the add and update rows, so both read a protocol alike. Case is ignored and an empty
// value counts as RAW: "" and "raw" give kRaw, "lpr" gives kLpr, and "ipp" gives kOther, which the
// callers turn into an error.
PortProtocol ProtocolOf(const RequestOptions& o) {
  if (o.protocol.empty() || EqualsNoCase(o.protocol, u"RAW")) return PortProtocol::kRaw;
  if (EqualsNoCase(o.protocol, u"LPR")) return PortProtocol::kLpr;
  return PortProtocol::kOther;
}

// The reply of a row whose operation returns 1 or 0: "<word> successful", or "<word> failed" with
// the installer's error.
int PortReply(PKGMAIN& main, std::u16string_view word, const ZRPRNAPI& api, int result) {
  if (result != 0) {
    main.SetReply(1, 0, std::u16string(word) + u" successful");
  } else {
    // The error is read from the same object that ran the operation; kOther requests store theirs
    // there by hand before coming here.
    main.SetReply(1, api.m_nErrorCode, std::u16string(word) + u" failed");
  }
  return result;
}

}  // namespace

// Uses the driver directory query as a probe: the folder itself is thrown away and only the error
// counts. The return value is 0 either way, so the answer is in the reply alone.
int CmdCheckRpc(PKGMAIN& main, const Words&, const RequestOptions& o) {
  const int code = main.m_pApi->GetOSVersion(o.remote);
  const std::u16string environment = (code & QVAPI::kOs64Bit) ? kEnvironmentX64 : kEnvironmentX86;
  // Asked once for the size, then with a buffer that holds the folder whatever its length.
  uint32_t needed = 0;
  std::u16string folder;
  uint32_t error = QueryPrinterDriverDirectory(o.remote, environment, 1, 0, &folder, &needed);
  // Only a too small buffer leads to the second call, now with the size the first one left in
  // `needed`. Any other error, such as an unreachable computer, goes straight to the failure
  // reply.
  if (error == kErrorInsufficientBuffer) {
    error = QueryPrinterDriverDirectory(o.remote, environment, 1, needed, &folder, &needed);
  }
  if (error == ERROR_SUCCESS) {
    main.SetReply(1, 0, u"RPC supported");
  } else {
    DebugLogW(u"GetPrinterDriverDirectory [%s] failed %d\n", o.remote.c_str(), static_cast<int>(error));
    main.SetReply(1, static_cast<int>(error), u"RPC not supported");
  }
  return 0;
}

int CmdIsDriverInstalled(PKGMAIN& main, const Words&, const RequestOptions& o) {
  // Without both names there is nothing to look up, and the row ends before it sets a reply.
  if (o.inf.empty() || o.driver.empty()) return 0;
  INF inf(o.inf, 0);
  const std::u16string inf_class = inf.GetClass();
  // Tells "asked, and the answer was no" from "could not ask". A missing driver gives the number 0
  // with the "successful" text; an INF of another class also gives 0, but with "failed".
  bool done = false;
  int result = 0;
  if (EqualsNoCase(inf_class, u"Printer")) {
    // The installer receives a bare pointer to the keeper, so the keeper is declared in the outer
    // block and outlives it.
    auto keeper = MakeUninstallKeeper(o, KeeperRule::kBothKeys);
    if (auto api = MakePrinterApi(main, o, keeper.get())) {
      result = api->_IsDriverInstalled(o.remote.c_str(), o.inf.c_str(), o.driver.c_str(), o.environment.c_str(),
                                       o.driver_version);
      done = true;
    }
  } else if (EqualsNoCase(inf_class, u"Image")) {
    if (auto api = MakeDeviceApi(main, o, true, true)) {
      result = api->IsDeviceInstalled(o.driver.c_str());
      done = true;
    }
  }
  inf.Close();
  if (done) {
    main.SetReply(1, result, u"ISDRIVERINSTALLED successful");
  } else {
    main.SetReply(1, 0, u"ISDRIVERINSTALLED failed");
  }
  return 0;
}

int CmdRmvDrv(PKGMAIN& main, const Words&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"RMVDRV failed");
    return 0;
  }
  // This result is also the function's return value, unlike the two query rows above, which return
  // 0 whatever they find.
  const int result = api->RemovePrinterDriver(o.remote.c_str(), o.driver.c_str(), o.environment.c_str(), o.force,
                                              o.remove_package);
  if (result != 0) {
    main.SetReply(1, 0, u"RMVDRV printer driver removed.");
  } else {
    main.SetReply(1, api->m_nErrorCode, u"RMVDRV operation failed.");
  }
  return result;
}

int CmdRmvPrn(PKGMAIN& main, const Words&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"RMVPRN failed");
    return 0;
  }
  // A connection and a printer are removed by different calls, and `force` reaches only the
  // second.
  const int result = o.connection ? api->RemovePrinterConnection(o.remote.c_str(), o.printer.c_str())
                                  : api->RemovePrinter(o.remote.c_str(), o.printer.c_str(), o.force);
  if (result != 0) {
    main.SetReply(1, 0, u"RMVPRN printer removed.");
  } else {
    main.SetReply(1, api->m_nErrorCode, u"RMVPRN operation failed.");
  }
  return result;
}

int CmdAddTcpPort(PKGMAIN& main, const Words&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"ADDTCPPORT failed");
    return 0;
  }
  // Stays 0 when no installer call is made, which is what sends an unknown protocol to the failure
  // reply.
  int result = 0;
  switch (ProtocolOf(o)) {
    case PortProtocol::kRaw: {
      const uint32_t snmp = o.snmp ? 1 : 0;
      const uint32_t number = static_cast<uint32_t>(o.port_number);
      // From Windows 8 on the monitor takes the second port-data layout.
      result = main.m_pApi->os_code > 23
                   ? api->AddTcpPortV2(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), number, snmp, o.snmp_read.c_str())
                   : api->AddTcpPort(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), number, snmp, o.snmp_read.c_str());
      break;
    }
    case PortProtocol::kLpr:
      // The LPR call takes the queue name and the byte count flag; the port number and the SNMP
      // options play no part here.
      result = api->AddTcpPortWithQueue(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), o.queue.c_str(), o.byte_count);
      break;
    case PortProtocol::kOther:
      DebugLogW(u"ADDTCPPORT protocol [%s] unknown\n", o.protocol.c_str());
      // PortReply takes its error from the installer object, so the refusal has to be stored
      // there.
      api->m_nErrorCode = ERROR_INVALID_PARAMETER;
      break;
  }
  return PortReply(main, u"ADDTCPPORT", *api, result);
}

int CmdUpdateTcpPort(PKGMAIN& main, const Words&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"UPDATETCPPORT failed");
    return 0;
  }
  int result = 0;
  switch (ProtocolOf(o)) {
    case PortProtocol::kRaw:
      // Changing a RAW port is one call for every Windows version, whereas adding one picks
      // between two. The SNMP switch is passed on, but not `snmp_read`.
      result = api->ConfigTcpPort(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), static_cast<uint32_t>(o.port_number),
                                  o.snmp ? 1 : 0);
      break;
    case PortProtocol::kLpr:
      result = api->ConfigTcpPortWithQueue(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), o.queue.c_str(),
                                           o.byte_count);
      break;
    case PortProtocol::kOther:
      DebugLogW(u"UPDATETCPPORT protocol [%s] unknown\n", o.protocol.c_str());
      api->m_nErrorCode = ERROR_INVALID_PARAMETER;
      break;
  }
  return PortReply(main, u"UPDATETCPPORT", *api, result);
}

// Makes the same installer call as ADDTCPPORT with protocol LPR, but never looks at the protocol
// option.
int CmdAddTcpLprPort(PKGMAIN& main, const Words&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"ADDTCPLPRPORT failed");
    return 0;
  }
  const int result =
      api->AddTcpPortWithQueue(o.remote.c_str(), o.port.c_str(), o.ip.c_str(), o.queue.c_str(), o.byte_count);
  return PortReply(main, u"ADDTCPLPRPORT", *api, result);
}

namespace {

// ADDCONNECTION and DELCONNECTION: the spooler call on "<-r>\<-p>", whatever -sim says.
int ConnectionRow(PKGMAIN& main, const RequestOptions& o, bool add) {
  // Only the backslash in the middle is added, so leading ones must already be in `remote`:
  // "\\server" and "Laser" give "\\server\Laser".
  const std::u16string connection = o.remote + u"\\" + o.printer;
  DebugLogW(u"wszConn [%s]\n", connection.c_str());
  const uint32_t error = add ? AddPrinterConnectionRecord(connection) : DeletePrinterConnectionRecord(connection);
  DebugLogW(add ? u"AddPrinterConnection err=%d\n" : u"DeletePrinterConnection err=%d\n", static_cast<int>(error));
  const std::u16string word = add ? u"ADDCONNECTION" : u"DELCONNECTION";
  // The spooler's 0 for success is turned into a return value of 1, in line with the other rows
  // that return a result.
  if (error == ERROR_SUCCESS) {
    main.SetReply(1, 0, word + u" successful");
    return 1;
  }
  main.SetReply(1, static_cast<int>(error), word + u" failed");
  return 0;
}

}  // namespace

int CmdAddConnection(PKGMAIN& main, const Words&, const RequestOptions& o) { return ConnectionRow(main, o, true); }
int CmdDelConnection(PKGMAIN& main, const Words&, const RequestOptions& o) { return ConnectionRow(main, o, false); }

}  // namespace zr::installer::engine
