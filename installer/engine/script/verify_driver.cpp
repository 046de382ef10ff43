/*
 * Runs the CompareVersion lines of a script section and reports which installed drivers and files
 * are older than the package's. ProcessSectionVerifyDriver sends each line, by its kind, to one of
 * the verifiers, and they share one state that climbs from 0 (nothing found) to 1 (found) to 2
 * (update needed) and never falls back. The printer and store verifiers match the models of the
 * package INF with the names of installed drivers, then compare file versions, dates or INF
 * versions. Outdated names go to the result text behind the kind that StartLine wrote, so that
 * call has to come first. The verb registers itself during static initialization.
 */
#include "installer/engine/script/verify_driver.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/common/wide_format.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/driver_version.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/script/oem_infs.h"
#include "installer/engine/script/package_file.h"
#include "installer/engine/script/verb_lines.h"
#include "installer/engine/script/versions.h"
#include "platform/machine/windows_path.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

// Longest kind and longest list row, in characters; longer texts are cut to these lengths.
constexpr size_t kKindChars = 63;
constexpr size_t kRowChars = 259;

using Items = std::vector<std::u16string>;

// A path that SplitPath cannot split gives an empty folder.
std::u16string FolderOf(std::u16string_view path) {
  std::u16string folder;
  return QVAPI::SplitPath(path, &folder, nullptr) ? folder : u"";
}

// The result starts as the whole path, which stands if SplitPath leaves it unwritten.
std::u16string NameOf(std::u16string_view path) {
  std::u16string name(path);
  QVAPI::SplitPath(path, nullptr, &name);
  return name;
}

// The environment whose installed drivers a line looks at; `other` (-addi) the second one.
std::u16string Environment(const PkgInst& inst, bool other) {
  // Windows 9x has a single driver environment here, so `other` makes no difference on it.
  if (inst.m_pApi->win9x)
    return kEnvironmentWin40;
  // `other` flips the native choice: a 64-bit machine gives x64, or x86 with `other`; a 32-bit
  // machine gives x86, or x64 with `other`.
  const bool wide = QVAPI::GetNativeArchitecture() != 0;
  return wide != other ? kEnvironmentX64 : kEnvironmentX86;
}

// A failed enumeration counts as no installed drivers: a partly filled list is dropped, so the
// verifiers find nothing to match and leave the state alone.
std::vector<PrinterDriver> InstalledDrivers(const std::u16string& environment) {
  std::vector<PrinterDriver> drivers;
  if (EnumPrinterDriverRecords(u"", environment, &drivers) != 0)
    drivers.clear();
  return drivers;
}

// The models of every manufacturer of an INF.
std::vector<std::u16string> ModelsOf(const DRVINF& inf) {
  PTRARRAY manufacturers, models;
  inf.GetManufacturers(&manufacturers);
  for (int32_t i = 0; i < manufacturers.count; ++i) {
    inf.GetModels(static_cast<const char16_t*>(manufacturers.items[i].pointer), &models);
  }
  return ListTexts(models);
}

// Driver names are matched whole and without regard to case; a model that merely contains the name
// does not count.
bool Lists(const std::vector<std::u16string>& models, std::u16string_view name) {
  return std::any_of(models.begin(), models.end(),
                     [name](const std::u16string& m) { return EqualsNoCase(m, name); });
}

// Keeps the highest result over all lines: 1 replaces only 0, so an up-to-date driver found after
// an outdated one does not turn 2 back into 1.
void Raise(int* state, int to) {
  if (to == 1 && *state == 0)
    *state = 1;
  if (to == 2)
    *state = 2;
}

std::u16string ProductVersionText(const PkgInst& inst, const std::u16string& path) {
  std::u16string text;
  inst.m_pApi->GetProductVersionString(path, &text);
  return text;
}

void AddRow(PkgInst& inst, const std::u16string& row) {
  inst.AddListRow(row.substr(0, kRowChars));
}

// The installed version goes into DisplayVersion and the package's into SourceDisplayVersion, so
// the order of the arguments matters. `blank_before_brace` keeps the two spellings of the row's
// end apart: GPD and PPD rows have a blank there, the others do not.
void AddVersionRow(PkgInst& inst, const std::u16string& driver, const std::u16string& installed,
                   const std::u16string& package, bool blank_before_brace) {
  AddRow(inst,
         FormatWide(
             blank_before_brace
                 ? u"{\"DriverName\": \"%s\",\"DisplayVersion\": \"%s\",\"SourceDisplayVersion\": \"%s\" }"
                 : u"{\"DriverName\": \"%s\",\"DisplayVersion\": \"%s\",\"SourceDisplayVersion\": \"%s\"}",
             driver.c_str(), installed.c_str(), package.c_str()));
}

