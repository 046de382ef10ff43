// RemoveDriver, RemoveDriverPackage and IsAnyDriverExist: the driver verbs that deal with what an
// earlier installation left behind. Each section and each of its key lines gets an entry in the
// section-result table, so that conditions and Return lines can test what they found.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/script/oem_infs.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/clock/clock.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKeyWordChars = 63;  // method and class items keep 64 characters
constexpr int kPnputilPolls = 240;  // 500 ms each: pnputil gets two minutes, as the device installer gives it

std::u16string Item(const std::vector<std::u16string>& items, size_t n) {
  return FieldAt(items, n).substr(0, kKeyWordChars);
}

// The value names of HKLM\<key>\Drivers: the drivers the product recorded.
std::vector<std::u16string> RecordedDrivers(const std::u16string& key) {
  const std::u16string path = key + u"\\Drivers";
  DebugLogW(u"   Driver DB key [%s]\n", path.c_str());
  std::vector<std::u16string> names;
  RegKey drivers;
  if (RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead, &drivers) != 0)
    return names;
  std::u16string name;
  for (uint32_t i = 0; drivers.EnumValue(i, &name) == 0; ++i)
    names.push_back(name.substr(0, kPathChars));
  return names;
}

// The models of one manufacturer of an INF, logged as the verbs list them.
std::vector<std::u16string> ModelsOf(const DRVINF& inf, const std::u16string& manufacturer) {
  DebugLogW(u"MANUF = [%s]\n", manufacturer.c_str());
  PTRARRAY list;
  inf.GetModels(manufacturer, &list);
  std::vector<std::u16string> models = ListTexts(list);
  for (size_t i = 0; i < models.size(); ++i)
    DebugLogW(u"     saModels[%d] %s\n", static_cast<int>(i), models[i].c_str());
  return models;
}

std::vector<std::u16string> Manufacturers(const DRVINF& inf) {
  PTRARRAY list;
  inf.GetManufacturers(&list);
  return ListTexts(list);
}

// "DriverName = REG_DB, key": removes the devices of every driver the product recorded.
int RemoveDriverKey(PkgInst& inst, const std::vector<std::u16string>& items) {
  const std::u16string method = Item(items, 1);
  DebugLogW(u"   wszCommand - [%s]\n", method.c_str());
  int result = -1;
  if (!EqualsNoCase(method, u"REG_DB"))
    return result;
  for (const std::u16string& driver : RecordedDrivers(FieldAt(items, 2))) {
    DebugLogW(u"       Driver [%s]\n", driver.c_str());
    DRVAPI api(inst.m_hWnd, 0, inst.Simulating());
    const int rc = api.UninstallDevice(driver.c_str());
    if (result != 0)
      result = rc == -1 ? 1 : rc;
  }
  return result;
}

// Runs "pnputil -f -d <INF>" from System32 and waits for it; false when it could not start.
bool RunPnputil(PkgInst& inst, const std::u16string& inf_path) {
  // From Windows 7 on pnputil takes the published name only.
  std::u16string name = inf_path;
  if (inst.m_pApi->os_code > QVAPI::kOsVista)
    QVAPI::SplitPath(inf_path, nullptr, &name);
  DebugLogW(u"    Run [pnputil -f -d %s]\n", name.c_str());
  ProcessOptions options;
  options.application = inst.m_wszSystemDir + u"\\pnputil.exe";
  options.command_line = u"pnputil -f -d";
  options.arguments = {name};
  Process process;
  if (const uint32_t error = Process::Start(options, &process)) {
    DebugLogW(u"    pnputil did not start - %ld\n", static_cast<long>(error));
    return false;
  }
  for (int poll = 0; poll < kPnputilPolls && process.ExitCode() == kStillActive; ++poll)
    Sleep(500);
  if (process.ExitCode() == kStillActive)
    DebugLogW(u"    pnputil still runs, going on\n");
  return true;
}

// "Package = REG_DB, class, key": deletes the OEM INF packages that carry the recorded drivers.
int RemoveDriverPackageKey(PkgInst& inst, const std::vector<std::u16string>& items) {
  const std::u16string method = Item(items, 1);
  const std::u16string inf_class = Item(items, 2);
  DebugLogW(u"   wszCommand - [%s]\n", method.c_str());
  DebugLogW(u"   wszClass - [%s]\n", inf_class.c_str());
  int result = -1;
  if (EqualsNoCase(method, u"REG_DB")) {
    for (const std::u16string& driver : RecordedDrivers(FieldAt(items, 3))) {
      DebugLogW(u"       Driver [%s]\n", driver.c_str());
      for (const std::u16string& path : OemInfPaths(inst)) {
        DRVINF inf(path);
        if (!inst.m_pApi->FileContainsText(path, driver) || !EqualsNoCase(inf.GetClass(), inf_class))
          continue;
        const std::vector<std::u16string> manufacturers = Manufacturers(inf);
        if (manufacturers.empty())
          continue;
        const std::vector<std::u16string> models = ModelsOf(inf, manufacturers.front());
        const bool listed = std::any_of(models.begin(), models.end(), [&driver](const std::u16string& m) {
          return EqualsNoCase(m, driver);
        });
        if (!listed)
          continue;
        DebugLogW(u"    Found Inf [%s]\n", path.c_str());
        if (inst.Simulating()) {  // simulation removes no package
          inst.ReportSimulatedStep();
          result = 1;
        } else {
          result = RunPnputil(inst, path) ? 1 : 0;
        }
      }
    }
  }
  DebugLogW(u"  nKeyResult - [%d]\n", result);
  if (result == -1) {
    DebugLogW(u"  Set nKeyResult to [1]\n");
    result = 1;
  }
  return result;
}

