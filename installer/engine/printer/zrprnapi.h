// ZRPRNAPI: the engine's printer-level installer. One object per request works through the print
// spooler of this computer or of another one named "\\name"; the request takes m_nErrorCode and
// m_tszResult into its reply. Operations return 1 for success and 0 for failure unless their
// comment says otherwise, and never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "installer/common/arglist.h"
#include "installer/common/driver_info.h"
#include "installer/common/qvapi.h"
#include "installer/common/uninstinfo.h"
#include "platform/registry/registry.h"
#include "platform/spooler/devmode.h"
#include "platform/spooler/printers.h"
#include "platform/window/window_types.h"

namespace zr::installer::engine {

// One printer as InstallPrinter describes it to the add and update steps.
struct PRINTERSETUP {
  char16_t wszPrinterName[260];
  char16_t wszDriverName[260];
  char16_t wszPortName[260];
  uint8_t bDefault;
  uint8_t bShared;
  char16_t wszShareName[260];
  char16_t wszComment[260];
  char16_t wszHardwareId[260];
};

// One SETDEVMODE pair: keyword and value.
struct DEVMODEPAIR {
  char16_t wszName[260];
  char16_t wszValue[260];
};

// A DEVMODE as a block of bytes: the public part, then the driver's private bytes.
using DevModeBytes = std::vector<uint8_t>;

// The printer settings functions beside the class. BuildPrinterDevMode returns an empty block
// when the printer's settings cannot be read; `printer` is an open printer or null.
DevModeBytes BuildPrinterDevMode(const char16_t* printer_name, const DEVMODEW& source, PrinterHandle* printer);
bool ChangePrinterSettingsForCurrentOS(const char16_t* printer_name, DevModeBytes* devmode);
// `global` is the printer's global DEVMODE block (PRINTER_INFO_8); the source may be changed.
void SetDevModeForOS(const char16_t* printer_name, DevModeBytes* global, DevModeBytes* source,
                     PrinterHandle* printer);
void DevmodeCopy(const DEVMODEW& source, DEVMODEW* target);

class ZRPRNAPI {
 public:
  ZRPRNAPI(WindowHandle caller, const char16_t* server, UNINSTINFO* uninst, bool simulation);
  ~ZRPRNAPI();
  ZRPRNAPI(const ZRPRNAPI&) = delete;
  ZRPRNAPI& operator=(const ZRPRNAPI&) = delete;

  // The target's driver cache folder (before Vista) and printer driver directory. Always 0.
  int GetDriverCachePath(const char16_t* server, const char16_t* environment);

  // --- driver installation ---
  // Installs the model's driver from the INF: the package road from Vista on, a DRIVER_INFO_6
  // record before. Flags: 1 copy all files, 2 copy the driver files first, 8 import the
  // catalog's signing certificates.
  int InstallPrinterDriver(const char16_t* server, const char16_t* inf, const char16_t* model, int version_kind,
                           const char16_t* environment, uint32_t flags);
  int _AddPrinterDriver(const char16_t* server, DRIVERINFO* info, uint32_t flags);
  // 1 added or already there, 0 otherwise (also when the record names no monitor).
  int _AddLanguageMonitor(const char16_t* server, DRIVERINFO* info);

  // --- INF and file staging ---
  int PreInstallInf(const char16_t* inf);
  // Copies the INF as the next free oem<n>.inf of the target unless one has its bytes. Always 0.
  int CopyInfFileToSystem(const char16_t* server, const char16_t* inf);
  int RenameIn2Files(const char16_t* source, const char16_t* target, bool pre_install);
  // Pattern null: "*.*". Always 0.
  int CopyFolder(const char16_t* source, const char16_t* target, bool fail_if_exists, bool recursive,
                 const char16_t* pattern);
  // The monitor's own dialog for a new port; 0 or the Win32 error.
  uint32_t AddPortApi(const char16_t* monitor);
  // The printer's property sheet; always 0.
  int PrinterPropertiesApi(WindowHandle parent, const char16_t* printer);

