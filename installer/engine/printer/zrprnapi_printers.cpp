// Printers: add, update, change, printer data, removal and listing.
#include <cstring>

#include "installer/common/debug_log.h"
#include "installer/engine/device/devdata.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/driver_files_version.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Has no trailing backslash, because _RemovePrinter opens this key itself to list its subkeys and
// also joins a printer's name to it.
constexpr char16_t kPrintersKey[] = u"System\\CurrentControlSet\\Control\\Print\\Printers";
// The one open error after which _RemovePrinter tries again; other errors end the removal at once.
constexpr uint32_t kRpcUnavailable = 1722;

// Progress messages carry a 16-bit status, so just the low half of the error is kept: 1722 stays
// 1722, and 0x80070005 becomes 5. The full value goes to m_nErrorCode.
uint16_t Status(uint32_t error) { return static_cast<uint16_t>(error & 0xFFFF); }

// The printer's hardware id in "PnPData", unless it has one already.
void WriteHardwareId(const std::u16string& printer_path, std::u16string_view hardware_id) {
  PrinterHandle printer;
  if (PrinterHandle::Open(printer_path, PRINTER_ALL_ACCESS, &printer) != 0) return;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  if (printer.GetData(u"PnPData", u"HardwareID", &type, &bytes) == 0) {
    std::u16string existing;
    // Joins two bytes at a time, low byte first, and stops at a zero pair or at the end of the
    // data. The i + 1 test keeps an odd last byte from being read as half a character.
    for (size_t i = 0; i + 1 < bytes.size() && (bytes[i] | bytes[i + 1]); i += 2)
      existing.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    DebugLogW(u"PnPData already exists = [%s]\n", existing.c_str());
    return;
  }
  std::u16string lower(hardware_id);
  // Lowers A to Z alone, so the stored id does not depend on the locale and other characters stay
  // as they are.
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  bytes.clear();
  for (char16_t c : lower) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  // Two zero bytes form the UTF-16 terminator that a registry string is expected to end with.
  bytes.push_back(0);
  bytes.push_back(0);
  printer.SetData(u"PnPData", u"HardwareID", kRegSz, bytes);
  DebugLogW(u"Set HardwareID to PnPData [%s]\n", lower.c_str());
}

}  // namespace

// Gives the name under which the spooler opens a printer. Laser on \\server becomes
// \\server\Laser; a name that already starts with two backslashes, or one with no server, is
// returned unchanged, so passing a finished path through again does no harm.
std::u16string ZRPRNAPI::PrinterPath(const char16_t* server, const char16_t* printer) const {
  const std::u16string name = Text(printer);
  const std::u16string host = UncName(server);
  if (name.rfind(u"\\\\", 0) == 0 || host.empty()) return name;
  return host + u"\\" + name;
}

// Gathers the arguments in a PRINTERSETUP and tries to add the printer. With kDrvFlagForce a
// failed add is followed by an update of the printer of that name, which is how an existing
// printer gets the new settings.
int ZRPRNAPI::InstallPrinter(const char16_t* server, const char16_t* printer, const char16_t* driver,
                             const char16_t* hardware_id, const char16_t* port, bool shared,
                             const char16_t* share_name, bool make_default, const char16_t* comment, uint32_t flags) {
  PRINTERSETUP setup{};
  SetField(setup.wszPrinterName, Text(printer));
  SetField(setup.wszDriverName, Text(driver));
  SetField(setup.wszPortName, Text(port));
  setup.bDefault = make_default ? 1 : 0;
  setup.bShared = shared ? 1 : 0;
  SetField(setup.wszShareName, Text(share_name));
  SetField(setup.wszComment, Text(comment));
  SetField(setup.wszHardwareId, Text(hardware_id));
  int result = _AddPrinter(server, &setup);
  if (result == 0 && (flags & kDrvFlagForce)) result = _UpdatePrinter(server, &setup);
  return result;
}