// "DriverClass = Image": whether a device is present for a WIA model of an installed image INF.
int IsAnyDriverExistKey(PkgInst& inst, const std::vector<std::u16string>& items) {
  const std::u16string wanted = Item(items, 1);
  DebugLogW(u"   szClass - [%s]\n", wanted.c_str());
  int result = -1;
  if (EqualsNoCase(wanted, u"Image")) {
    for (const std::u16string& path : OemInfPaths(inst)) {
      DRVINF inf(path);
      DRVAPI api(inst.m_hWnd, 0, inst.Simulating());
      if (!EqualsNoCase(inf.GetClass(), wanted))
        continue;
      DebugLogW(u"    Found Inf [%s]\n", path.c_str());
      for (const std::u16string& manufacturer : Manufacturers(inf)) {
        for (const std::u16string& model : ModelsOf(inf, manufacturer)) {
          if (QVAPI::FindNoCase(model, u"WIA") == std::u16string::npos)
            continue;
          result = result == 1 ? 1 : api.IsDeviceInstalled(model.c_str());
        }
      }
    }
  }
  DebugLogW(u"  nKeyResult - [%d]\n", result);
  if (result == -1) {
    DebugLogW(u"  Set nKeyResult to [0]\n");
    result = 0;
  }
  return result;
}

using KeyHandler = int (*)(PkgInst&, const std::vector<std::u16string>&);

// The frame the three verbs share: the section's own entry, one entry per key line (popped at the
// end), and the section's result from its Return line.
int RunDriverSection(PkgInst& inst, const std::u16string& section, const char16_t* verb,
                     std::u16string_view key_word, KeyHandler handle_key) {
  DebugLogW(u"%s - [%s]\n", verb, section.c_str());
  if (!inst.m_pIni)
    return 0;
  if (!inst.PushSectionResult(section))
    return 0;  // a full table: nothing runs that could not be recorded
  const int own = inst.m_nCurSct;
  DebugLogW(u"Push [%s] - index [%d]\n", section.c_str(), own);
  int keys = 0;
  int result = 0;
  int n = 0;
  for (const std::u16string& text : SectionLines(inst, section)) {
    DebugLogW(u"[%s] %d, [%s]\n", section.c_str(), n++, text.c_str());
    const std::vector<std::u16string> items = SplitFields(Expanded(inst, text), u"=,");
    const std::u16string word = FieldAt(items, 0);
    if (EqualsNoCase(word, key_word)) {
      if (!inst.PushSectionResult(word))
        continue;
      ++keys;
      DebugLogW(u"  Push [%s]m_nCurSct - Index [%d]\n", word.c_str(), inst.m_nCurSct);
      const int key_result = handle_key(inst, items);
      DebugLogW(u"  nKeyResult - [%d]\n", key_result);
      inst.m_sectionResults[static_cast<size_t>(inst.m_nCurSct)].result = key_result;
    } else if (EqualsNoCase(word, u"Return")) {
      result = inst.szReturnSec(FieldAt(items, 1), keys);
    }
  }
  for (; keys > 0; --keys) {
    DebugLogW(u"Pop [%s] index [%d]\n",
              inst.m_sectionResults[static_cast<size_t>(inst.m_nCurSct)].name.c_str(), inst.m_nCurSct);
    inst.PopSectionResult(key_word == u"Package");
  }
  DebugLogW(u"Look at [%s] - index [%d] Res [%d]\n\n", section.c_str(), own, result);
  inst.m_sectionResults[static_cast<size_t>(own)].result = result;
  return result;
}

int ProcessSectionRemoveDriver(PkgInst& inst, const std::u16string& section) {
  return RunDriverSection(inst, section, u"ProcessSectionRemoveDriver", u"DriverName", &RemoveDriverKey);
}

int ProcessSectionRemoveDriverPackage(PkgInst& inst, const std::u16string& section) {
  return RunDriverSection(inst, section, u"ProcessSectionRemoveDriverPackage", u"Package",
                          &RemoveDriverPackageKey);
}

int ProcessSectionIsAnyDriverExist(PkgInst& inst, const std::u16string& section) {
  return RunDriverSection(inst, section, u"ProcessSectionIsAnyDriverExist", u"DriverClass",
                          &IsAnyDriverExistKey);
}

const bool kRegistered = RegisterVerbHandler(u"RemoveDriver", &ProcessSectionRemoveDriver) &&
                         RegisterVerbHandler(u"RemoveDriverPackage", &ProcessSectionRemoveDriverPackage) &&
                         RegisterVerbHandler(u"IsAnyDriverExist", &ProcessSectionIsAnyDriverExist);

}  // namespace
}  // namespace zr::installer::engine