// A package file newer than the installed one: the driver needs the update, with its row.
void CompareByFileVersion(PkgInst& inst, const std::u16string& driver, const std::u16string& package,
                          const std::u16string& installed, int* state) {
  // The package is the first argument, so a positive answer means the package is newer. Equal or
  // older package files leave state, result and rows untouched.
  if (inst.m_pApi->CompareFileVersion(package, installed) <= 0)
    return;
  Raise(state, 2);
  inst.AppendResult(driver);
  AddVersionRow(inst, driver, ProductVersionText(inst, installed), ProductVersionText(inst, package), false);
}

// The kind heads the names that the verifier appends later, and it is reported even when no driver
// turns out to match.
void StartLine(PkgInst& inst, const std::u16string& kind) {
  inst.AppendResult(kind);
  inst.ReportText(kKindVerify, -1, kind);
}

// The package file of VERIFY_PRN_CONFIG: the configuration file, by its source name, in the
// folder of the source disk that holds it.
std::u16string ConfigSource(const DRIVERINFO& info, const std::u16string& inf_folder) {
  // The INF names the configuration file as it is called after copying. The copy list translates
  // that into the name on the source disk; a file that is not in the list keeps its name.
  std::u16string name(FieldText(info.config_file));
  for (int32_t i = 0; i < info.files.count; ++i) {
    const auto* file = ItemAt<DRVCOPYFILE>(info.files, i);
    if (EqualsNoCase(FieldText(file->destination_name), name)) {
      name = std::u16string(FieldText(file->source_name));
      break;
    }
  }
  // The folder of the INF is the fallback when no copy entry matches or its source disk has no
  // folder.
  std::u16string folder = inf_folder;
  for (int32_t i = 0; i < info.files.count; ++i) {
    const auto* file = ItemAt<DRVCOPYFILE>(info.files, i);
    DebugLogW(u"cpt->wszSourceFile [%s]\n", file->source_name);
    DebugLogW(u"cpt->wszTargetFile [%s]\n\n", file->destination_name);
    // An entry matches when its source name contains the wanted name, so a source name with a
    // folder in front of it is accepted too. The search ends at the first match.
    if (QVAPI::FindNoCase(FieldText(file->source_name), name) == std::u16string::npos)
      continue;
    if (const char16_t* disk = FolderAt(info.source_folders, file->source_index))
      folder = disk;
    DebugLogW(u"wszPathFromSourceDisksNames [%s]\n", folder.c_str());
    break;
  }
  return folder + u"\\" + name;
}

