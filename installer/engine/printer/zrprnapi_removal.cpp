// Printer drivers: listing, model lookup in an INF, and removal with their packages and OEM INFs.
#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/common/driver_info.h"
#include "installer/common/drvinf.h"
#include "installer/common/folder_walk.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/device/devdata.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/driver_files_version.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/clock/clock.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/driver_files.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

// Lists printer drivers, looks up models in INF files, and removes drivers from this or a remote
// computer. RemovePrinterDriver leads the removal: it takes away the printers if asked, notes the
// driver's store INF, deletes the driver, and then deletes the package or, on older systems, the
// OEM INFs through RemovePrinterInfs. The store INF must be noted first because it is found
// through the driver's own record. Driver and model names are compared without regard to case, and
// in simulation mode nothing is deleted.
constexpr char16_t kX86DriversKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers";

// Gathers the records of three environments. An error in one of them discards what was collected
// so far, so the caller gets either the full list or an empty one with the error set.
std::vector<PrinterDriver> AllDrivers(std::u16string_view server, uint32_t* error) {
  std::vector<PrinterDriver> all, some;
  *error = 0;
  for (const char16_t* env : {kEnvironmentX86, kEnvironmentX64, kEnvironmentWin40}) {
    if ((*error = EnumPrinterDriverRecords(server, env, &some)) != 0) return {};
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// The models of every manufacturer section (or of the first only), in INF order.
std::vector<std::u16string> InfModels(const DRVINF& inf, bool first_maker_only) {
  PTRARRAY makers, models;
  inf.GetManufacturers(&makers);
  for (int32_t i = 0; i < makers.count; ++i) {
    inf.GetModels(static_cast<const char16_t*>(makers.items[i].pointer), &models);
    // Stopping here limits the result to the models of the first manufacturer.
    if (first_maker_only) break;
  }
  std::vector<std::u16string> names;
  // The names are copied into strings, so the result does not depend on the local arrays.
  for (int32_t i = 0; i < models.count; ++i) names.emplace_back(static_cast<const char16_t*>(models.items[i].pointer));
  return names;
}

// Quotes are trimmed along with blanks, since names in an INF may carry them; the blanks
// GetFullModelName puts in place of stripped words go too if they stand at an end.
void TrimModel(std::u16string& text) { QVAPI::Trim(text, u" \t\r\n\""); }

}  // namespace

// Adds one row per driver to the list and returns the number of rows. Zero stands for an error as
// well as for no drivers, and the list is untouched in both cases. Rows are allocated here and
// handed over as raw pointers; this method does not free them.
int ZRPRNAPI::EnumDrivers(const char16_t* server_arg, const char16_t* environment, PTRARRAY* list) {
  const std::u16string server = UncName(server_arg);
  std::vector<PrinterDriver> drivers;
  uint32_t error = EnumPrinterDriverRecords(server, Text(environment), &drivers);
  if (error != 0 || drivers.empty()) {
    DebugLogW(u"EnumPrinterDrivers - Error %ld\n", static_cast<long>(error));
    return 0;
  }
  for (const PrinterDriver& driver : drivers) {
    // The braces clear the row, so fields skipped below, such as a missing hardware id, stay
    // empty.
    auto* row = new DEVDATA{};
    SetField(row->wszDeviceName, driver.name);
    SetField(row->wszDriverName, driver.name);
    if (!driver.hardware_id.empty()) SetField(row->wszHardwareId, driver.hardware_id);
    if (!driver.manufacturer.empty()) SetField(row->wszMFG, driver.manufacturer);
    SetField(row->wszClass, u"Printer");
    SetField(row->wszDataFile, driver.data_file);
    DebugLogW(u"cVersion - [%ld]\n", static_cast<long>(driver.version));
    std::u16string text;
    // For version 4 drivers the version comes from the INF in the driver store; for others it is
    // worked out from the driver's files.
    if (driver.version == 4) {
      std::u16string store_inf;
      _GetDriverStoreInf(nullptr, driver.name.c_str(), &store_inf);
      DebugLogW(u"wszDriverStoreInf - [%s]\n", store_inf.c_str());
      row->dwDrvVerHigh = GetInfDriverVer(store_inf.c_str(), &text, &row->dwDrvVerLow);
    } else {
      row->dwDrvVerHigh = DriverFilesVersion(*m_pApi, driver, &row->dwDrvVerLow, &text);
    }
    SetField(row->wszDataFileVersion, text);
    list->InsertAt(row, 1, -1);
  }
  return static_cast<int>(drivers.size());
}

// Finds the full model name whose shortened form equals the short name. With strip words
// "PCL6,PS", the model "Foo PCL6" shrinks to "Foo" and matches the short name "Foo", and the model
// returned is "Foo PCL6". If several match, the last one in INF order wins.
bool ZRPRNAPI::GetFullModelName(const char16_t* inf_path, const char16_t* short_name, const char16_t* strip_words,
                                std::u16string* model, const char16_t* filter) {
  DRVINF inf(Text(inf_path));
  if (!inf.is_open()) return false;
  std::vector<std::u16string> words;
  const std::u16string strip = Text(strip_words);
  // Splits at commas and skips empty words. For "PCL6,PS" (size 7) the first comma is at 4, then
  // the end stands in for a missing comma, and start becomes 8, which ends the loop.
  for (size_t start = 0; start <= strip.size();) {
    const size_t comma = std::min(strip.find(u',', start), strip.size());
    if (comma > start) words.push_back(strip.substr(start, comma - start));
    start = comma + 1;
  }
  bool found = false;
  for (const std::u16string& name : InfModels(inf, false)) {
    std::u16string copy = name;
    for (const std::u16string& word : words) {
      const size_t at = copy.find(word);
      // The word is replaced by as many blanks, and only at its first, case-exact occurrence.
      // Blanks left in the middle stay, so "Foo PCL6 X" does not become "Foo X".
      if (at != std::u16string::npos) copy.replace(at, word.size(), word.size(), u' ');
    }
    TrimModel(copy);
    if (!EqualsNoCase(copy, Text(short_name))) continue;
    // The filter is looked for in the full name, because the stripped copy may have lost the very
    // word it asks for.
    if (!Text(filter).empty() && QVAPI::FindNoCase(name, Text(filter)) == std::u16string::npos) continue;
    *model = name;
    found = true;
  }
  return found;
}

// Returns true once the INF is open and contains the model, even if no hardware id is found;
// callers have to look at the id itself.
bool ZRPRNAPI::FindModelPortClass(const char16_t* inf_path, const char16_t* model, std::u16string* hardware_id,
                                  const char16_t* port) {
  DRVINF inf(Text(inf_path));
  if (!inf.is_open()) return false;
  const std::vector<std::u16string> models = InfModels(inf, false);
  if (std::none_of(models.begin(), models.end(), [&](const auto& m) { return EqualsNoCase(m, Text(model)); }))
    return false;
  const std::u16string port_name = Text(port);
  // The first match decides, so the order matters for a name that contains more than one of these.
  // "LPT1:" gives 1, "USB001" gives 0 and "FILE:" gives -1.
  const int32_t port_class = QVAPI::FindNoCase(port_name, u"LPT") != std::u16string::npos   ? 1
                             : QVAPI::FindNoCase(port_name, u"WSD") != std::u16string::npos ? 2
                             : QVAPI::FindNoCase(port_name, u"USB") != std::u16string::npos ? 0
                                                                                              : -1;
  inf.FindModelsByPortClass(Text(model), port_class, hardware_id, 2);
  return true;
}

bool ZRPRNAPI::_IsAnyPrinterOnDriver(const char16_t* server, const char16_t* driver) {
  DebugLogW(u"_IsAnyPrinterOnDriver\n");
  std::vector<PrinterInfo2> printers;
  if (EnumPrinterRecords(UncName(server), &printers) != 0) return false;
  return std::any_of(printers.begin(), printers.end(),
                     [&](const PrinterInfo2& p) { return EqualsNoCase(p.driver_name, Text(driver)); });
}

// Leaves the output untouched when it returns 0. If several environments hold the driver, the last
// record with an INF path wins, so an x64 path replaces an x86 one.
int ZRPRNAPI::_GetDriverStoreInf(const char16_t* server, const char16_t* driver, std::u16string* inf) {
  if (m_pApi->os_code < QVAPI::kOsVista) return 0;
  uint32_t error = 0;
  int found = 0;
  for (const PrinterDriver& d : AllDrivers(UncName(server), &error)) {
    if (!EqualsNoCase(d.name, Text(driver)) || d.inf_path.empty()) continue;
    DebugLogW(u"XXX DRIVER [%s]\n", d.name.c_str());
    DebugLogW(u"    INF PATH [%s]\n", d.inf_path.c_str());
    *inf = d.inf_path.substr(0, 260);
    found = 1;
  }
  return found;
}

// Returns 0 both when there is nothing to try and when the deletion fails; only the second case
// sets the error code.
int ZRPRNAPI::_DeleteDriverPackage(const char16_t* server, const char16_t* inf) {
  if (m_bSimulation || m_pApi->os_code < QVAPI::kOsVista || Text(inf).empty()) return 0;
  DebugLogW(u"Deleting Driver in driver store %s\n", inf);
  const uint32_t error = DeletePrinterDriverPackage(UncName(server), Text(inf));
  if (error == 0) {
    DebugLogW(u"  Deleted Ok\n");
    return 1;
  }
  m_nErrorCode = static_cast<int32_t>(error);
  DebugLogW(u"  Cannot Delete\n");
  return 0;
}

int ZRPRNAPI::RemovePrinterDriver(const char16_t* server_arg, const char16_t* driver_arg, const char16_t* environment,
                                  bool remove_printers, bool remove_package) {
  const std::u16string server = UncName(server_arg);
  const std::u16string driver = Text(driver_arg);
  // Printers go first, because the spooler refuses to delete a driver that a printer still uses.
  if (remove_printers) {
    std::vector<PrinterInfo2> printers;
    EnumPrinterRecords(server, &printers);
    for (const PrinterInfo2& printer : printers)
      if (!m_bSimulation && EqualsNoCase(printer.driver_name, driver))
        _RemovePrinter(server.c_str(), printer.printer_name.c_str());
  }
  std::u16string env = Text(environment);
  // Without a given environment, the one used follows the computer that holds the driver.
  if (env.empty()) {
    if (server.empty())
      env = (m_pApi->GetOSVersion(u"") & QVAPI::kOs64Bit) ? kEnvironmentX64 : kEnvironmentX86;
    else
      env = m_pApi->GetOSVersion(server) > 256 ? kEnvironmentX64 : kEnvironmentX86;
  }
  std::u16string store_inf;
  // Once the driver is deleted its record can no longer be searched, so the path is read now.
  if (remove_package) _GetDriverStoreInf(server.c_str(), driver.c_str(), &store_inf);
  if (m_bSimulation) return 1;

  // An unknown driver and one in use both keep this result of 1; only other errors lead to the
  // second attempt below.
  int result = 1;
  const uint32_t error = DeletePrinterDriverAndUnusedFiles(server, env, driver);
  if (error != 0) {
    DebugLogW(u"ZRPRNAPI::RemovePrinterDriver error %ld\n", static_cast<long>(error));
    if (error == kUnknownPrinterDriver) {
      DebugLogW(u"ZRPRNAPI::RemovePrinterDriver - driver is unknown.\n");
    } else if (error == kPrinterDriverInUse) {
      DebugLogW(u"ZRPRNAPI::RemovePrinterDriver - driver is in use.\n");
      if (m_hWnd != 0) SendMessage(m_hWnd, WM_UNINST_INFO, 0, kRestartDriverInUse);
    } else {
      result = 0;
      uint32_t failure = error;
      // The spooler is restarted only if the printers were to be removed and none is left on the
      // driver; a restart lets it release driver files it still has loaded.
      if (remove_printers && !_IsAnyPrinterOnDriver(server.c_str(), driver.c_str())) {
        ServiceManager manager;
        Service spooler;
        ServiceStatus status;
        // The service manager wants the name without its two leading backslashes, and an empty
        // name means this computer. Each step runs only if the one before succeeded, so a spooler
        // that is not running is not started.
        if (ServiceManager::Open(server.size() > 2 ? server.substr(2) : u"", kScManagerConnect, &manager) == 0 &&
            manager.OpenService(u"spooler", kServiceQueryStatus | kServiceStart | kServiceStop, &spooler) == 0 &&
            spooler.QueryStatus(&status) == 0 && status.current_state == kServiceRunning) {
          spooler.Control(kServiceControlStop, &status);
          // The stop request returns before the service has ended, so a second is allowed here,
          // and another after the start, before the spooler is called again.
          Sleep(1000);
          spooler.Start();
          Sleep(1000);
        }
        // The second attempt is made even if the spooler could not be restarted.
        if (const uint32_t again = DeletePrinterDriverRecord(server, env, driver); again == 0) {
          result = 1;
        } else {
          failure = again;
          // The keys are opened under the local machine root, so this applies only to a local
          // driver. The result stays 0 and the error of the second attempt is reported.
          if (server.empty() && !driver.empty()) {
            // Never a parent tree: the driver's name is not empty here.
            for (const char16_t* version : {u"\\Version-2\\", u"\\Version-3\\"}) {
              const std::u16string key = std::u16string(kX86DriversKey) + version + driver;
              RemoveRegKey(nullptr, RegRoot::kLocalMachine, key.c_str(), kKeyAllAccess, kKeyAllAccess);
            }
          }
        }
      }
      if (result == 0) m_nErrorCode = static_cast<int32_t>(failure);
    }
  }
  if (result == 1) {
    DebugLogW(u"ZRPRNAPI::RemovePrinterDriver - Driver [%s] removed.  nRet [%d]\n", driver.c_str(), result);
    // The package comes after the driver, since a package is refused while an installed driver
    // uses it.
    if (remove_package) _DeleteDriverPackage(server.c_str(), store_inf.c_str());
  }
  // These systems come before the driver store, which _DeleteDriverPackage needs, so their
  // leftover INFs are handled here, whether or not the driver was removed.
  if (m_pApi->os_code <= QVAPI::kOs2003) RemovePrinterInfs(server.c_str(), driver.c_str());
  return result;
}

// Returns 1 if at least one INF was found fit for deletion; it does not tell whether the deletions
// worked. The driver should already be gone when this is called, because an installed driver
// protects its own INF.
int ZRPRNAPI::RemovePrinterInfs(const char16_t* server_arg, const char16_t* driver_arg) {
  const std::u16string server = UncName(server_arg);
  const std::u16string driver = Text(driver_arg);
  DebugLogW(u"RemovePrinterInfs - [%s, %s]\n", server.c_str(), driver.c_str());
  if (driver.empty()) return 0;
  uint32_t error = 0;
  const std::vector<PrinterDriver> installed = AllDrivers(server, &error);
  // The admin$ share is the remote computer's Windows folder.
  const std::u16string base = server.empty() ? m_pApi->windows_folder : server + u"\\admin$";
  std::vector<std::u16string> deletable;
  std::vector<std::u16string> names;
  for (const std::u16string& name : FileNamesIn(base + u"\\inf")) {
    // "oem.inf" has 7 characters, so at least one more must stand between prefix and extension:
    // "oem12.inf" passes.
    if (name.size() > 7 && EqualsNoCase(name.substr(0, 3), u"oem") && EqualsNoCase(name.substr(name.size() - 4), u".inf"))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names) {
    const std::u16string path = base + u"\\inf\\" + name;
    // The plain text search comes first and spares parsing INFs that do not mention the driver at
    // all.
    if (!m_pApi->FileContainsText(path, driver)) continue;
    std::unique_ptr<DRVINF> inf = DRVINF::DRVINFOnServer(server, path, u"");
    if (!inf || !inf->is_open() || !EqualsNoCase(inf->GetClass(), u"Printer")) continue;
    const std::vector<std::u16string> models = InfModels(*inf, true);
    if (std::none_of(models.begin(), models.end(), [&](const auto& m) { return EqualsNoCase(m, driver); })) continue;
    DebugLogW(u"      Found\n");
    // One installed driver among the INF's models is enough to keep the file, because that driver
    // still depends on it.
    bool shared = false;
    for (const std::u16string& model : models)
      for (const PrinterDriver& d : installed)
        if (EqualsNoCase(d.name, model)) {
          DebugLogW(u"      Shared\n");
          shared = true;
        }
    if (shared) continue;
    DebugLogW(u"   INF can be deleted [%s]\n", path.c_str());
    deletable.push_back(path);
  }
  for (const std::u16string& path : deletable) {
    if (m_bSimulation) {
      ReportSimulatedStep();
      continue;
    }
    // The port monitor and the device keys are removed through local calls, so a remote computer
    // only loses the INF file.
    if (server.empty()) {
      // The INF is read here for its monitor and hardware ids, so it must not be deleted until the
      // end of the loop.
      DRVINF inf(path);
      DRIVERINFO info;
      if (inf.GetDriverInfo(driver, &info) && info.language_monitor[0] != 0) {
        const std::u16string monitor(FieldText(info.language_monitor));
        if (const uint32_t failed = DeletePrintMonitor(u"", monitor))
          DebugLogW(u"Failed to remove PortMonitor [%s] - %ld\n", monitor.c_str(), static_cast<long>(failed));
        else
          DebugLogW(u"PortMonitor [%s] removed.\n", monitor.c_str());
      }
      if (m_pApi->os_code != QVAPI::kOsWin95 && m_pApi->os_code != QVAPI::kOsNt4) {
        // These are the USB (0) and LPT (1) classes as FindModelPortClass numbers them.
        for (int32_t port_class : {0, 1}) {
          std::u16string hardware_id;
          if (!inf.FindModelsByPortClass(driver, port_class, &hardware_id, 2) || hardware_id.empty()) continue;
          DebugLogW(u"wszHardwareId = [%s]\n", hardware_id.c_str());
          // A hardware id with "..", or one that names no device, never reaches a parent tree.
          if (hardware_id.find(u"..") != std::u16string::npos) continue;
          RegKey existing;
          const std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + hardware_id;
          // The key is opened for reading only to learn whether it exists, so an absent device is
          // passed over.
          if (RegKey(RegRoot::kLocalMachine).Open(key, kKeyRead, &existing) == 0)
            RemoveRegKey(nullptr, RegRoot::kLocalMachine, key.c_str(), kKeyAllAccess, kKeyAllAccess);
        }
      }
    }
    m_pApi->DeleteFile(path);
  }
  return deletable.empty() ? 0 : 1;
}

}  // namespace zr::installer::engine