// Returns 1 when the printer was added and 0 otherwise, with the error in m_nErrorCode. An empty
// printer or driver name returns 0 before anything is reported or stored.
int ZRPRNAPI::_AddPrinter(const char16_t* server_arg, const PRINTERSETUP* setup) {
  const std::u16string server = UncName(server_arg);
  const std::u16string name(FieldText(setup->wszPrinterName));
  const std::u16string driver(FieldText(setup->wszDriverName));
  if (name.empty() || driver.empty()) return 0;
  PrinterInfo2 info;
  info.printer_name = name;
  info.port_name = FieldText(setup->wszPortName);
  info.driver_name = driver;
  if (setup->bShared) info.share_name = FieldText(setup->wszShareName);
  info.comment = FieldText(setup->wszComment);
  info.print_processor = u"winprint";
  info.attributes = PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST;
  if (setup->bShared) info.attributes |= PRINTER_ATTRIBUTE_SHARED;
  if (setup->bDefault) info.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  ReportText(kKindPrinterAdded, kStatusStarting, name);
  const uint32_t error = AddPrinterRecord(server, info);
  if (error != 0) {
    m_nErrorCode = static_cast<int32_t>(error);
    DebugLogW(u"  - AddPrinter - %ld\n", static_cast<long>(error));
  }
  switch (error) {
    case 0:
      ReportText(kKindPrinterAdded, kStatusDone, name);
      // The default printer is a per-user choice, set in a separate step once the printer exists:
      // by a request to the other computer when there is a server, directly when there is none.
      if (setup->bDefault) {
        if (!server.empty())
          SetDefaultPrinterInRemote(server.c_str(), name.c_str());
        else
          SetDefaultPrinterName(name);
      }
      // Done last because WriteHardwareId opens the new printer by its path. Its failure does not
      // change the result.
      if (setup->wszHardwareId[0] != 0) WriteHardwareId(PrinterPath(server.c_str(), name.c_str()), FieldText(setup->wszHardwareId));
      return 1;
    case kErrorInvalidShareName:
      // The marker added to the result text lets a caller tell this refusal from the other
      // failures, which share the return value 0. An existing printer is marked in the same way
      // with PRNEXIST.
      AppendResult(u"SHAREEXIST");
      DebugLogW(u"   ERROR - Fail to install printer - The format of the specified share name is invalid.\n");
      DebugLogW(u"   - Maybe shared printer name already exists for different model.\n");
      return 0;
    case kUnknownPort:
    case kErrorInvalidPrinterName:
      DebugLogW(u"   ERROR - Fail to install printer - The specified port is unknown.\n");
      return 0;
    case kErrorPrinterAlreadyExists:
      AppendResult(u"PRNEXIST");
      ReportText(kKindPrinterAdded, Status(error), name);
      DebugLogW(u"   ERROR - The printer already exists.\n");
      return 0;
    default:
      ReportText(kKindPrinterAdded, Status(error), name);
      DebugLogW(u"   ERROR - Fail to install printer. - %ld\n", static_cast<long>(error));
      return 0;
  }
}