// VERIFY_PRN_CONFIG and VERIFY_PRN_DATA.
void VerifyPrinterFiles(PkgInst& inst, const std::u16string& kind, const std::u16string& inf_path,
                        int* state) {
  const bool config = EqualsNoCase(kind, u"VERIFY_PRN_CONFIG");
  StartLine(inst, kind);
  DRVINF inf(inf_path);
  const std::vector<std::u16string> models = ModelsOf(inf);
  // Without models no installed driver can belong to the package, so the state stays as it was.
  if (models.empty())
    return;
  const std::u16string inf_folder = FolderOf(inf_path);
  for (const PrinterDriver& driver : InstalledDrivers(Environment(inst, inst.m_pJob->bAdditional != 0))) {
    // In this mode the job's own driver is the one that counts; other installed drivers are passed
    // over even when the INF lists them.
    if (inst.m_pJob->bUpdOnly != 0) {
      DebugLogW(u"UPD, check if UPD\n");
      if (!EqualsNoCase(driver.name, inst.m_pJob->wszDriverName)) {
        DebugLogW(u"Not upd, skip\n");
        continue;
      }
      DebugLogW(u"UPD, continue to check version\n");
    }
    if (!Lists(models, driver.name))
      continue;
    DRIVERINFO info;
    // A listed model whose driver details cannot be read is skipped before the state is raised, so
    // it does not count as installed.
    if (!inf.GetDriverInfo(driver.name, &info))
      continue;
    DebugLogW(u"DRIVER INSTALLED [%s]\n", driver.name.c_str());
    const std::u16string data_name(FieldText(info.data_file));
    const std::u16string package = config ? ConfigSource(info, inf_folder) : inf_folder + u"\\" + data_name;
    const std::u16string& installed = config ? driver.config_file : driver.data_file;
    DebugLogW(u"  - [%s]\n", package.c_str());
    DebugLogW(u"  - [%s]\n", installed.c_str());
    // The driver is installed, whatever the comparison below says; 1 is the least the result can
    // be from here on.
    Raise(state, 1);
    // Data files that are printer descriptions are compared by the version or date written in
    // their text. Configuration files and other data files go by their file version instead.
    const bool gpd = !config && QVAPI::FindNoCase(data_name, u".gpd") != std::u16string::npos;
    const bool ppd = !config && !gpd && QVAPI::FindNoCase(data_name, u".ppd") != std::u16string::npos;
    if (!gpd && !ppd) {
      CompareByFileVersion(inst, driver.name, package, installed, state);
      continue;
    }
    // Both sides have to come from the same reader, as a GPD version and a PPD date are packed
    // differently. A PPD date of 03-15-2012, for example, becomes 0x07DC030F.
    const uint32_t package_number =
        gpd ? GetGpdFileVersion(*inst.m_pApi, package) : GetVhVersionDate(*inst.m_pApi, package);
    const uint32_t installed_number =
        gpd ? GetGpdFileVersion(*inst.m_pApi, installed) : GetVhVersionDate(*inst.m_pApi, installed);
    DebugLogW(u"[%d, %d]\n", package_number, installed_number);
    // Equal numbers need no update. An unreadable package file gives 0 and so never asks for one,
    // while an unreadable installed file gives 0 and loses to a package number above 0.
    if (installed_number >= package_number)
      continue;
    Raise(state, 2);
    // The packed numbers serve the comparison alone; the row shows the version texts, read
    // separately from the same two files.
    std::u16string installed_text, package_text;
    if (gpd) {
      inst.m_pApi->GetGPDVersionString(installed, &installed_text);
      inst.m_pApi->GetGPDVersionString(package, &package_text);
    } else {
      inst.m_pApi->GetPPDVersionString(installed, &installed_text);
      inst.m_pApi->GetPPDVersionString(package, &package_text);
    }
    AddVersionRow(inst, driver.name, installed_text, package_text, true);
    inst.AppendResult(driver.name);
  }
}

// VERIFY_EXE_DRIVER_STORE and VERIFY_INF_DRIVER_STORE: against each installed driver's store copy.
void VerifyDriverStore(PkgInst& inst, const std::u16string& kind, const std::u16string& inf_path,
                       const std::u16string& file, int* state) {
  // For the INF kind the package INF itself is compared and `file` is not used; for the EXE kind
  // `file` is the package file.
  const bool inf_kind = EqualsNoCase(kind, u"VERIFY_INF_DRIVER_STORE");
  StartLine(inst, kind);
  const std::vector<std::u16string> models = ModelsOf(DRVINF(inf_path));
  for (const PrinterDriver& driver : InstalledDrivers(Environment(inst, inst.m_pJob->bAdditional != 0))) {
    if (!Lists(models, driver.name))
      continue;
    DebugLogW(u"DRIVER INSTALLED [%s]\n", driver.name.c_str());
    if (!driver.inf_path.empty() || inf_kind)
      DebugLogW(u"DRIVER INF PATH [%s]\n", driver.inf_path.c_str());
    const std::u16string package = inf_kind ? inf_path : file;
    std::u16string installed = driver.inf_path;
    // The store copy is looked for beside the driver's INF under the package file's own name: an
    // INF in folder A and a package file B\x.dll give A\x.dll. A driver without an INF path gives
    // an empty path.
    if (!inf_kind)
      installed = driver.inf_path.empty() ? u"" : FolderOf(driver.inf_path) + u"\\" + NameOf(file);
    DebugLogW(u"  src - [%s]\n", package.c_str());
    DebugLogW(u"  des - [%s]\n", installed.c_str());
    Raise(state, 1);
    if (!inf_kind) {
      CompareByFileVersion(inst, driver.name, package, installed, state);
      continue;
    }
    ZRPRNAPI printers(0, nullptr, nullptr, false);
    std::u16string package_text, store_text;
    uint32_t package_low = 0, store_low = 0;
    // Each version arrives as two 32-bit halves, with the high one returned and the low one
    // written through the pointer. FromWords splits them into four parts, and the texts filled
    // here end up in the row.
    const uint32_t package_high = printers.GetInfDriverVer(package.c_str(), &package_text, &package_low);
    const uint32_t store_high = printers.GetInfDriverVer(installed.c_str(), &store_text, &store_low);
    const DriverVersion a = DriverVersion::FromWords(package_high, package_low);
    const DriverVersion b = DriverVersion::FromWords(store_high, store_low);
    DebugLogW(u"  src - [%d][%d][%d][%d]\n", a.part[0], a.part[1], a.part[2], a.part[3]);
    DebugLogW(u"  des - [%d][%d][%d][%d]\n", b.part[0], b.part[1], b.part[2], b.part[3]);
    if (CompareDriverVersions(a, b) > 0) {
      Raise(state, 2);
      inst.AppendResult(driver.name);
      AddVersionRow(inst, driver.name, store_text, package_text, false);
    }
  }
}