  // --- driver versions ---
  // 0 not installed, 1 same version, 2 the INF's is newer, 3 the installed one is newer.
  int _IsDriverInstalled(const char16_t* server, const char16_t* inf, const char16_t* driver,
                         const char16_t* environment, int version_kind);
  // The INF's version high part (0 without a version); the text and low part through the outputs.
  uint32_t GetInfDriverVer(const char16_t* inf, std::u16string* text, uint32_t* low);

  // --- ports (the dialogs' wrappers return a Win32 code) ---
  int AddTcpPort(const char16_t* server, const char16_t* port, const char16_t* host, uint32_t port_number,
                 uint32_t snmp_enabled, const char16_t* community);
  int AddTcpPortV2(const char16_t* server, const char16_t* port, const char16_t* host, uint32_t port_number,
                   uint32_t snmp_enabled, const char16_t* community);
  int AddTcpPortWithQueue(const char16_t* server, const char16_t* port, const char16_t* host,
                          const char16_t* queue, bool double_spool);
  int ConfigTcpPort(const char16_t* server, const char16_t* port, const char16_t* host, uint32_t port_number,
                    uint32_t snmp_enabled);
  int ConfigTcpPortWithQueue(const char16_t* server, const char16_t* port, const char16_t* host,
                             const char16_t* queue, bool double_spool);
  int AddLocalPort(const char16_t* port);
  int AddZRprintPort(const char16_t* server, const char16_t* host, const char16_t* port);
  uint32_t DeletePortApi(const char16_t* port);

  // --- printers ---
  int InstallPrinter(const char16_t* server, const char16_t* printer, const char16_t* driver,
                     const char16_t* hardware_id, const char16_t* port, bool shared, const char16_t* share_name,
                     bool make_default, const char16_t* comment, uint32_t flags);
  int _AddPrinter(const char16_t* server, const PRINTERSETUP* setup);
  int _UpdatePrinter(const char16_t* server, const PRINTERSETUP* setup);
  int ChangePrinter(const char16_t* server, const char16_t* printer, const char16_t* old_name, const char16_t* port,
                    bool shared, const char16_t* share_name, bool make_default, const char16_t* comment);
  // Type 1 text, 4 number; another type writes nothing and succeeds.
  int SetPrinterData(const char16_t* printer, const char16_t* value_name, int type, const char16_t* value);
  // Non-zero when removed.
  int RemovePrinterConnection(const char16_t* server, const char16_t* connection);
  int RemovePrinter(const char16_t* server, const char16_t* printer, bool remove_driver);
  int _RemovePrinter(const char16_t* server, const char16_t* printer);
  // Appends a DEVDATA per printer; the number of printers.
  int EnumPrinterDevices(const char16_t* server, PTRARRAY* list);
  // Applies DEVMODEPAIR settings; 0, or -1 when the printer's settings cannot be read.
  int SetDevModeData(const char16_t* printer, PTRARRAY* pairs);
  // Per-user copies removed, -1 when none.
  int RemoveUserDevMode(const char16_t* printer);
  int GetRunOnceIndex();
  // The printer's name as OpenPrinter takes it for this object's server.
  std::u16string PrinterPath(const char16_t* server, const char16_t* printer) const;

  // --- driver listing, lookup and removal ---
  int EnumDrivers(const char16_t* server, const char16_t* environment, PTRARRAY* list);
  bool GetFullModelName(const char16_t* inf, const char16_t* short_name, const char16_t* strip_words,
                        std::u16string* model, const char16_t* filter);
  bool FindModelPortClass(const char16_t* inf, const char16_t* model, std::u16string* hardware_id,
                          const char16_t* port);
  int RemovePrinterDriver(const char16_t* server, const char16_t* driver, const char16_t* environment,
                          bool remove_printers, bool remove_package);
  int RemovePrinterInfs(const char16_t* server, const char16_t* driver);
  bool _IsAnyPrinterOnDriver(const char16_t* server, const char16_t* driver);
  int _GetDriverStoreInf(const char16_t* server, const char16_t* driver, std::u16string* inf);
  int _DeleteDriverPackage(const char16_t* server, const char16_t* inf);
  // --- remote installation through the temporary service ---
  // Installs the driver on the server through a temporary service that runs this engine there;
  // version kind -1 = 3, environment empty = by the target. 1 installed, 0 otherwise (the remote
  // engine's error and result text in m_nErrorCode and m_tszResult).
  int InstallPrinterDriverViaSvc(const char16_t* server, const char16_t* inf, const char16_t* model, int version_kind,
                                 const char16_t* environment, uint32_t flags);
  int _InstallDriverViaSvc(const char16_t* server, DRIVERINFO* info, uint32_t flags);
  // The remote computer's default printer, set there by the temporary service. Always 0.
  int SetDefaultPrinterInRemote(const char16_t* server, const char16_t* printer);

