// Driver installation: the package road (Vista and later) and the DRIVER_INFO_6 road before it.
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/common/qvsvc.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/printer/zrprnapi_catalog.h"
#include "platform/clock/clock.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

// Installs a printer driver from an INF and reports each stage to the caller's window.
// InstallPrinterDriver fills a DRIVERINFO and passes it to _AddPrinterDriver, which takes one of
// two roads. On Vista and later, AddDriverPackage uploads the package to the driver store and
// installs from there. Before Vista, the files are copied and the language monitor is added first,
// then AddDriverRecord registers the driver with the spooler. Both roads ask _IsDriverInstalled
// after a failure, so a driver that is already present can clear the error, and in simulation
// neither changes the spooler.
constexpr uint32_t kEptNotRegistered = 1753;
constexpr uint32_t kCancelled = 1223;
constexpr uint32_t kErrorNotFound583 = 583;

// Gives "y.dll" for "x\y.dll", and the whole text when there is no backslash.
std::u16string FileName(std::u16string_view path) {
  size_t slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// An environment named in the driver info wins, then version kind 0 selects the Windows 4.0 one.
// Only after that does the machine's own architecture decide.
std::u16string ZRPRNAPI::EnvironmentFor(const DRIVERINFO& info) const {
  if (info.environment[0]) return info.environment;
  if (info.version_kind == 0) return kEnvironmentWin40;
  return QVAPI::GetNativeArchitecture() == 1 ? kEnvironmentX64 : kEnvironmentX86;
}

// Returns 1 when the driver was added and 0 otherwise. Outside simulation the start and end of
// progress are always sent as a pair, even when the INF does not describe the model.
int ZRPRNAPI::InstallPrinterDriver(const char16_t* server, const char16_t* inf, const char16_t* model,
                                   int version_kind, const char16_t* environment, uint32_t flags) {
  if (!m_bSimulation) ReportProgress(kProgressStart, 0);
  // The certificates are imported before either road begins, so they are in place when the driver
  // is added.
  if ((flags & kDrvFlagImportSelfSign) && !m_bSimulation) ImportCatalogCertificates(Text(inf));
  int result = 0;
  DRIVERINFO info;
  if (m_bVistaOrLater) {
    DebugLogW(u"Vista or Later\n");
    CopyToField(Text(model), info.model_name, kDriverText);
    info.version_kind = version_kind == -1 ? 3 : version_kind;
    CopyToField(Text(inf), info.inf_path, kDriverText);
    std::u16string env = Text(environment);
    // The default follows the target system rather than the machine's own architecture. As the
    // field is filled here, the fallback inside AddDriverPackage is not used on this path.
    if (env.empty()) env = (m_nTargetOS & QVAPI::kOs64Bit) ? kEnvironmentX64 : kEnvironmentX86;
    CopyToField(env, info.environment, kDriverText);
    result = _AddPrinterDriver(server, &info, flags);
  } else {
    DRVINF reader(Text(inf), Text(environment));
    if (reader.GetDriverInfo(Text(model), &info)) {
      if (flags & kDrvFlagCopyFiles) {
        // An INF path of more than 100 characters makes the copy go through a temporary folder:
        // 100 still copies directly, 101 does not.
        const bool through_temp = Text(inf).size() > 100;
        DebugLogW(u"bCopySrcToTmp [%d]\n", through_temp ? 1 : 0);
        _CopyDriverFiles(&info, through_temp);
      }
      // This comes after the file copy, because the monitor's file must be in place, and before
      // the driver is added, because the spooler refuses a driver whose monitor it does not know.
      // The result is not tested, so a failed monitor does not stop the attempt.
      _AddLanguageMonitor(server, &info);
      if (version_kind != -1) {
        info.version_kind = version_kind;
      } else if (info.version_kind == -1) {
        // Neither the caller nor the INF gave a version kind, so it is read from the driver file
        // at its destination, which the copy step above is meant to have filled. The first entry
        // whose name contains the driver file's name decides.
        for (int32_t i = 0; i < info.files.count; ++i) {
          auto* entry = static_cast<const DRVCOPYFILE*>(info.files.items[i].pointer);
          if (QVAPI::FindNoCase(entry->destination_name, info.driver_file) == std::u16string_view::npos) continue;
          const char16_t* folder = FolderAt(info.destination_folders, entry->destination_index);
          info.version_kind = reader.GetDriverVersion(std::u16string(folder ? folder : u"") + u"\\" +
                                                      entry->destination_name);
          break;
        }
      }
      CopyToField(Text(inf), info.inf_path, kDriverText);
      result = _AddPrinterDriver(server, &info, flags);
    }
  }
  if (!m_bSimulation) ReportProgress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

// An empty model name is turned away here, before either road reports anything.
int ZRPRNAPI::_AddPrinterDriver(const char16_t* server, DRIVERINFO* info, uint32_t flags) {
  if (info->model_name[0] == 0) return 0;
  return m_bVistaOrLater ? AddDriverPackage(server, info, flags) : AddDriverRecord(server, info, flags);
}

// Returns 1 when the driver is installed or was found already present. A simulated run reports one
// step and returns 0, unlike AddDriverRecord, which returns 1 there.
int ZRPRNAPI::AddDriverPackage(const char16_t* server, DRIVERINFO* info, uint32_t flags) {
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 0;
  }
  std::u16string name = info->model_name;
  ReportText(kKindPrinterDriver, kStatusStarting, name);
  std::u16string env = info->environment[0] ? std::u16string(info->environment)
                                            : (QVAPI::GetNativeArchitecture() == 1 ? kEnvironmentX64 : kEnvironmentX86);
  DebugLogW(u"   Using Vista API [%s]\n", info->inf_path);
  DebugLogW(u"   pEnv [%s]\n", env.c_str());
  std::u16string stored;
  uint32_t code = UploadDriverPackage(Text(server), info->inf_path, env, &stored);
  DebugLogW(u"   Upload status [%ld]\n", static_cast<long>(code));
  if (code != 0) {
    DebugLogW(u"   ERROR - Failed to upload to driver store. - %ld\n", static_cast<long>(code));
  } else {
    // Up to five attempts, meant for a spooler that is not answering. Each failure first checks
    // whether the driver is there after all.
    for (int attempt = 0; attempt < 5; ++attempt) {
      code = InstallDriverFromPackage(Text(server), stored, name, env,
                                      (flags & kDrvFlagForce) ? kCopyAllPackageFiles : 0);
      if (code == 0) break;
      DebugLogW(u"   ERROR - Vista Install API Fail to install printer driver. - %ld\n", static_cast<long>(code));
      // The null INF makes any installed version count, since there is nothing to compare it with.
      if (_IsDriverInstalled(server, nullptr, name.c_str(), env.c_str(), info->version_kind) != 0) {
        DebugLogW(u"   The printer driver is already exist. - [%s].\n", name.c_str());
        code = 0;
        break;
      }
      // Only the two RPC errors that point to an unreachable spooler are worth another try. The
      // service is started and given one second; any other error ends the loop at once.
      if (code != kEptNotRegistered && code != kRpcServerUnavailable) break;
      QVSVC().StartService(nullptr, u"spooler");
      Sleep(1000);
    }
  }
  // After a failed upload this is the first look at the installed drivers. The INF is passed this
  // time, so a different version (result 2 or 3) leaves the error standing, and a cancelled
  // installation is never turned into success.
  if (code != 0) {
    DebugLogW(u"   ERROR - Fail to install printer driver. - %ld\n", static_cast<long>(code));
    // A driver of the very same version already there counts as installed.
    if (code != kCancelled && code != kErrorNotFound583 &&
        _IsDriverInstalled(server, info->inf_path, name.c_str(), env.c_str(), info->version_kind) == 1) {
      DebugLogW(u"   The printer driver is already exist. - [%s].\n", name.c_str());
      code = 0;
    }
  }
  // The member keeps the whole code, while the status line below carries only its low 16 bits.
  m_nErrorCode = static_cast<int32_t>(code);
  ReportText(kKindPrinterDriver, static_cast<uint16_t>(code), name);
  if (code != 0) return 0;
  DebugLogW(u"   Successfully add new printer driver - [%s].\n", name.c_str());
  return 1;
}

int ZRPRNAPI::AddDriverRecord(const char16_t* server, DRIVERINFO* info, uint32_t flags) {
  (void)flags;  // the files are in place already (copied above); the record copies none
  PrinterDriver record;
  record.version = static_cast<uint32_t>(info->version_kind);
  record.name = info->model_name;
  record.environment = EnvironmentFor(*info);
  record.driver_path = info->driver_file;
  record.data_file = info->data_file;
  record.config_file = info->config_file;
  record.help_file = info->help_file;
  record.monitor_name = info->language_monitor;
  // RAW is the spooler's data type for jobs sent to the printer unchanged, used when the INF names
  // none.
  record.default_data_type = info->default_data_type[0] ? info->default_data_type : u"RAW";
  record.manufacturer = info->manufacturer_name;
  record.inf_path = info->inf_path;
  size_t chars = 0;
  for (int32_t i = 0; i < info->files.count; ++i) {
    auto* entry = static_cast<const DRVCOPYFILE*>(info->files.items[i].pointer);
    std::u16string file = FileName(entry->destination_name);
    // The monitor's file is left out because _AddLanguageMonitor registers it separately.
    if (EqualsNoCase(file, info->language_monitor_file)) continue;
    // The names together may take 8190 characters, each with one more for its terminator. At 8180,
    // a name of 12 would make 8193 and is skipped, while a later one of 8 makes 8189 and still
    // fits.
    if (chars + file.size() + 1 > 8190) continue;
    chars += file.size() + 1;
    record.dependent_files.push_back(file);
  }
  // The record is complete by now, but a simulated run stops before the spooler is called.
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 1;
  }
  ReportText(kKindPrinterDriver, kStatusStarting, record.name);
  uint32_t code = AddPrinterDriverRecord(Text(server), record);
  if (code != 0) {
    DebugLogW(u"   ERROR - Fail to install printer driver. - %ld\n", static_cast<long>(code));
    if (_IsDriverInstalled(server, nullptr, record.name.c_str(), record.environment.c_str(), info->version_kind) != 0) {
      DebugLogW(u"   The printer driver is already exist. - [%s].\n", record.name.c_str());
      code = 0;
    }
    m_nErrorCode = static_cast<int32_t>(code);
    ReportText(kKindPrinterDriver, static_cast<uint16_t>(code), record.name);
    return 0;
  }
  DebugLogW(u"   Successfully add new printer driver - [%s].\n", record.name.c_str());
  ReportText(kKindPrinterDriver, kStatusDone, record.name);
  return 1;
}

