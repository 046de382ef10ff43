// DRVAPI removal: devices by instance id or description, image drivers with their packages and
// the files and folders no other image driver uses.
#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/common/driver_info.h"
#include "installer/common/drvinf.h"
#include "installer/common/folder_walk.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "platform/loader/system_modules.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/driver_update.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/setupapi/inf_destination.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr int kPnputilPolls = 240;  // 500 ms each: pnputil gets two minutes

// A name from an INF that stays in its folder.
bool PlainName(std::u16string_view name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos && name != u"." && name != u"..";
}

// Whether `path` lies strictly below `folder`, compared by whole path components.
bool StrictlyBelow(std::u16string_view path, std::u16string_view folder) {
  return !folder.empty() && path.size() > folder.size() + 1 && path[folder.size()] == u'\\' &&
         EqualsNoCase(path.substr(0, folder.size()), folder);
}

// The paths of a driver's files and folders come from its INF, whose folders are names as the INF
// writes them: a "%NAME%" in them is part of a name, never a variable, as at the install.
constexpr unsigned kInfNames = GuardedFolder::kLiteral;

// Whether the driver's file `path` is there, a plain file at that very name.
bool DriverFileThere(const std::u16string& path) {
  std::error_code ec;
  const std::filesystem::path host = MapLiteralWindowsPath(path);
  return !host.empty() && std::filesystem::is_regular_file(host, ec);
}

// Whether `path` still leads to the folder held, reached without a link: only then may what the
// removal left there be put off to the restart under that path.
bool PathLeadsTo(const std::u16string& path, const GuardedFolder& held) {
  return GuardedFolder::Open(path, kInfNames).SameFolder(held);
}

// Whether the restart, which reaches a path put off to it as a path of the system's (its %NAME%
// references expanded), reads `path` as this removal does: one that it would read as another place
// is never put off.
bool SameAtRestart(const std::u16string& path) {
  return ExpandEnvironmentStrings(path) == path;
}

// Deletes a file the driver's INF names, through the removal judgement: its folder is reached and
// judged once and the file deleted in the very folder judged, with the lines of every deletion by
// path. A file in a folder another user owns or could change may be theirs (an INF can name any
// folder), so it stays, now and at the restart; one in use is put off only while its path still
// leads to the folder judged, and a folder at its name is no driver file and stays too.
void DeleteDriverFile(const QVAPI& api, const std::u16string& path) {
  const QVAPI::HeldForRemoval held = QVAPI::HoldForRemoval(path, kInfNames);
  std::u16string parent, name;
  if (held.opened != ERROR_SUCCESS || !SplitWindowsName(path, &parent, &name)) {
    DebugLogW(u"   not reached through the guard (missing, or a link on the way), left [%s]", path.c_str());
    return;
  }
  if (held.judged() &&
      (held.entry.is_folder() || (held.folder.InUse(held.entry.name) &&
                                   (!PathLeadsTo(parent, held.folder) || !SameAtRestart(path))))) {
    DebugLogW(u"   a folder at its name, or in use where its path no longer leads, left [%s]", path.c_str());
    return;
  }
  // In a folder the judgement refused it deletes nothing and puts nothing off.
  api.DeleteJudgedFile(path, held);
}

// Removes an emptied image folder through the removal judgement: the folder that holds it is judged
// and the folder removed there; one that stays (not empty, in use) is put off to the restart only
// when it is judged too and its path still leads to it. false when the folder that holds it is
// refused: the folders above hold it, and stay as well.
bool RemoveImageFolder(const QVAPI& api, const std::u16string& path) {
  const QVAPI::HeldForRemoval parent = QVAPI::HoldForRemoval(path, kInfNames);
  if (parent.opened != ERROR_SUCCESS) return true;
  if (parent.refused != ERROR_SUCCESS) {
    DebugLogW(u"   in a folder another user could change, left [%s]", path.c_str());
    return false;
  }
  if (!parent.entry.is_folder()) return true;
  const uint32_t error = parent.folder.RemoveFolder(parent.entry.name);
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return true;
  DebugLogW(u"   Not empty wszFolder[%s]", path.c_str());
  const GuardedFolder held = parent.folder.Child(parent.entry.name);
  if (held.ok() && held.JudgedAsTrusted() == ERROR_SUCCESS && PathLeadsTo(path, held) && SameAtRestart(path))
    api.DeleteFileAfterReboot(path);
  return true;
}

