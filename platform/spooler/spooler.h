// The print spooler stand-in: printer drivers, port monitors and ports, kept in the registry of the
// spooler's computer at the paths Windows uses, so that every process on a machine root (and a
// caller naming that computer as "\\name") sees one spooler.
//
//   drivers   HKLM\SYSTEM\CurrentControlSet\Control\Print\Environments\<env>\Drivers\Version-<n>\<name>
//   monitors  HKLM\SYSTEM\CurrentControlSet\Control\Print\Monitors\<name>, value "Driver"
//   ports     local ports: values of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Ports;
//             Standard TCP/IP ports: subkeys of Monitors\Standard TCP/IP Port\Ports;
//             the maker's monitor: subkeys of Monitors\ZRprint Port\Ports
//
// While a service "spooler" is registered on that computer and not running, every call gives
// RPC_S_SERVER_UNAVAILABLE (1722). A computer without that service counts as having it running.
// Calls return a Windows error number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kRpcServerUnavailable = 1722;
inline constexpr uint32_t kPrintMonitorAlreadyInstalled = 3006;
inline constexpr uint32_t kUnknownPrinterDriver = 1797;
inline constexpr uint32_t kUnknownPort = 1796;
inline constexpr uint32_t kPrinterDriverInUse = 3001;

inline constexpr char16_t kEnvironmentX86[] = u"Windows NT x86";
inline constexpr char16_t kEnvironmentX64[] = u"Windows x64";
inline constexpr char16_t kEnvironmentWin40[] = u"Windows 4.0";

// One installed printer driver (the fields of levels 3, 6 and 8 that callers read). File fields
// hold full paths in the driver directory.
struct PrinterDriver {
  uint32_t version = 3;
  std::u16string name;
  std::u16string environment;
  std::u16string driver_path;
  std::u16string data_file;
  std::u16string config_file;
  std::u16string help_file;
  std::vector<std::u16string> dependent_files;
  std::u16string monitor_name;
  std::u16string default_data_type;
  std::u16string manufacturer;
  std::u16string hardware_id;  // level 6's pszHardwareID
  std::u16string inf_path;
  uint64_t driver_version = 0;
};

// 0 when the spooler of `server` (empty = this computer) answers, else 1722 or ERROR_BAD_NETPATH.
ZR_VISIBLE uint32_t SpoolerReachable(std::u16string_view server);

// Adds or replaces a driver. The environment must be one of the three above
// (ERROR_INVALID_ENVIRONMENT otherwise), the name and driver file must be set.
ZR_VISIBLE uint32_t AddPrinterDriverRecord(std::u16string_view server, const PrinterDriver& driver);
// The drivers of one environment (empty = the spooler's own, by the computer's processor), in
// name order.
ZR_VISIBLE uint32_t EnumPrinterDriverRecords(std::u16string_view server, std::u16string_view environment,
                                             std::vector<PrinterDriver>* out);
ZR_VISIBLE uint32_t DeletePrinterDriverRecord(std::u16string_view server, std::u16string_view environment,
                                              std::u16string_view name);

// Driver packages (UploadPrinterDriverPackage, InstallPrinterDriverFromPackage): the package is
// staged in the driver store of this computer; installing takes the model's line from the stored
// INF's model sections and adds the driver with the INF's driver, data and configuration files.
// ERROR_UNKNOWN_PRINTER_DRIVER for a model the INF does not list; ERROR_NOT_SUPPORTED for
// another computer (drivers reach other computers through the remote-install service).
ZR_VISIBLE uint32_t UploadDriverPackage(std::u16string_view server, std::u16string_view inf_path,
                                        std::u16string_view environment, std::u16string* stored_inf);
// Without kCopyAllPackageFiles a file already in the driver folder that is as new as the package's
// (by its last write) is kept; with it every file is copied.
inline constexpr uint32_t kCopyAllPackageFiles = 0x1;  // IPDFP_COPY_ALL_FILES
ZR_VISIBLE uint32_t InstallDriverFromPackage(std::u16string_view server, std::u16string_view stored_inf,
                                             std::u16string_view driver_name, std::u16string_view environment,
                                             uint32_t flags = 0);

// AddMonitor at level 2: ERROR_PRINT_MONITOR_ALREADY_INSTALLED when the name is known.
ZR_VISIBLE uint32_t AddPrintMonitor(std::u16string_view server, std::u16string_view name,
                                    std::u16string_view environment, std::u16string_view dll_name);

// DeleteMonitor: ERROR_UNKNOWN_PRINT_MONITOR (3000) when the name is unknown.
ZR_VISIBLE uint32_t DeletePrintMonitor(std::u16string_view server, std::u16string_view name);

// DeletePrinterDriverPackage: removes a staged package (its INF path in the driver store of this
// computer). ERROR_INVALID_PARAMETER for a path outside the store, ERROR_FILE_NOT_FOUND for an
// unknown package, ERROR_PRINTER_DRIVER_IN_USE while an installed driver names it.
ZR_VISIBLE uint32_t DeletePrinterDriverPackage(std::u16string_view server, std::u16string_view stored_inf);

// EnumPorts: local ports, then the Standard TCP/IP ports, then the maker monitor's ports.
ZR_VISIBLE uint32_t EnumPortNames(std::u16string_view server, std::vector<std::u16string>* out);
ZR_VISIBLE uint32_t DeletePortByName(std::u16string_view server, std::u16string_view port);

// The configuration interface of a port monitor (OpenPrinter on ",XcvMonitor <name>" or
// "\\server\,XcvMonitor <name>", then XcvData). Open fails with ERROR_INVALID_PRINTER_NAME for
// another form of name or a monitor other than "Standard TCP/IP Port" and "Local Port".
class ZR_VISIBLE XcvHandle {
 public:
  static uint32_t Open(std::u16string_view printer_name, XcvHandle* out);
  // The call's own result (0, or an error when the call could not be made) and, through
  // `status`, the monitor's answer to the command.
  uint32_t Data(std::u16string_view command, const void* input, size_t input_size, uint32_t* status) const;
  bool valid() const { return !monitor_.empty(); }
  const std::u16string& server() const { return server_; }
  const std::u16string& monitor() const { return monitor_; }

 private:
  std::u16string server_;
  std::u16string monitor_;
};

}  // namespace zr