// The monitor that runs stays in use until a restart: when the INF brings a newer file than the
// installed one (in its target folder or in the driver directory), the caller is told a restart is
// needed.
void ZRPRNAPI::AskRestartForNewerMonitor(const DRIVERINFO& info) {
  // The first entry whose name contains the monitor's file name settles the matter: the function
  // returns after it, or at once when one of its folders is unknown.
  for (int32_t i = 0; i < info.files.count; ++i) {
    const DRVCOPYFILE* entry = ItemAt<DRVCOPYFILE>(info.files, i);
    if (!entry || QVAPI::FindNoCase(entry->destination_name, info.language_monitor_file) == std::u16string_view::npos)
      continue;
    const char16_t* source_folder = FolderAt(info.source_folders, entry->source_index);
    const char16_t* target_folder = FolderAt(info.destination_folders, entry->destination_index);
    if (!source_folder || !target_folder) return;
    const std::u16string source = std::u16string(source_folder) + u"\\" + entry->source_name;
    const std::u16string installed[] = {std::u16string(target_folder) + u"\\" + entry->destination_name,
                                        m_wszPrinterDriverDir + u"\\" + info.language_monitor_file};
    for (const std::u16string& target : installed) {
      // SendMessage returns only after the window has handled the notice. Both installed places
      // are checked, so the caller may get it twice.
      if (m_pApi->CompareFileVersion(source, target) > 0 && m_hWnd != 0)
        SendMessage(m_hWnd, WM_UNINST_INFO, 0, kRestartNeeded);
    }
    return;
  }
}