// Reads the printer's present record, replaces the fields that the setup covers and writes the
// whole record back, so settings not named here keep their values. The printer must already exist,
// and the handle needs full access because it is used for writing as well.
int ZRPRNAPI::_UpdatePrinter(const char16_t* server_arg, const PRINTERSETUP* setup) {
  const std::u16string server = UncName(server_arg);
  const std::u16string name(FieldText(setup->wszPrinterName));
  if (name.empty() || setup->wszDriverName[0] == 0) return 0;
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  ReportText(kKindPrinterSettings, kStatusStarting, name);
  PrinterHandle printer;
  uint32_t error = PrinterHandle::Open(PrinterPath(server.c_str(), name.c_str()), PRINTER_ALL_ACCESS, &printer);
  PrinterInfo2 info;
  if (error == 0) error = printer.GetInfo2(&info);
  if (error != 0) {
    m_nErrorCode = static_cast<int32_t>(error);
    ReportText(kKindPrinterSettings, Status(error), name);
    return 0;
  }
  info.printer_name = name;
  info.driver_name = FieldText(setup->wszDriverName);
  info.port_name = FieldText(setup->wszPortName);
  info.print_processor = u"winprint";
  if (setup->bShared) {
    info.attributes |= PRINTER_ATTRIBUTE_SHARED;
    info.share_name = FieldText(setup->wszShareName);
  } else {
    // Sharing follows the setup in both directions: an unshared setup clears the flag and the
    // share name together, so that no old name stays behind in the record.
    info.attributes &= ~PRINTER_ATTRIBUTE_SHARED;
    info.share_name.clear();
  }
  if (setup->bDefault) info.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  info.attributes |= PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST;
  info.comment = FieldText(setup->wszComment);
  DebugLogW(u"   Set the printer setting\n");
  if (!server.empty()) info.attributes &= ~PRINTER_ATTRIBUTE_DEFAULT;  // the remote user's choice, made there
  const int result = ReportPrinterSetting(printer.SetInfo2(info), name);
  if (!server.empty() && setup->bDefault) SetDefaultPrinterInRemote(server.c_str(), name.c_str());
  return result;
}

// Common end of _UpdatePrinter and ChangePrinter: turns the outcome of SetInfo2 into the stored
// error code, the progress message, the log and the 1 or 0 that they return.
int ZRPRNAPI::ReportPrinterSetting(uint32_t error, const std::u16string& name) {
  if (error == 0) {
    m_nErrorCode = 0;
    ReportText(kKindPrinterSettings, kStatusDone, name);
    DebugLogW(u"   Successfully set the printer setting for [%s].\n", name.c_str());
    return 1;
  }
  m_nErrorCode = static_cast<int32_t>(error);
  ReportText(kKindPrinterSettings, Status(error), name);
  DebugLogW(u"   Set the printer setting - failed - %ld\n", static_cast<long>(error));
  DebugLogToFile(u"   ERROR - Fail to set the printer setting - %ld\n", static_cast<long>(error));
  DebugLogToFile(u"         - The format of the specified share name is invalid.\n ");
  return 0;
}

// Unlike _UpdatePrinter, this treats missing values as "leave it": an empty port or comment keeps
// the present one, and shared set to false does not end an existing share. A non-empty old name
// makes the call a rename.
int ZRPRNAPI::ChangePrinter(const char16_t* server_arg, const char16_t* printer_name, const char16_t* old_name,
                            const char16_t* port, bool shared, const char16_t* share_name, bool make_default,
                            const char16_t* comment) {
  const std::u16string server = UncName(server_arg);
  const std::u16string name = Text(printer_name);
  if (name.empty()) return 0;
  std::u16string open_name = name;
  if (!Text(old_name).empty()) {
    DebugLogW(u"Rename Operation\n");
    DebugLogW(u"wszOldPrnName [%s]\n", old_name);
    open_name = old_name;
  } else {
    DebugLogW(u"No Rename operation, continue.\n");
  }
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  PrinterHandle printer;
  // For a rename the printer still has its old name at this point, so that is the name to open.
  // The new one takes effect through info.printer_name when the record is written.
  uint32_t error = PrinterHandle::Open(PrinterPath(server.c_str(), open_name.c_str()), PRINTER_ALL_ACCESS, &printer);
  PrinterInfo2 info;
  if (error == 0) error = printer.GetInfo2(&info);
  if (error != 0) {
    m_nErrorCode = static_cast<int32_t>(error);
    ReportText(kKindPrinterSettings, Status(error), name);
    DebugLogW(u"Failed to open printer [%s].\n", name.c_str());
    return 0;
  }
  info.printer_name = name;
  if (!Text(port).empty()) info.port_name = port;
  if (shared) {
    info.attributes |= PRINTER_ATTRIBUTE_SHARED;
    info.share_name = Text(share_name);
    DebugLogW(u"wszShareName [%s].\n", info.share_name.c_str());
  }
  if (make_default && server.empty()) info.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  if (!Text(comment).empty()) info.comment = comment;
  error = printer.SetInfo2(info);
  DebugLogW(u"xxx nRet [%d]\n", error == 0 ? 1 : 0);
  const int result = ReportPrinterSetting(error, name);
  DebugLogW(u"xxx 2 nRet [%d]\n", result);
  if (!server.empty() && make_default) SetDefaultPrinterInRemote(server.c_str(), name.c_str());
  return result;
}