IMAGEFILE* FindEntry(PTRARRAY& list, std::u16string_view path) {
  for (int32_t i = 0; i < list.count; ++i) {
    auto* entry = static_cast<IMAGEFILE*>(list.items[i].pointer);
    if (EqualsNoCase(FieldText(entry->wszPath), path)) return entry;
  }
  return nullptr;
}

// The OEM INFs of the Windows INF folder, in name order.
std::vector<std::u16string> OemInfs(const std::u16string& windows) {
  std::vector<std::u16string> names;
  for (const std::u16string& name : installer::FileNamesIn(windows + u"\\inf")) {
    if (name.size() > 7 && EqualsNoCase(name.substr(0, 3), u"oem") && EqualsNoCase(name.substr(name.size() - 4), u".inf"))
      names.push_back(windows + u"\\inf\\" + name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::u16string> FirstMakerModels(const DRVINF& inf) {
  PTRARRAY makers, models;
  inf.GetManufacturers(&makers);
  if (makers.count > 0) inf.GetModels(static_cast<const char16_t*>(makers.items[0].pointer), &models);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < models.count; ++i) names.emplace_back(static_cast<const char16_t*>(models.items[i].pointer));
  return names;
}

}  // namespace

int DRVAPI::RemoveDeviceByDeviceInstanceId(const char16_t* id_arg, uint32_t flags) {
  const std::u16string id = id_arg ? id_arg : u"";
  DebugLogW(u"RemoveDeviceByDeviceInstanceId [%s]", id.c_str());
  if (!m_bHasClassDevs) return 0;
  auto list = OpenList(flags);
  int result = 0;
  for (size_t n = 0; list && n < list->size(); ++n) {
    std::u16string device;
    list->InstanceId(n, &device);
    if (!EqualsNoCase(device, id)) continue;
    DebugLogW(u"FOUND wszDeviceInstanceId [%s], now remove", device.c_str());
    FUNCDISCOVERY discovery;
    bool uninstalled = false;
    if (discovery.Open() == 0) {
      DebugLogW(u"Use PnPxDelete");
      discovery.PnpxDelete(kPnpCategory, kDevPKeyInstanceId, id);
      DebugLogW(u"CHECK if Device Instance ID start with SWD");
      if (m_pApi->os_code > 23 && id.size() > 3 && id.rfind(u"SWD", 0) == 0) {
        discovery.PnpxDelete(kPnpCategory, kDevPKeyInstanceId, id);
        if (IsSystemEntryHidden(u"newdev", "DiUninstallDevice")) {
          DebugLogW(u"Cannot load QvDiUninstallDevice");
        } else {
          bool reboot = false;
          const uint32_t error = DiUninstallDevice(m_hWnd, list.get(), n, 0, &reboot);
          uninstalled = error == 0;
          DebugLogW(u" QvDiUninstallDevice [%d] [%d] LastError[%d]", error == 0 ? 1 : 0, reboot ? 1 : 0,
                    static_cast<int>(error));
        }
      }
    }
    discovery.Close();
    const uint32_t error = list->RemoveDevice(n);
    // A device the updater uninstalled is gone already; that counts as removed.
    result = error == 0 || (uninstalled && error == ERROR_NO_SUCH_DEVINST) ? 1 : 0;
    DebugLogW(u" SetupDiRemoveDevice [%d] LastError[%d]", result, static_cast<int>(error));
  }
  return result;
}

int DRVAPI::UninstallDevice(const char16_t* description) {
  if (!m_bHasClassDevs) return -1;
  auto list = OpenList(0, true);
  if (!list) return -1;
  int found = 0, failed = 0;
  for (size_t n = 0; n < list->size(); ++n) {
    if (!EqualsNoCase(RegistryText(list.get(), n, kSpdrpDeviceDesc, 512), description ? description : u"")) continue;
    ++found;
    DebugLogW(u"FOUND [%s]", description);
    if (const uint32_t error = list->CallClassInstaller(DIF_REMOVE, n)) {
      ++failed;
      DebugLogW(u"SetupDiCallClassInstaller [%ld]", static_cast<long>(error));
    } else {
      DebugLogW(u"SetupDiCallClassInstaller suceed - Driver is now uninstalled.");
    }
  }
  return found == 0 ? -1 : failed == 0 ? 1 : 0;
}

void DRVAPI::CountImageFile(std::u16string_view path, bool inf) {
  if (IMAGEFILE* entry = FindEntry(m_ImageFiles, path)) {
    ++entry->nCount;
    return;
  }
  auto* entry = new IMAGEFILE{};
  SetField(entry->wszPath, path);
  entry->nCount = 1;
  entry->bInf = inf ? 1 : 0;
  m_ImageFiles.InsertAt(entry, 1, -1);
}

void DRVAPI::LowerImageFile(std::u16string_view path) {
  if (IMAGEFILE* entry = FindEntry(m_ImageFiles, path)) --entry->nCount;
}

// Counts (or with `lower`, uncounts) the files of the model's driver in the INF and the INF itself.
void DRVAPI::CountDriverFiles(const std::u16string& inf_path, std::u16string_view model,
                              bool skip_driver_files, bool lower, std::u16string_view installed_section) {
  DRVINF inf(inf_path);
  // An image driver's section without a folder of its own went to System32 at its install, not to
  // the printer driver folder: counted there, the removal would take another driver's file of that
  // name and leave this one's.
  inf.set_default_dirid(kDeviceDriverDefaultDirId);
  DRIVERINFO info;
  if (!inf.is_open() || !inf.GetDriverInfo(model, &info, installed_section))
    return;
  if (!skip_driver_files) {
    for (int32_t i = 0; i < info.files.count; ++i) {
      const auto* file = ItemAt<DRVCOPYFILE>(info.files, i);
      const char16_t* folder = FolderAt(info.destination_folders, file->destination_index);
      // An empty folder is one the INF sends nowhere (an unknown DIRID, a subfolder that leaves its
      // folder): the install wrote nothing there, and nothing is counted.
      if (folder == nullptr || *folder == 0 || !PlainName(FieldText(file->destination_name))) {
        DebugLogW(u"    skipped [%s]", file->destination_name);
        continue;
      }
      const std::u16string path = std::u16string(folder) + u"\\" + std::u16string(FieldText(file->destination_name));
      lower ? LowerImageFile(path) : CountImageFile(path, false);
    }
  }
  lower ? LowerImageFile(inf_path) : CountImageFile(inf_path, true);
}

bool DRVAPI::WrittenByRemovedDriver(std::u16string_view path) const {
  for (const std::u16string& file : removed_driver_files_)
    if (EqualsNoCase(file, path))
      return true;
  return false;
}

std::vector<std::pair<std::u16string, std::u16string>> DRVAPI::InstalledSections(uint32_t flags) const {
  std::vector<std::pair<std::u16string, std::u16string>> sections;
  auto list = OpenList(flags);
  for (size_t n = 0; list && n < list->size(); ++n) {
    std::u16string id, section;
    RegKey driver;
    if (list->InstanceId(n, &id) == 0 &&
        list->OpenDevRegKey(n, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &driver) == 0 &&
        driver.GetString(u"InfSection", &section) == 0)
      sections.emplace_back(std::move(id), std::move(section));
  }
  return sections;
}

int DRVAPI::LoadFileInUsed(const char16_t* class_name, bool skip_driver_files, uint32_t flags) {
  PTRARRAY devices;
  EnumDevices(kSpdrpClass, class_name, &devices, flags);
  // Each device's files are counted as its removal lowers them: from the section its install took.
  const std::vector<std::pair<std::u16string, std::u16string>> installed = InstalledSections(flags);
  for (int32_t i = 0; i < devices.count; ++i) {
    const auto* device = static_cast<const DEVDATA*>(devices.items[i].pointer);
    if (device->wszInfFile[0] == 0 || !PlainName(FieldText(device->wszInfFile))) continue;
    std::u16string_view section;
    for (const auto& [id, recorded] : installed) {
      if (EqualsNoCase(id, FieldText(device->wszDeviceInstanceId)))
        section = recorded;
    }
    CountDriverFiles(m_pApi->windows_folder + u"\\inf\\" + std::u16string(FieldText(device->wszInfFile)),
                     FieldText(device->wszDriverName), skip_driver_files, false, section);
  }
  std::u16string program_files;
  QVAPI::GetProgramFilesDir(&program_files, 260, false);
  for (int32_t i = 0; i < m_ImageFiles.count; ++i) {
    const auto* file = static_cast<const IMAGEFILE*>(m_ImageFiles.items[i].pointer);
    std::u16string folder;
    std::u16string name;
    QVAPI::SplitPath(FieldText(file->wszPath), &folder, &name);
    // Only folders strictly below Program Files are ever cleaned up.
    if (!StrictlyBelow(folder, program_files) ||
        FindEntry(m_ImageFolders, folder) != nullptr)
      continue;
    auto* entry = new IMAGEFILE{};
    SetField(entry->wszPath, folder);
    entry->nCount = 1;
    m_ImageFolders.InsertAt(entry, 1, -1);
  }
  DebugLogW(u" Image FILES ");
  for (int32_t i = 0; i < m_ImageFiles.count; ++i) {
    const auto* e = static_cast<const IMAGEFILE*>(m_ImageFiles.items[i].pointer);
    DebugLogW(u"    FILES [%s] count[%d]", e->wszPath, e->nCount);
  }
  DebugLogW(u" Image FOLDERS ");
  for (int32_t i = 0; i < m_ImageFolders.count; ++i) {
    const auto* e = static_cast<const IMAGEFILE*>(m_ImageFolders.items[i].pointer);
    DebugLogW(u"    FOLDER [%s] count[%d]", e->wszPath, e->nCount);
  }
  return 1;
}

int DRVAPI::UninstallDriver(const char16_t* model_arg, const char16_t* name_arg, const char16_t* hardware_id_arg,
                            uint32_t flags) {
  const std::u16string model = model_arg ? model_arg : u"";
  const std::u16string name = name_arg ? name_arg : u"";
  const std::u16string hardware_id = hardware_id_arg ? hardware_id_arg : u"";
  DebugLogW(u"  UninstallDriver()");
  DebugLogW(u"    [%s] [%s] [%s]", model.c_str(), name.c_str(), hardware_id.c_str());
  if (!m_bHasClassDevs) return 0;
  Progress(kProgressStart, 0);
  int result = 0;
  bool found = false;
  auto list = OpenList(flags);
  for (size_t n = 0; list && n < list->size(); ++n) {
    if (!EqualsNoCase(RegistryText(list.get(), n, kSpdrpDeviceDesc, 512), model)) continue;
    std::u16string friendly = RegistryText(list.get(), n, kSpdrpFriendlyName, SIZE_MAX);
    if (friendly.empty() && m_pApi->os_code > 22) {
      std::u16string id;
      list->InstanceId(n, &id);
      friendly = WiaFriendlyName(id);
      RegKey driver;
      if (friendly.empty() && list->OpenDevRegKey(n, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &driver) == 0)
        driver.GetString(u"FriendlyName", &friendly);
    }
    const bool name_match = name.empty() || EqualsNoCase(friendly.empty() ? model : friendly, name);
    if (!name_match) {
      DebugLogW(u"bFriendNameMatch is not match");
      continue;
    }
    DebugLogW(u"  Found Friendly name [%s]", friendly.c_str());
    RegValue ids;
    std::vector<std::u16string> texts;
    if (list->GetRegistryProperty(n, kSpdrpHardwareId, &ids) == 0) texts = ParseMultiString(ids.data.data(), ids.data.size());
    if (hardware_id.empty() || texts.empty() || !EqualsNoCase(texts.front(), hardware_id)) {
      DebugLogW(u"bHwIdMatch is not match");
      continue;
    }
    DebugLogW(u"  Found HWID [%s]", hardware_id.c_str());
    found = true;
    std::u16string inf_name, inf_section;
    RegKey driver;
    if (list->OpenDevRegKey(n, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &driver) == 0) {
      driver.GetString(u"InfPath", &inf_name);
      driver.GetString(u"InfSection", &inf_section);
    }
    if (const uint32_t error = list->CallClassInstaller(DIF_REMOVE, n)) {
      DebugLogW(u"SetupDiCallClassInstaller2 [%ld]", static_cast<long>(error));
      continue;
    }
    result = 1;
    const std::u16string inf_path = m_pApi->windows_folder + u"\\Inf\\" + inf_name;
    if (PlainName(inf_name) && m_pApi->FileExists(inf_path, false)) {
      // The count list holds the INF under "\inf\"; compare the same text.
      CountDriverFiles(m_pApi->windows_folder + u"\\inf\\" + inf_name, model, false, true, inf_section);
      for (std::u16string& file :
           DriverSectionFiles(m_pApi->windows_folder + u"\\inf\\" + inf_name, inf_section))
        removed_driver_files_.push_back(std::move(file));
    }
  }
  if (!found) result = 1;
  Progress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

int DRVAPI::RemoveFilesNotInUse(uint32_t flags) {
  DebugLogW(u" RemoveFilesNotInUse ");
  const bool vista = m_pApi->os_code >= QVAPI::kOsVista;
  for (int32_t i = 0; i < m_ImageFiles.count; ++i) {
    const auto* entry = static_cast<const IMAGEFILE*>(m_ImageFiles.items[i].pointer);
    if (entry->nCount != 0) continue;
    const std::u16string path(FieldText(entry->wszPath));
    DebugLogW(u"Removing [%s]", path.c_str());
    if (!DriverFileThere(path)) {
      DebugLogW(u"File does not exist: [%s] Do nothing", path.c_str());
      continue;
    }
    if (!entry->bInf && !WrittenByRemovedDriver(path)) {
      DebugLogW(u"   not written by the removed driver's install, left [%s]", path.c_str());
      continue;
    }
    if (!entry->bInf || !vista) {
      DeleteDriverFile(*m_pApi, path);
      continue;
    }
    DRVINF inf(path);
    const std::vector<std::u16string> models = FirstMakerModels(inf);
    DebugLogW(u"Try to find related inf in INF directory");
    std::vector<std::u16string> others;
    for (const std::u16string& candidate : OemInfs(m_pApi->windows_folder)) {
      if (EqualsNoCase(candidate, path)) continue;
      bool kept = false;
      for (const std::u16string& model : models) {
        if (kept || !m_pApi->FileContainsText(candidate, model)) continue;
        DebugLogW(u"Current Model  [%s]", model.c_str());
        DRVINF other(candidate);
        for (const std::u16string& other_model : FirstMakerModels(other)) {
          DebugLogW(u"   Model in INF file [%s]", other_model.c_str());
          if (EqualsNoCase(other_model, model)) {
            DebugLogW(u"      Found");
            kept = true;
            break;
          }
        }
      }
      if (kept) {
        DebugLogW(u"  Other INF [%s]", candidate.c_str());
        others.push_back(candidate);
      }
    }
    RemoveDriverPackage(path.c_str());
    for (const std::u16string& other_inf : others) {
      DRVINF other(other_inf);
      const std::u16string class_name = other.GetClass();
      bool in_use = false;
      if (!class_name.empty()) {
        PTRARRAY devices;
        EnumDevices(kSpdrpClass, class_name.c_str(), &devices, flags);
        for (int32_t d = 0; d < devices.count && !in_use; ++d) {
          const auto* device = static_cast<const DEVDATA*>(devices.items[d].pointer);
          in_use = device->wszInfFile[0] != 0 &&
                   EqualsNoCase(m_pApi->windows_folder + u"\\inf\\" + std::u16string(FieldText(device->wszInfFile)),
                                other_inf);
        }
      }
      if (!in_use) RemoveDriverPackage(other_inf.c_str());
    }
  }
  DebugLogW(u"+Removing Image FOLDERS ");
  std::u16string program_files;
  QVAPI::GetProgramFilesDir(&program_files, 260, false);
  for (int32_t i = 0; i < m_ImageFolders.count; ++i) {
    std::u16string folder(FieldText(static_cast<const IMAGEFILE*>(m_ImageFolders.items[i].pointer)->wszPath));
    DebugLogW(u"    FOLDER [%s]", folder.c_str());
    for (int round = 0; round < 10 && StrictlyBelow(folder, program_files); ++round) {
      // Removed through the guard and the judgement: a folder on the way swapped for a link, or one
      // another user could change, loses nothing and is not left for the restart either.
      if (!RemoveImageFolder(*m_pApi, folder)) break;
      const size_t slash = folder.rfind(u'\\');
      if (slash == std::u16string::npos) break;
      folder.resize(slash);
      DebugLogW(u"   Next FOLDER [%s]", folder.c_str());
    }
  }
  return 0;
}

int DRVAPI::RemoveDriverPackage(const char16_t* inf_arg) {
  const std::u16string inf = inf_arg ? inf_arg : u"";
  DebugLogW(u" DRVAPI::RemoveDriverPackage ");
  if (!m_pApi->FileExists(inf, false)) {
    DebugLogW(u"File does not exist: [%s] Do nothing", inf.c_str());
    return 0;
  }
  DebugLogW(u"    USE PNPUTIL to remove driver package first");
  std::u16string name = inf;
  if (m_pApi->os_code > 22) QVAPI::SplitPath(inf, nullptr, &name);
  DebugLogW(u"    Run [pnputil -f -d %s]", name.c_str());
  // pnputil of System32 by its full path; the INF is one word whatever it holds.
  ProcessOptions options;
  options.application = m_pApi->system_folder + u"\\pnputil.exe";
  options.command_line = u"pnputil -f -d";
  options.arguments = {name};
  Process process;
  if (const uint32_t error = Process::Start(options, &process)) {
    DebugLogW(u" CreateProcessW Error[%d]", static_cast<int>(error));
    return 0;
  }
  for (int poll = 0; poll < kPnputilPolls && process.ExitCode() == kStillActive; ++poll) process.Wait(500);
  if (process.ExitCode() == kStillActive) DebugLogW(u"    pnputil still runs, going on");
  return 0;
}

}  // namespace zr::installer::engine