// Returns 1 when the monitor was added or was already there. It returns 0 when the INF names no
// monitor, in simulation, and on failure.
int ZRPRNAPI::_AddLanguageMonitor(const char16_t* server, DRIVERINFO* info) {
  if (info->language_monitor[0] == 0) return 0;
  std::u16string env = EnvironmentFor(*info);
  DebugLogW(u"mi2.pName = [%s]\n", info->language_monitor);
  DebugLogW(u"mi2.pDLLName = [%s]\n", info->language_monitor_file);
  DebugLogW(u"mi2.pEnvironment = [%s]\n", env.c_str());
  if (m_bSimulation) {
    ReportSimulatedStep();
    return 0;
  }
  ReportText(kKindMonitorAdded, kStatusStarting, info->language_monitor);
  uint32_t code = AddPrintMonitor(Text(server), info->language_monitor, env, info->language_monitor_file);
  DebugLogW(u"AddMonitor - %ld\n", static_cast<long>(code));
  if (code == 0) {
    ReportText(kKindMonitorAdded, kStatusDone, info->language_monitor);
    return 1;
  }
  // Codes 2 (file not found) and 5 (access denied) end here with no further status line; only the
  // log shows them.
  if (code == 2 || code == 5) return 0;
  // Code 183 is ERROR_ALREADY_EXISTS. Either code means the old monitor may still be loaded, so
  // the file versions are compared to see whether a restart is needed.
  if (code == 183 || code == kPrintMonitorAlreadyInstalled) {
    DebugLogW(u"   The specified print monitor has already been installed - [%s].\n", info->language_monitor);
    ReportText(kKindMonitorAdded, kMonitorAlreadyInstalled, info->language_monitor);
    AskRestartForNewerMonitor(*info);
    return 1;
  }
  ReportText(kKindMonitorAdded, static_cast<uint16_t>(code), info->language_monitor);
  DebugLogW(u"   ERROR - Fail to install Language Monitor - %ld.\n", static_cast<long>(code));
  return 0;
}

}  // namespace zr::installer::engine