// Writes one value under PrinterDriverData for a printer on the computer in m_wszServer. Type 4
// stores the text as a number and type 1 stores it as a string.
int ZRPRNAPI::SetPrinterData(const char16_t* printer_name, const char16_t* value_name, int type,
                             const char16_t* value) {
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  PrinterHandle printer;
  uint32_t error = PrinterHandle::Open(PrinterPath(m_wszServer.c_str(), printer_name), PRINTER_ALL_ACCESS, &printer);
  if (error != 0) {
    m_nErrorCode = static_cast<int32_t>(error);
    DebugLogW(u"Failed to open printer [%s].\n", Text(printer_name).c_str());
    return 0;
  }
  const std::u16string text = Text(value);
  std::vector<uint8_t> bytes;
  if (type == 4) {
    uint32_t number = 0;
    for (char16_t c : text) {
      // Reading stops at the first character that is not a digit: "12ab" gives 12, and an empty
      // text gives 0. The number is 32 bits wide and wraps beyond that, so "4294967297" is stored
      // as 1.
      if (c < u'0' || c > u'9') break;
      number = number * 10 + static_cast<uint32_t>(c - u'0');
    }
    // Stored low byte first, as a registry DWORD is: 300 becomes the bytes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    error = printer.SetData(u"PrinterDriverData", Text(value_name), kRegDword, bytes);
  } else if (type == 1) {
    // The text's bytes without its terminator, as the request's writer has always stored it.
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    error = printer.SetData(u"PrinterDriverData", Text(value_name), kRegSz, bytes);
  }
  if (error == 0) {
    m_nErrorCode = 0;
    DebugLogW(u"   Successfully set the SetPrinterDataW for [%s].\n", Text(printer_name).c_str());
    return 1;
  }
  m_nErrorCode = static_cast<int32_t>(error);
  DebugLogW(u"::SetPrinterData lastError [%d]\n", static_cast<int>(error));
  return 0;
}

int ZRPRNAPI::RemovePrinterConnection(const char16_t* server, const char16_t* connection) {
  DebugLogW(u"Remove Printer Connection %s\n", Text(connection).c_str());
  // Connections belong to this computer's user: one on another computer is not ours to remove.
  uint32_t error = ERROR_NOT_SUPPORTED;
  // With a server named, the block is skipped and ERROR_NOT_SUPPORTED ends up in m_nErrorCode,
  // even in a simulated run.
  if (Text(server).empty()) {
    if (m_bSimulation) {
      ReportSimulatedStep();
      return 1;
    }
    error = DeletePrinterConnectionRecord(Text(connection));
    if (error == 0) {
      Sleep(1000);
      return 1;
    }
  }
  m_nErrorCode = static_cast<int32_t>(error);
  DebugLogW(u"Remove printer error: %d\n", static_cast<int>(error));
  return 0;
}