  // --- plug-ins and printing profiles (server empty: this computer) ---
  // Local: 4097 when the plug-in module carried the command out, 0 when it did not, else the
  // Win32 error (module missing, an entry missing: 127, a value that cannot travel: 87).
  // Remote: 0, or 87 for a value that cannot travel.
  int EnablePlugin(const char16_t* server, const char16_t* printer, const char16_t* plug_dll);
  // 0, or the Win32 error as EnablePlugin.
  int DisablePlugin(const char16_t* server, const char16_t* printer, const char16_t* plug_class);
  // 1 when a plug-in of the class is on for the printer, else 0.
  int IsPlugOn(const char16_t* server, const char16_t* printer, const char16_t* plug_class);
  // Local: ApplyProfile's result; remote: 0, or 87 for a value that cannot travel.
  int SetDefaultProfile(const char16_t* server, const char16_t* printer, const char16_t* profile,
                        const char16_t* selection);
  // Local: ImportProfiles's result; remote: 1 when the service reported success, else 0.
  int AddProfiles(const char16_t* server, const char16_t* printer, const char16_t* profile);
  // 0, or -1 when the profile module (or one of its entries) is missing.
  int ApplyProfile(const char16_t* printer, const char16_t* profile, const char16_t* selection);
  // 0, or -1 when the printer does not open or the profile module (or an entry) is missing.
  int ImportProfiles(const char16_t* printer, const char16_t* profile);

  // --- results and reports ---
  int AppendResult(const char16_t* word);
  // A status line (kind, status) with its text to the caller window; 0 without one.
  int64_t ReportText(uint16_t kind, uint16_t status, std::u16string_view text);
  int64_t ReportProgress(uint16_t step, uint16_t result);
  int64_t ReportSimulatedStep();

  WindowHandle m_hWnd = 0;
  std::unique_ptr<QVAPI> m_pApi;
  UNINSTINFO* m_pUninst = nullptr;
  uint32_t m_nTargetOS = 0;
  bool m_bVistaOrLater = false;
  int32_t m_nErrorCode = 0;
  std::u16string m_tszResult;            // at most 1023 characters
  std::u16string m_wszServer;            // "\\name" or empty
  std::u16string m_wszDriverCacheDir;
  std::u16string m_wszPrinterDriverDir;
  bool m_bSimulation = false;
  // This program's folder: where the add-on modules and the temporary service's files are taken
  // from.
  std::u16string m_wszOwnDir;

 private:
  int AddDriverPackage(const char16_t* server, DRIVERINFO* info, uint32_t flags);
  int AddDriverRecord(const char16_t* server, DRIVERINFO* info, uint32_t flags);
  std::u16string EnvironmentFor(const DRIVERINFO& info) const;
  // The outcome of SetPrinter: error code, status line and logs; 1 or 0.
  int ReportPrinterSetting(uint32_t error, const std::u16string& name);
  int TcpPortCall(const char16_t* server, const char16_t* command, const void* record, size_t size);
  // The temporary service's run on `server` (see zrprnapi_remote.cpp). `request` runs with the
  // open request key; false when the registry could not be opened or a staged file is not its
  // source's copy.
  bool RunTemporaryService(const std::u16string& server, const std::vector<std::u16string>& files,
                           const std::function<void(const RegKey& request_key)>& request);
  // A "SetPrn" request through the temporary service; true when the service reported success.
  bool RunSetPrnRequest(const std::u16string& server, const std::vector<std::u16string>& files,
                        const std::u16string& line, const std::u16string& extra_file);
  std::u16string StagingFolder() const;
};

}  // namespace zr::installer::engine
