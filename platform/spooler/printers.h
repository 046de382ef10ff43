// Printers of the print spooler stand-in, kept in the spooler computer's registry:
//
//   printer       HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>: "Name", "Share Name",
//                 "Port", "Printer Driver", "Description", "Print Processor", "Datatype",
//                 "Attributes", "Default DevMode" (binary DEVMODE), subkeys "PrinterDriverData"
//                 (SetPrinterData values), "DsSpooler" ("driverName", written once the spooler has
//                 set the printer up) and one subkey per SetPrinterDataEx key ("PnPData")
//   pending       a printer deleted while it holds jobs moves to "<name>,DeletePending" until its
//                 jobs are gone
//   default       HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows "Device" = "<name>,winspool,Ne00:"
//   connections   HKCU\Printers\Connections\,,<server>,<printer>
//   per-user      HKCU\Printers\DevModePerUser, a binary DEVMODE per printer name
//
// A driver's DEVMODE: the public part with the fields the driver supports (its key's DWORD
// "ZrDevModeFields" when set, else a common set) and 16 private bytes. DocumentProperties merges
// only supported fields. As in spooler.h, a stopped "spooler" service gives 1722 everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/spooler/devmode.h"

namespace zr {

inline constexpr uint32_t kErrorInvalidShareName = 1215;
inline constexpr uint32_t kErrorInvalidPrinterName = 1801;
inline constexpr uint32_t kErrorPrinterAlreadyExists = 1802;

inline constexpr uint32_t PRINTER_ATTRIBUTE_DEFAULT = 0x4;
inline constexpr uint32_t PRINTER_ATTRIBUTE_SHARED = 0x8;
inline constexpr uint32_t PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x200;

inline constexpr uint32_t PRINTER_ALL_ACCESS = 0x000F000C;

// The fields of PRINTER_INFO_2 callers read and write; `devmode` is the whole record, public part
// and private bytes.
struct PrinterInfo2 {
  std::u16string server_name;
  std::u16string printer_name;
  std::u16string share_name;
  std::u16string port_name;
  std::u16string driver_name;
  std::u16string comment;
  std::u16string location;
  std::u16string print_processor;
  std::u16string datatype;
  uint32_t attributes = 0;
  uint32_t jobs = 0;
  std::vector<uint8_t> devmode;
};

// AddPrinter at level 2. ERROR_PRINTER_ALREADY_EXISTS, ERROR_UNKNOWN_PORT,
// ERROR_UNKNOWN_PRINTER_DRIVER (the driver must be installed in the server's own environment),
// ERROR_INVALID_SHARENAME (a shared printer without a share name, a name with '\', ',' or '/',
// or one another printer shares under), ERROR_INVALID_PRINTER_NAME (empty, or '\' or ',').
ZR_VISIBLE uint32_t AddPrinterRecord(std::u16string_view server, const PrinterInfo2& info);
// EnumPrinters level 2 of a server (empty: local printers), in name order, pending ones left out.
ZR_VISIBLE uint32_t EnumPrinterRecords(std::u16string_view server, std::vector<PrinterInfo2>* out);

// An open printer ("name", "\\server\name"; a server naming this computer is this computer).
class ZR_VISIBLE PrinterHandle {
 public:
  // ERROR_INVALID_PRINTER_NAME for an unknown printer, 1722 while the spooler is stopped.
  static uint32_t Open(std::u16string_view name, uint32_t access, PrinterHandle* out);

  uint32_t GetInfo2(PrinterInfo2* out) const;
  // SetPrinter level 2: name (rename), share, port, driver, comment, processor, attributes; the
  // same rules as AddPrinterRecord. The DEFAULT attribute makes the printer the default one.
  uint32_t SetInfo2(const PrinterInfo2& info);
  // Level 8: the printer's global DEVMODE.
  uint32_t GetGlobalDevMode(std::vector<uint8_t>* out) const;
  uint32_t SetGlobalDevMode(const std::vector<uint8_t>& devmode) const;
  // DocumentProperties: mode 0 gives the record's size (as a positive result); DM_OUT_BUFFER
  // writes the current DEVMODE (the user's copy, else the global one) into `out`; with
  // DM_IN_BUFFER the supported fields of `in` are merged first. IDOK on success, -1 on failure.
  int32_t DocumentProperties(std::vector<uint8_t>* out, const std::vector<uint8_t>* in, uint32_t mode) const;
  // SetPrinterData (key "PrinterDriverData") and SetPrinterDataEx/GetPrinterDataEx.
  uint32_t SetData(std::u16string_view key, std::u16string_view value, uint32_t type,
                   const std::vector<uint8_t>& bytes) const;
  uint32_t GetData(std::u16string_view key, std::u16string_view value, uint32_t* type,
                   std::vector<uint8_t>* bytes) const;
  // DeletePrinter: gone at once without jobs, else pending until ClearPrintJobs.
  uint32_t Delete();

  bool valid() const { return !name_.empty(); }
  const std::u16string& server() const { return server_; }
  const std::u16string& name() const { return name_; }

 private:
  std::u16string server_;
  std::u16string name_;
};

// The default printer of the interactive user of this computer; empty when none.
ZR_VISIBLE std::u16string GetDefaultPrinterName();
// SetDefaultPrinter: ERROR_INVALID_PRINTER_NAME for a printer that does not exist.
ZR_VISIBLE uint32_t SetDefaultPrinterName(std::u16string_view name);

// Printer connections of the interactive user ("\\server\printer").
ZR_VISIBLE uint32_t AddPrinterConnectionRecord(std::u16string_view name);
// ERROR_INVALID_PRINTER_NAME when there is no such connection.
ZR_VISIBLE uint32_t DeletePrinterConnectionRecord(std::u16string_view name);
ZR_VISIBLE std::vector<std::u16string> EnumPrinterConnectionNames();

// The dialogs a port monitor and the printer driver show. Without a screen they are answered by
// script, per machine root, under HKLM\SOFTWARE\ZrPlatform\Armed\spooler:
//   AddPort: the string "AddPort <monitor>" names the port the user enters; without it the user
//            cancels (ERROR_CANCELLED). "Local Port" adds a local port, "Standard TCP/IP Port" a
//            TCP/IP port of that name to host of the same name. ERROR_UNKNOWN_PRINT_MONITOR (3000)
//            for another monitor.
//   PrinterProperties: the DWORD "PrinterProperties" is the error the sheet ends with (0: closed).
ZR_VISIBLE uint32_t AddPortByMonitorDialog(std::u16string_view server, uintptr_t parent, std::u16string_view monitor);
ZR_VISIBLE uint32_t ShowPrinterProperties(uintptr_t parent, const PrinterHandle& printer);

// Jobs: a queued document, and the end of every job (which completes a pending deletion).
ZR_VISIBLE uint32_t AddPrintJob(std::u16string_view printer_name, std::u16string_view document);
ZR_VISIBLE uint32_t ClearPrintJobs(std::u16string_view printer_name);

}  // namespace zr