// Removes a printer and, if asked, its driver when no other listed printer uses it. The driver's
// name has to be read before the removal, because afterwards there is no printer record to read it
// from. If that read fails, the printer is still removed and the driver stays.
int ZRPRNAPI::RemovePrinter(const char16_t* server, const char16_t* printer_name, bool remove_driver) {
  std::u16string driver;
  bool remove = false;
  if (remove_driver) {
    PrinterHandle printer;
    PrinterInfo2 info;
    uint32_t error = PrinterHandle::Open(PrinterPath(server, printer_name), PRINTER_ALL_ACCESS, &printer);
    if (error == 0) error = printer.GetInfo2(&info);
    if (error != 0) {
      DebugLogW(u"ZRPRNAPI::RemovePrinter(%s) - open printer failed. - %ld\n", Text(printer_name).c_str(),
                static_cast<long>(error));
    } else {
      driver = info.driver_name;
      remove = true;
      std::vector<PrinterInfo2> printers;
      EnumPrinterRecords(u"", &printers);
      for (const PrinterInfo2& other : printers)
        if (!EqualsNoCase(other.printer_name, info.printer_name) && EqualsNoCase(other.driver_name, driver))
          remove = false;
    }
  }
  // The handle opened above was closed at the end of its block, so this method no longer holds the
  // printer open when it is deleted.
  const int result = _RemovePrinter(server, printer_name);
  if (remove) {
    RemovePrinterDriver(server, driver.c_str(), u"", false, false);
    RemovePrinterInfs(server, driver.c_str());
  }
  return result;
}

int ZRPRNAPI::_RemovePrinter(const char16_t* server, const char16_t* printer_name) {
  const std::u16string path = PrinterPath(server, printer_name);
  // Takes what follows the last backslash: \\server\Laser gives Laser. With no backslash, rfind
  // returns npos, and adding 1 wraps it to 0, so the whole name is kept.
  const std::u16string bare = Text(printer_name).substr(Text(printer_name).rfind(u'\\') + 1);
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  // Each round waits for the printer's directory data, opens the printer and deletes it. Only an
  // unreachable spooler leads to another round; any other error ends the method. With both loops
  // at their limits, 30 rounds of about 21 seconds come to more than ten minutes.
  for (int round = 0; round < 30; ++round) {
    // Looks once a second, up to 20 times, for a driverName value under the printer's DsSpooler
    // key. Running out of tries is not an error: the deletion goes ahead without it.
    for (int i = 0; i < 20; ++i) {
      RegKey ds;
      std::u16string driver;
      if (RegKey(RegRoot::kLocalMachine)
                  .Open(std::u16string(kPrintersKey) + u"\\" + bare + u"\\DsSpooler", kKeyQueryValue, &ds) == 0 &&
          ds.GetString(u"driverName", &driver) == 0) {
        DebugLogW(u"   wszDsSpoolerDriver [%s]\n", driver.c_str());
        Sleep(1000);
        break;
      }
      Sleep(1000);
    }
    PrinterHandle printer;
    const uint32_t error = PrinterHandle::Open(path, PRINTER_ALL_ACCESS, &printer);
    if (error != 0) {
      DebugLogW(u"ZRPRNAPI::_RemovePrinter [%s] - open printer failed. - %ld\n", path.c_str(), static_cast<long>(error));
      if (error == kRpcUnavailable) {
        Sleep(1000);
        continue;
      }
      m_nErrorCode = static_cast<int32_t>(error);
      return 0;
    }
    const uint32_t deleted = printer.Delete();
    if (deleted != 0) {
      DebugLogW(u"ZRPRNAPI::_RemovePrinter [%s] - DeletePrinter failed. - %ld\n", path.c_str(), static_cast<long>(deleted));
      m_nErrorCode = static_cast<int32_t>(deleted);
      return 0;
    }
    DebugLogW(u"ZRPRNAPI::_RemovePrinter [%s] - printer entry removed. - %ld\n", path.c_str(), 0L);
    // A subkey whose name contains the printer's name followed by a comma is taken as a deletion
    // still in progress. For Laser the search text is "Laser,", which the plain key Laser does not
    // match.
    const std::u16string pending = bare + u",";
    // Waits up to 20 seconds for such a key to go. The printer has already been deleted by then,
    // so the method returns 1 even if the key is still there at the end.
    for (int check = 0; check < 20; ++check) {
      RegKey printers;
      bool found = false;
      if (RegKey(RegRoot::kLocalMachine).Open(kPrintersKey, kKeyRead, &printers) == 0) {
        std::u16string sub;
        for (uint32_t i = 0; printers.EnumKey(i, &sub) == 0 && !found; ++i)
          found = QVAPI::FindNoCase(sub, pending) != std::u16string::npos;
      }
      if (!found) break;
      DebugLogW(u"   -Pending, sleep 1 second, count [%d]\n", check);
      Sleep(1000);
    }
    return 1;
  }
  // Every round found the spooler unreachable.
  m_nErrorCode = static_cast<int32_t>(kRpcUnavailable);
  return 0;
}