// The number VERIFY_INF_DATE (the DriverVer date) or VERIFY_INF_DRIVERVER compares an INF by.
uint64_t InfNumber(const std::u16string& inf_path, bool by_version, std::u16string* text) {
  // A date and a version are packed differently, so both sides of a comparison must pass the same
  // `by_version`. For a date `text` stays untouched.
  if (!by_version)
    return GetInfDriverDate(inf_path);
  return GetInfDriverVersion(inf_path, text);
}

// VERIFY_INF_DATE and VERIFY_INF_DRIVERVER: the package INF against the installed OEM INFs of its
// printer models, or the INFs of the present image devices.
void VerifyInfNumbers(PkgInst& inst, const std::u16string& kind, const std::u16string& inf_path, int* state) {
  const bool by_version = EqualsNoCase(kind, u"VERIFY_INF_DRIVERVER");
  StartLine(inst, kind);
  // The package's number is read once and held against each installed INF below.
  const uint64_t package_number = InfNumber(inf_path, by_version, nullptr);
  DRVINF inf(inf_path);
  const std::vector<std::u16string> models = ModelsOf(inf);
  const std::u16string inf_class = inf.GetClass();
  if (EqualsNoCase(inf_class, u"Printer")) {
    // Looks at the native environment whatever the job's additional-driver flag says, unlike the
    // file and store checks.
    for (const PrinterDriver& driver : InstalledDrivers(Environment(inst, false))) {
      for (const std::u16string& model : models) {
        if (!EqualsNoCase(model, driver.name))
          continue;
        Raise(state, 1);
        // Once an update is known to be needed, by this line or an earlier one, the slow search
        // through the INFs is skipped, so no further names are added here.
        if (*state == 2)
          continue;
        // Several OEM INFs may mention the same model, and the highest number among them stands
        // for what is installed. It stays 0 when none does, so a package number above 0 then asks
        // for the update.
        uint64_t highest = 0;
        for (const std::u16string& oem : OemInfPaths(inst)) {
          if (inst.m_pApi->FileContainsText(oem, model))
            highest = std::max(highest, InfNumber(oem, by_version, nullptr));
        }
        // Windows 9x keeps the INFs it was given in "inf\other".
        if (highest == 0 && inst.m_pApi->win9x) {
          for (const std::u16string& other : InfPaths(inst, u"inf\\other", u"*.inf")) {
            if (inst.m_pApi->FileContainsText(other, model))
              highest = std::max(highest, InfNumber(other, by_version, nullptr));
          }
        }
        if (highest >= package_number)
          continue;
        Raise(state, 2);
        inst.AppendResult(driver.name);
        AddRow(inst, FormatWide(u"{\"DriverName\": \"%s\"}", driver.name.c_str()));
      }
    }
  } else if (EqualsNoCase(inf_class, u"Image")) {
    DRVAPI devices(0, 0, false);
    PTRARRAY list;
    // Devices that are registered but not connected are left out.
    devices.EnumDevices(kSpdrpClass, u"Image", &list, kDevPresentOnly);
    for (int32_t i = 0; i < list.count; ++i) {
      const auto* device = static_cast<const DEVDATA*>(list.items[i].pointer);
      const std::u16string name(FieldText(device->wszDriverName));
      if (!Lists(models, name))
        continue;
      Raise(state, 1);
      if (*state == 2)
        continue;
      // The device's INF is named as the device stores it: a bare name in the Windows inf folder.
      std::u16string device_inf(FieldText(device->wszInfFile));
      // A name with a separator or a drive colon is used as it is; "oem12.inf" becomes
      // "inf\oem12.inf" under the Windows folder.
      if (device_inf.find_first_of(u"\\/:") == std::u16string::npos)
        device_inf = inst.m_wszWindowsDir + u"\\inf\\" + device_inf;
      std::u16string text;
      if (InfNumber(device_inf, by_version, &text) >= package_number)
        continue;
      Raise(state, 2);
      // The text is the version of the device's present INF, not the package's; in the date
      // comparison it is empty and the entry ends at "#".
      inst.AppendResult(name + u"#" + text);
    }
  }
}