// Adds one DEVDATA row to the list for each printer, then completes the rows from the installed
// drivers. Returns the number of printers, or 0 if they cannot be listed, which a caller cannot
// tell from having none.
int ZRPRNAPI::EnumPrinterDevices(const char16_t* server_arg, PTRARRAY* list) {
  const std::u16string server = UncName(server_arg);
  std::vector<PrinterInfo2> printers;
  if (uint32_t error = EnumPrinterRecords(server, &printers)) {
    DebugLogW(u"EnumPrinters - Error %ld\n", static_cast<long>(error));
    return 0;
  }
  std::vector<DEVDATA*> rows;
  for (const PrinterInfo2& printer : printers) {
    auto* row = new DEVDATA{};
    SetField(row->wszDeviceName, printer.printer_name);
    SetField(row->wszDriverName, printer.driver_name);
    SetField(row->wszPort, printer.port_name);
    DebugLogW(u"pDevData->wszDeviceName = %s\n", row->wszDeviceName);
    DebugLogW(u"pDevData->wszDriverName = %s\n", row->wszDriverName);
    DebugLogW(u"pDevData->wszPort = %s\n", row->wszPort);
    // The list receives a raw pointer and nothing here frees it, so the rows outlive this call.
    // The rows vector keeps the same pointers for the second pass and does not own them.
    list->InsertAt(row, 1, -1);
    rows.push_back(row);
  }
  std::vector<PrinterDriver> drivers;
  std::vector<PrinterDriver> more;
  uint32_t error = 0;
  // An error for one environment ends the reading. The rows already in the list then keep just
  // their device, driver and port names, and the printer count is still returned.
  for (const char16_t* env : {kEnvironmentX86, kEnvironmentX64, kEnvironmentWin40}) {
    error = EnumPrinterDriverRecords(server, env, &more);
    if (error != 0) break;
    drivers.insert(drivers.end(), more.begin(), more.end());
  }
  if (error != 0) {
    DebugLogW(u"EnumPrinterDrivers - Error %ld\n", static_cast<long>(error));
    return static_cast<int>(printers.size());
  }
  for (DEVDATA* row : rows) {
    // Drivers are matched by name, and the loop goes on after a match. If a driver is installed
    // for both x86 and x64, the x64 entry comes later and its version replaces the first. Hardware
    // id and manufacturer are replaced only by values that are not empty.
    for (const PrinterDriver& driver : drivers) {
      if (!EqualsNoCase(FieldText(row->wszDriverName), driver.name)) continue;
      if (!driver.hardware_id.empty()) SetField(row->wszHardwareId, driver.hardware_id);
      if (!driver.manufacturer.empty()) SetField(row->wszMFG, driver.manufacturer);
      SetField(row->wszClass, u"Printer");
      row->wszInfFile[0] = 0;
      row->dwConfigFlag = 0;
      std::u16string ignored;
      // The version comes back in two halves: the high part as the return value, the low part
      // through the pointer. The text it also fills in is not needed here.
      row->dwDrvVerHigh = DriverFilesVersion(*m_pApi, driver, &row->dwDrvVerLow, &ignored);
    }
  }
  return static_cast<int>(printers.size());
}

}  // namespace zr::installer::engine