// VERIFY_FILE: a file of the package (or an entry of a cabinet) against a file on the machine.
void VerifyFile(PkgInst& inst, const Items& items, int* state) {
  // Both paths come from the line and are expanded on their own; neither the INF path nor any
  // model takes part in this kind.
  const std::u16string file = Expanded(inst, FieldAt(items, 2));
  const std::u16string installed = Expanded(inst, FieldAt(items, 3));
  DebugLogW(u"  - [%s]\n", file.c_str());
  DebugLogW(u"  - [%s]\n", installed.c_str());
  // A file missing from the machine counts as not installed, so the state is not raised.
  if (!inst.m_pApi->FileExists(installed, false))
    return;
  Raise(state, 1);
  const PackageFile package(inst, file, PackageArchives::kCabinetOnly);
  if (package.CompareTo(*inst.m_pApi, false, installed) > 0)
    Raise(state, 2);
}

int VerifyDriverHandler(PkgInst& inst, const std::u16string& section) {
  return ProcessSectionVerifyDriver(inst, section);
}

// The initializer runs when the program's static objects are set up; the constant exists for that
// side effect.
const bool kRegistered = RegisterVerbHandler(u"VerifyDriver", &VerifyDriverHandler);

}  // namespace

uint64_t GetInfDriverVersion(std::u16string_view inf_path, std::u16string* text) {
  DRVINF inf(inf_path);
  if (!inf.is_open())
    return 0;
  std::u16string version;
  // An empty field counts as missing, and the DriverVer value is then tried. The text is cleared
  // first so that nothing of the first attempt is left if the second fails.
  if (!inf.GetField(u"Version", u"Version", 2, &version) || version.empty()) {
    version.clear();
    inf.GetField(u"Version", u"DriverVer", 2, &version);
  }
  if (version.empty())
    return 0;
  const DriverVersion parsed = ParseDriverVersion(version);
  if (text != nullptr) {
    DebugLogW(u"GetInfDriverVer = %d.%d.%d.%d\n", parsed.part[0], parsed.part[1], parsed.part[2],
              parsed.part[3]);
    *text = FormatWide(u"%d.%d.%d.%d", parsed.part[0], parsed.part[1], parsed.part[2], parsed.part[3]);
  }
  // The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
  // undefined. 6.1.7600.16385 gives 0x000600011DB04001.
  return uint64_t{parsed.high()} << 32 | parsed.low();
}

int ProcessSectionVerifyDriver(PkgInst& inst, const std::u16string& section) {
  DebugLogW(u"ProcessSectionVerifyDriver - [%s]\n", section.c_str());
  // Without a script or a job there is nothing to compare, and the answer equals "not installed".
  if (!inst.m_pIni || inst.m_pJob == nullptr)
    return 0;
  // One state for the whole section: each line can raise it, and none starts afresh.
  int state = 0;
  for (const Items& items : CompareVersionLines(inst, section)) {
    const std::u16string kind = FieldAt(items, 1).substr(0, kKindChars);
    // Field 2 is taken as the INF, relative to the source folder. VERIFY_FILE does not use this
    // path and expands the field itself.
    const std::u16string inf_path = inst.m_pJob->wszSourcePath + u"\\" + FieldAt(items, 2);
    // Kinds are matched without regard to case, and a line of an unknown kind is passed over
    // without changing the state.
    if (EqualsNoCase(kind, u"VERIFY_PRN_CONFIG") || EqualsNoCase(kind, u"VERIFY_PRN_DATA")) {
      VerifyPrinterFiles(inst, kind, inf_path, &state);
    } else if (EqualsNoCase(kind, u"VERIFY_EXE_DRIVER_STORE")) {
      VerifyDriverStore(inst, kind, inf_path, inst.m_pJob->wszSourcePath + u"\\" + FieldAt(items, 3), &state);
    } else if (EqualsNoCase(kind, u"VERIFY_INF_DRIVER_STORE")) {
      VerifyDriverStore(inst, kind, inf_path, u"", &state);
    } else if (EqualsNoCase(kind, u"VERIFY_INF_DATE") || EqualsNoCase(kind, u"VERIFY_INF_DRIVERVER")) {
      VerifyInfNumbers(inst, kind, inf_path, &state);
    } else if (EqualsNoCase(kind, u"VERIFY_FILE")) {
      VerifyFile(inst, items, &state);
    }
  }
  return state;
}

}  // namespace zr::installer::engine
